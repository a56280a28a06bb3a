#include "cli/voice.h"

#include "cli/output_checks.h"

namespace rovalta::cli {

void say(const std::string& text) {
  const std::string line = "rovalta-cli: " + text;
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

void warn(const std::string& text) { say("warning: " + text); }

Voice voice_of(const Options& o) {
  return {.quiet = o.quiet, .statistics = o.quiet ? nullptr : a_file_goes_to_standard_output(o) ? stderr : stdout};
}

}  // namespace rovalta::cli
