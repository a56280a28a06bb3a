// What the program says beside its results. Every message of its own goes
// to standard error and begins with its name; --quiet keeps the warnings
// and the errors, and leaves out the files' statistics and the notes on
// how the run went.
#pragma once

#include <string>

#include "cli/options.h"

namespace rovalta::cli {

// A message of the program's own, the window's texts among them.
void say(const std::string& text);
// About the data or the request: kept by --quiet.
void warn(const std::string& text);

// What the messages call an output: its name, or "standard output" for -.
std::string output_place(const std::string& path);

// Whether the program tells how the load and the run went.
struct Voice {
  bool quiet = false;

  void note(const std::string& text) const {
    if (!quiet) say(text);
  }
};

// Where the run's text goes, as the options ask.
Voice voice_of(const Options& o);

}  // namespace rovalta::cli
