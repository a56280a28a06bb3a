#include "cli/options.h"

#include <functional>
#include <map>

namespace rovalta::cli {

const char* const kUsage =
    "usage: rovalta-cli [OPTIONS] FILE...\n"
    "Loads the sequence files in order, prints their statistics, then runs at\n"
    "most one search and saves the files asked for.\n"
    "\n"
    "Search:\n"
    "  --tandem               tandem search (repeats of each stretch in the buffer)\n"
    "  --pattern TEXT         pattern search for the capital A, C, G, T of TEXT\n"
    "  --pattern-file FILE    pattern search, the text read from FILE\n"
    "  --start N              C id: first search index (default 0)\n"
    "  --step N               step between search indices (default 1)\n"
    "  --length N             minimum repeat length (default 20)\n"
    "  --count N              count (default: the loaded length)\n"
    "  --mismatches K         allow mismatches, forgiving K per candidate\n"
    "  --inverted             inverted repeats (pattern: read backwards)\n"
    "  --complement           compare with complements, A-T and C-G\n"
    "  --keep-duplicates      do not exclude duplicate repeats\n"
    "  --threads N            1 to 10 workers (default 10)\n"
    "  --no-index             scan every candidate; build no index (same results)\n"
    "Output:\n"
    "  --records FILE         save the repeat records\n"
    "  --nucleotides FILE     save the letters of each slot's first repeat\n"
    "  --view START COUNT     print the letters at START, START + 1, ...\n"
    "  -h, --help             show this help\n"
    "  --                     end of options; every later argument is a file\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written,\n"
    "2 bad options or field values.\n";

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  const auto set_search = [&](Search kind) {
    if (o.search != Search::none && o.search != kind) parsed.error = "give at most one search";
    o.search = kind;
  };
  using Take = std::function<void(const std::string&)>;
  const std::map<std::string, Take> with_value = {
      {"--pattern", [&](const std::string& v) { set_search(Search::pattern), o.pattern_text = v, o.pattern_file.clear(); }},
      {"--pattern-file", [&](const std::string& v) { set_search(Search::pattern), o.pattern_file = v; }},
      {"--start", [&](const std::string& v) { o.start = v; }},
      {"--step", [&](const std::string& v) { o.step = v; }},
      {"--length", [&](const std::string& v) { o.length = v; }},
      {"--count", [&](const std::string& v) { o.count = v; }},
      {"--mismatches", [&](const std::string& v) { o.mismatches = v; }},
      {"--records", [&](const std::string& v) { o.records_path = v; }},
      {"--nucleotides", [&](const std::string& v) { o.nucleotides_path = v; }},
      {"--threads", [&](const std::string& v) { o.threads = v; }},
  };
  const std::map<std::string, std::function<void()>> flags = {
      {"--tandem", [&] { set_search(Search::tandem); }},
      {"--inverted", [&] { o.inverted = true; }},
      {"--complement", [&] { o.complement = true; }},
      {"--keep-duplicates", [&] { o.keep_duplicates = true; }},
      {"--no-index", [&] { o.use_index = false; }},
      {"--help", [&] { o.help = true; }},
      {"-h", [&] { o.help = true; }},
  };

  bool files_only = false;
  for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
    const std::string& arg = args[i];
    if (files_only || arg.empty() || arg[0] != '-' || arg == "-") {
      o.files.push_back(arg);
    } else if (arg == "--") {
      files_only = true;
    } else if (const auto flag = flags.find(arg); flag != flags.end()) {
      flag->second();
    } else if (const auto option = with_value.find(arg); option != with_value.end()) {
      if (i + 1 == args.size()) {
        parsed.error = arg + " needs a value";
      } else {
        option->second(args[++i]);
      }
    } else if (arg == "--view") {
      if (i + 2 >= args.size()) {
        parsed.error = "--view needs START and COUNT";
      } else {
        o.view.emplace(args[i + 1], args[i + 2]);
        i += 2;
      }
    } else {
      parsed.error = "unknown option: " + arg;
    }
  }
  if (parsed.error.empty() && !o.help && o.files.empty()) parsed.error = "no sequence file given";
  return parsed;
}

}  // namespace rovalta::cli
