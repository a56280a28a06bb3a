// The line on standard error that a long step rewrites in place while it
// works: the load, the index build, the search.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace rovalta::cli {

class ProgressLine {
 public:
  // Shown only on a terminal and when not asked to be quiet.
  explicit ProgressLine(bool quiet);

  bool shown() const { return shown_; }
  // Replaces the line with `text`.
  void show(const std::string& text);
  // Takes the line away, before other text is printed.
  void clear();

 private:
  const bool shown_;
  bool showing_ = false;
};

// Counts a step through `total` units (unknown when negative), and the text
// of how far it has come: "12 of 20 MB (60%), 40 MB/s, 1 s left".
class StepClock {
 public:
  // Starts the step's clock again.
  void restart();
  double seconds() const;
  std::string progress_text(double done, double total, const char* unit) const;

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point started_ = Clock::now();
};

}  // namespace rovalta::cli
