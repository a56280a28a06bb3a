// The sequence store: the chromosome buffer, the query buffer and the
// per-position arrays that every search shares. The application owns one;
// tests build small ones.
#pragma once

#include <atomic>
#include <cstdint>

#include "io/status.h"
#include "store/lazy_array.h"
#include "store/position_array.h"
#include "store/sequence_view.h"
#include "store/sharded_counter.h"
#include "store/slot_array.h"
#include "store/spin_locks.h"

namespace rovalta {

// Characters the chromosome buffer accepts in the application.
inline constexpr std::int32_t kCapacity = 340'000'000;
// Zero bytes kept after the capacity, so comparisons running past the data
// always meet zeros.
inline constexpr std::int32_t kMargin = 1001;
inline constexpr std::int32_t kQueryCapacity = 10'000'001;

class Store {
 public:
  explicit Store(std::int32_t capacity = kCapacity);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Reserves the five per-position arrays for the full capacity, as zero
  // pages that cost memory only once written; out_of_memory when the
  // address space does not hold them. Under a limit on the address space
  // (ulimit -v, common on shared clusters) the reservation takes at most
  // half of what is left, so that the index and the search have the rest:
  // len_arr then becomes the letters that fit.
  Status allocate_store();
  // For a process that loads once and then searches: gives the address space
  // of the capacity past the loaded letters back, for the index and the
  // search, and lowers len_arr to c. Only before the first search.
  void shrink_to_loaded();
  // Clears indices 0 to len_arr - 1 of the four search arrays and the two
  // keys below 0; the margin keeps its values. Costs time in proportion to
  // what the searches since the last reset wrote. Not concurrent with a run.
  void reset_search_arrays();

  // The buffer's capacity in letters; set at construction, lowered only by
  // allocate_store and shrink_to_loaded.
  std::int32_t len_arr;
  // Whether allocate_store lowered len_arr to fit an address-space limit.
  bool cut_to_limit() const { return cut_to_limit_; }

  LazyArray<std::uint8_t> xrom;  // len_arr + kMargin
  LazyArray<std::uint8_t> xrom_m;  // kQueryCapacity, exists from construction
  // Registry keys run from -2 up; the arrays hold two cells below position 0
  // for them, so find_tandem.get(-2) is the first cell. Guarded by
  // registry_locks while a search runs.
  PositionArray<bool> find_tandem;
  PositionArray<bool> progress;
  PositionArray<std::int32_t> find_tandem_old;
  SlotArray tandem_array;

  std::int32_t c = 0;  // characters stored in xrom; the next free position
  std::int64_t real_len = 0;  // c as the last finished load left it
  std::int32_t count_array_manual = 0;  // pattern bytes in xrom_m

  // The loaded data and the pattern, as the kernels and the index read them.
  SequenceView sequence() const { return {xrom.data(), c, real_len}; }
  QueryView query() const { return {xrom_m.data(), count_array_manual}; }

  // Counts the loads, so that what was derived from the data (the index)
  // knows when it is out of date.
  std::uint64_t load_generation = 0;

  // Makes each registry entry's claim, report and shift one atomic step.
  StripedSpinLocks registry_locks{4096};

  // What the progress display shows, kept up to date as flags and slots
  // change so that showing it costs nothing: positions below real_len whose
  // progress flag is set, and slots below real_len that hold a record.
  ShardedCounter processed_count;
  ShardedCounter filled_count;

 private:
  std::int32_t requested_capacity_;
  bool cut_to_limit_ = false;
};

}  // namespace rovalta
