// Command-line options of rovalta-cli, read with getopt_long: --name VALUE,
// --name=VALUE, the short forms of the peers (-l, -m, -j, -o). Values are
// kept as text: they go through the same conversion as the window's fields.
// The defaults are those of a search request.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plot/picture_size.h"
#include "plot/plot_labels.h"
#include "records/repeat_records.h"
#include "run/search_request.h"
#include "run/search_run.h"

namespace rovalta::cli {

struct Options {
  std::vector<std::string> files;  // sequence files, loaded in this order
  // rovalta-cli merge SHARD...: the shard files, whose search and data are merged
  bool merge = false;
  std::vector<std::string> shards;
  // --shard K/N: the run does part `shard_part` (0-based) of `shard_count`
  // and saves its hits to `shard_path`
  int shard_part = 0, shard_count = 0;
  std::string shard_path;
  std::optional<SearchKind> search;
  std::string pattern_text;  // --pattern
  std::string pattern_file;  // --pattern-file: the pattern text is read from it
  std::string patterns_path;  // --patterns: a probe set, each probe searched as --pattern searches it
  std::string start = std::to_string(SearchRequest{}.start);
  std::string step = std::to_string(SearchRequest{}.step);
  std::string length = std::to_string(SearchRequest{}.min_length);
  std::optional<std::string> count;       // default: the loaded length
  std::optional<std::string> mismatches;  // set: the errors mode with this budget
  bool inverted = false;    // --inverted, or --mirror and --reverse-complement
  bool complement = false;  // --complement, or --reverse-complement
  bool mirror = false;      // --mirror: inverted, never complemented
  // The kinds of a tandem search, each searched in turn on one load and one
  // index: --kinds, or the one that the flags above name.
  std::vector<RepeatKind> kinds;
  bool both_strands = false;  // the pattern's reverse complement is searched too
  std::string region;         // --region: the tandem range as NAME:START-END
  std::optional<std::string> min_gap, max_gap;  // tandem: the letters between the copies
  bool keep_duplicates = false;
  bool use_index = true;
  std::string index_path;  // --index: where the index is kept between runs
  bool force = false;  // run a tandem search whatever its estimated size
  std::string records_path;
  std::string nucleotides_path;
  std::string bed_path;    // the pattern search's hits as BED6
  std::string bedpe_path;  // the tandem search's repeats as BEDPE
  std::string tandem_arrays_path;  // a direct search's overlapping copies merged into arrays
  std::string hairpins_path;       // a reverse-complement search's arms and spacers
  std::string tandem_repeats_path;      // the tandem repeat finder's arrays, run alone
  std::string tandem_repeat_settings;   // its settings, as key=value,... (cli/tandem_repeats_command.h)
  std::string families_path;  // the copies of the searches' pairs, grouped into families
  std::string gff3_path;      // each copy of each pair as a GFF3 feature
  std::string summary_path;   // how much of each record the copies cover
  std::string dot_plot_path;  // the records drawn, PNG or SVG
  std::pair<std::string, std::string> dot_plot_size = {std::to_string(plot::kPictureSide),
                                                       std::to_string(plot::kPictureSide)};  // width, height
  plot::Language dot_plot_language = plot::Language::english;  // read in papers and reports
  std::optional<std::pair<std::string, std::string>> view;  // start, count
  std::string view_region;                                  // --view NAME:START-END
  std::string threads = std::to_string(kMaxWorkers);
  bool ignore_case = false;   // store a to z as A to Z
  bool list_records = false;  // print each record's name and range
  bool quiet = false;         // only results, warnings and errors
  bool help = false;
  bool version = false;

  // Whether a file is asked for that takes the pairs of all the searches.
  bool saves_families() const { return !families_path.empty() || !gff3_path.empty() || !summary_path.empty(); }
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line is valid
};

ParsedOptions parse_options(const std::vector<std::string>& args);

// The help text.
std::string usage();

}  // namespace rovalta::cli
