// The progress of a running search: which positions have been processed and
// how many result slots hold records.
#pragma once

#include <cstdint>

#include "store/store.h"

namespace rovalta {

struct ProgressCounts {
  std::int64_t processed = 0;  // positions below real_len whose progress flag is set
  std::int64_t found = 0;      // slots below real_len that hold at least one record
};

// Sets the progress flag of position p, 0 <= p < real_len. A run clears the
// flags as it starts and marks each position at one iteration only, so the
// flag is never set already: a store does, with no exchange to tell (nor a
// read first, which would map the zero page and then fault again to write).
inline void mark_progress(Store& store, std::int64_t p) {
  store.search_arrays().progress.atomic_store(p, true);
  store.search_arrays().processed_count.add(1);
}

// Constant time: the counts are kept as flags and slots change.
inline ProgressCounts progress_counts(const Store& store) {
  return {store.search_arrays().processed_count.load(), store.search_arrays().filled_count.load()};
}

}  // namespace rovalta
