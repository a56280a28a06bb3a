/*
 * Keeps the three standard descriptors occupied and remembers which were closed at the start, so
 * that the exit status can tell of output that went nowhere.
 */
#include "cli/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/exit_status.h"
#include "cli/voice.h"

namespace rovalta::cli {

StandardStreams::StandardStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    // open returns the lowest free descriptor, so going upwards from 0 fills each gap with its own
    // number.
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDWR);
    if (held == STDIN_FILENO) input_was_closed_ = true;
    if (held == STDOUT_FILENO) output_was_closed_ = true;
  }
}

void StandardStreams::print_line(std::FILE* stream, const std::string& line) {
  if (stream == stdout) wrote_to_output_ = true;
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

void StandardStreams::print(const std::string& text) {
  wrote_to_output_ = true;
  std::fputs(text.c_str(), stdout);
}

int StandardStreams::finish(int status) {
  // /dev/null accepts every write, so output lost to a closed stream shows only in the two flags.
  const bool failed =
      std::fflush(stdout) != 0 || std::ferror(stdout) || (output_was_closed_ && wrote_to_output_);
  if (!failed) return status;
  say("cannot write to standard output: " + std::string(std::strerror(output_was_closed_ ? EBADF : errno)));
  return status == kSuccess ? kFailed : status;
}

}  // namespace rovalta::cli
