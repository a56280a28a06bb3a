/*
 * Turns a step and its counts into one line of progress text, timing each step from its own start.
 */
#include "cli/search_progress_line.h"

#include <cmath>
#include <string>

namespace rovalta::cli {

void SearchProgressLine::show(Step step, std::int64_t processed, std::int64_t found) {
  if (!line_.shown()) return;
  // Restarting only on a change lets the time run on across the calls of one step, and keeps the
  // index build's time out of the search's.
  if (step != step_) {
    step_ = step;
    clock_.restart();
  }
  const std::string done =
      clock_.progress_text(static_cast<double>(processed), static_cast<double>(positions_), unit_);
  switch (step_) {
    case Step::indexing:
      line_.show("building the index of " + std::to_string(store_.sequence().letter_count()) + " letters, " +
                 std::to_string(std::lround(clock_.seconds())) + " s");
      break;
    case Step::counting: line_.show("counting the hits before writing them: " + done); break;
    case Step::searching: line_.show(done + ", " + std::to_string(found) + " " + found_); break;
  }
}

}  // namespace rovalta::cli
