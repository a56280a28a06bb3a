/*
 * Formats how far a step has come and rewrites one terminal line on standard error with it.
 * StepClock turns amounts done and elapsed time into text, and ProgressLine draws or erases a line
 * of text.
 */
#include "cli/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rovalta::cli {

namespace {

// Whole numbers, with one decimal below 100 so that a small total moves.
std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value < 100 && value != static_cast<long long>(value) ? "%.1f" : "%.0f", value);
  return text;
}

std::string duration_text(double seconds) {
  // Rounded before it is split, so 59.6 becomes "1 min 0 s" and not "60 s".
  const auto whole = static_cast<long long>(seconds + 0.5);
  return whole < 60 ? std::to_string(whole) + " s"
                    : std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

}  // namespace

ProgressLine::ProgressLine(bool quiet) : shown_(!quiet && isatty(STDERR_FILENO)) {}

void ProgressLine::show(const std::string& text) {
  if (!shown_) return;
  // Return to the first column and erase to the line's end, so a shorter text leaves nothing of a
  // longer one. No newline follows, so the next call overwrites the same line.
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  showing_ = true;
}

void ProgressLine::clear() {
  if (showing_) std::fputs("\r\033[K", stderr);
  showing_ = false;
}

void StepClock::restart() { started_ = Clock::now(); }

double StepClock::seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

// With 30 of 120 MB done after 2 s: "30 of 120 MB (25%), 15 MB/s, 6 s left", from (120 - 30) / 15.
// A negative total leaves out the total, the percentage and the time left; a total of 0 leaves out
// the percentage, which would divide by it.
std::string StepClock::progress_text(double done, double total, const char* unit) const {
  if (total >= 0) done = std::min(done, total);  // the last position may lie on the range's end
  std::string text = number_text(done);
  if (total >= 0) text += " of " + number_text(total);
  text += std::string(" ") + unit;
  if (total > 0) text += " (" + std::to_string(std::lround(100.0 * done / total)) + "%)";
  const double seconds = this->seconds();
  // The first moments say little about the rate.
  const double rate = seconds >= 0.5 ? done / seconds : 0;
  if (rate > 0) {
    text += ", " + number_text(rate) + " " + unit + "/s";
    if (total >= 0 && done < total) text += ", " + duration_text((total - done) / rate) + " left";
  }
  return text;
}

}  // namespace rovalta::cli
