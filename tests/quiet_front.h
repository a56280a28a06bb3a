// A front end without a window, for tests that run whole searches: it
// shows nothing, and runs the completion when asked.
#pragma once

#include <functional>
#include <string>

#include "search/posted_tasks.h"
#include "search/search_run.h"

namespace rovalta::testing {

class QuietFront : public SearchFrontEnd {
 public:
  void show_message(const std::string&) override {}
  void enter_running_state() override {}
  void set_count_field(std::int32_t) override {}
  void reset_progress(std::int32_t) override {}
  void update_progress() override {}
  void leave_running_state() override {}
  void post(std::function<void()> task) override { tasks_.post(std::move(task)); }
  // Waits for the run's completion and runs it, as an event loop would.
  void complete() { tasks_.run_one(); }

 private:
  PostedTasks tasks_;
};

}  // namespace rovalta::testing
