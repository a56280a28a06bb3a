// Command-line options of rovalta-cli.
#pragma once

#include <string>
#include <vector>

namespace rovalta::cli {

struct Options {
  std::vector<std::string> files;  // sequence files, loaded in this order
  bool help = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line is valid
};

ParsedOptions parse_options(const std::vector<std::string>& args);

extern const char* const kUsage;

}  // namespace rovalta::cli
