/*
 * Writes the program's prefixed messages to standard error.
 */
#include "cli/voice.h"

#include <cstdio>

namespace rovalta::cli {

void say(const std::string& text) {
  // Joined first, so that prefix and text go out in one call on the unbuffered stream.
  const std::string line = "rovalta-cli: " + text;
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

void warn(const std::string& text) { say("warning: " + text); }

std::string output_place(const std::string& path) { return path == "-" ? "standard output" : path; }

Voice voice_of(const Options& o) {
  return {.quiet = o.quiet};
}

}  // namespace rovalta::cli
