// The repeat registry, which decides whether a hit is written, and the text
// form of the repeat records that the searches write into result slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "records/repeat_records.h"
#include "store/store.h"

namespace rovalta {

// Claims `key` for `search_index` and says whether the hit is to be
// written; `step` is the run's step between search indices. One atomic step
// per key; calls on different keys do not wait for each other.
bool register_tandem(Store& store, std::int32_t key, std::int32_t search_index, std::int32_t step, bool exclude_duplicates);

// Asks for what register_tandem will read for `key`, all over the store:
// one applier with many hits in hand lets the reads overlap.
inline void prefetch_tandem(const Store& store, std::int32_t key) {
  store.search_arrays().find_tandem.prefetch(key);
  store.search_arrays().find_tandem_old.prefetch(key);
}

// Appends the record search_index/f2/f3/f4 + CR to slot search_index + 1. The slot's only
// writer is the kernel call for `search_index`.
void add_tandem_record(Store& store, std::int32_t search_index, std::int32_t f2, std::int32_t f3, std::int32_t f4);

// Where records go instead of the result slots: each one as it is written.
using RecordSink = std::function<void(const RepeatRecord&)>;

// The one way from a found hit to a record, for the named kernels and the
// runs alike: register the hit, and write it if the registry says so.
struct RecordWriter {
  Store& store;
  std::int32_t step;  // the registry step: the run's step, 1 for patterns
  bool exclude_duplicates;
  // Set: the records go here rather than into the slots; those of the slots
  // from real_len on, which no file lists, go nowhere.
  const RecordSink* sink = nullptr;

  void write(std::int32_t search_index, std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) const {
    if (!register_tandem(store, key, search_index, step, exclude_duplicates)) return;
    if (!sink) {
      add_tandem_record(store, search_index, f2, f3, f4);
    } else if (std::int64_t{search_index} + 1 < store.sequence().real_len) {
      (*sink)({search_index, f2, f3, f4});
    }
  }
};

// The slot's text after a whole number of appended records; safe while a
// search appends.
std::string read_tandem_slot(const Store& store, std::int64_t slot);

// Lock-free: one atomic load.
bool tandem_slot_filled(const Store& store, std::int64_t slot);
// The first filled slot from `from` to real_len - 1, or real_len when none:
// a walk over the filled slots costs what was written, not the capacity.
std::int64_t next_filled_slot(const Store& store, std::int64_t from);

// Longest record text: four signed 32-bit numbers, three slashes and a CR.
inline constexpr std::size_t kMaxRecordLength = 4 * 11 + 3 + 1;

// Writes the record text into `out` (at least kMaxRecordLength bytes) and
// returns its length.
std::size_t format_repeat_record(char* out, std::int32_t f1, std::int32_t f2, std::int32_t f3, std::int32_t f4);

}  // namespace rovalta
