// A search's progress on the progress line, as the window's timer shows it:
// the index build, then the positions (or a probe set's offsets) searched
// of all, with what was found of them.
#pragma once

#include <cstdint>

#include "cli/progress_line.h"
#include "run/probe_set_run.h"
#include "run/search_run.h"
#include "store/store.h"

namespace rovalta::cli {

class SearchProgressLine {
 public:
  // `positions` of `unit` in all ("positions", "probe offsets"), and what
  // is found of them ("slots found", "hits").
  SearchProgressLine(const Store& store, ProgressLine& line, std::int64_t positions, const char* unit = "positions",
                     const char* found = "slots found")
      : store_(store), line_(line), positions_(positions), unit_(unit), found_(found) {}

  void update(const SearchProgress& at) {
    show(at.indexing ? Step::indexing : Step::searching, at.processed, at.found);
  }
  void update(const ProbeProgress& at, std::int64_t hits) {
    show(at.indexing ? Step::indexing : at.counting ? Step::counting : Step::searching, at.searched, hits);
  }

 private:
  // The index is built before the first position, and a probe set's hits
  // may be counted before they are written: each step has its own clock.
  enum class Step { indexing, counting, searching };

  void show(Step step, std::int64_t processed, std::int64_t found);

  const Store& store_;
  ProgressLine& line_;
  std::int64_t positions_;
  const char* unit_;
  const char* found_;
  StepClock clock_;
  Step step_ = Step::searching;
};

}  // namespace rovalta::cli
