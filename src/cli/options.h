// Command-line options of rovalta-cli, read with getopt_long: --name VALUE,
// --name=VALUE, the short forms of the peers (-l, -m, -j, -o). Values are
// kept as text: they go through the same conversion as the window's fields.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rovalta::cli {

enum class Search { none, tandem, pattern };

struct Options {
  std::vector<std::string> files;  // sequence files, loaded in this order
  Search search = Search::none;
  std::string pattern_text;  // --pattern
  std::string pattern_file;  // --pattern-file: the pattern text is read from it
  std::string start = "0";
  std::string step = "1";
  std::string length = "20";
  std::optional<std::string> count;       // default: the loaded length
  std::optional<std::string> mismatches;  // set: the errors mode with this budget
  bool inverted = false;
  bool complement = false;
  bool keep_duplicates = false;
  bool use_index = true;
  std::string records_path;
  std::string nucleotides_path;
  std::string bed_path;    // the pattern search's hits as BED6
  std::string bedpe_path;  // the tandem search's repeats as BEDPE
  std::string dot_plot_path;  // the records drawn, PNG or SVG
  std::pair<std::string, std::string> dot_plot_size = {"1200", "1200"};  // width, height
  std::optional<std::pair<std::string, std::string>> view;  // start, count
  std::string threads = "10";
  bool ignore_case = false;   // store a to z as A to Z
  bool list_records = false;  // print each record's name and range
  bool quiet = false;         // no progress line
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line is valid
};

ParsedOptions parse_options(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace rovalta::cli
