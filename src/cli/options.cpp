#include "cli/options.h"

namespace rovalta::cli {

const char* const kUsage =
    "usage: rovalta-cli [OPTIONS] FILE...\n"
    "Loads the sequence files in order and prints their statistics.\n"
    "\n"
    "  -h, --help   show this help\n"
    "  --           end of options; every later argument is a file\n";

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  bool files_only = false;
  for (const std::string& arg : args) {
    if (files_only || arg.empty() || arg[0] != '-' || arg == "-") {
      parsed.options.files.push_back(arg);
    } else if (arg == "--") {
      files_only = true;
    } else if (arg == "-h" || arg == "--help") {
      parsed.options.help = true;
    } else {
      parsed.error = "unknown option: " + arg;
      return parsed;
    }
  }
  if (!parsed.options.help && parsed.options.files.empty()) parsed.error = "no sequence file given";
  return parsed;
}

}  // namespace rovalta::cli
