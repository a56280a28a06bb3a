// A search run to its end, as a front end runs one: for tests that check
// what a whole search writes.
#pragma once

#include "run/search_run.h"

namespace rovalta::testing {

// How the run of `request` ended, or why it could not start.
inline Status run_to_end(Store& store, const SearchRequest& request, RunOptions options = {}) {
  StatusOr<std::unique_ptr<SearchRun>> started = SearchRun::start(store, request, std::move(options));
  if (!started.ok()) return started.status();
  return (*started)->wait();
}

}  // namespace rovalta::testing
