// Standard input and output as the program found them, and whether it has
// written to standard output: made once in main, before any file is opened,
// and passed to the commands that print or read standard input.
#pragma once

#include <cstdio>
#include <string>

namespace rovalta::cli {

class StandardStreams {
 public:
  // Holds the three streams: one that was closed when the program started
  // gets /dev/null in its place, so that no file opened later becomes that
  // stream and gets its text.
  StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  bool input_was_closed() const { return input_was_closed_; }
  bool output_was_closed() const { return output_was_closed_; }

  // Writes `line` and a line break to `stream`, standard output or error.
  void print_line(std::FILE* stream, const std::string& line);
  // Writes `text` as it stands to standard output.
  void print(const std::string& text);

  // The exit status once everything is written: a failed write to standard
  // output is an I/O error, like a failed save; else `status`.
  int finish(int status);

 private:
  bool input_was_closed_ = false;
  bool output_was_closed_ = false;
  bool wrote_to_output_ = false;
};

}  // namespace rovalta::cli
