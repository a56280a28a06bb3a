// The sequence store: the chromosome buffer, the query buffer and the
// per-position arrays that every search shares. The application owns one;
// tests build small ones.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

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

// The arrays of the searches' registry and progress, one cell per position
// of the buffer. The records room claims, fills and reads them; the run
// marks progress; the store reserves, shrinks and clears them.
struct SearchArrays {
  // Registry keys run from -2 up; the arrays hold two cells below position 0
  // for them, so find_tandem.get(-2) is the first cell. Guarded by
  // registry_locks while a search runs.
  PositionArray<bool> find_tandem;
  PositionArray<bool> progress;
  PositionArray<std::int32_t> find_tandem_old;
  SlotArray tandem_array;

  // Makes each registry entry's claim, report and shift one atomic step.
  StripedSpinLocks registry_locks{4096};

  // What the progress display shows, kept up to date as flags and slots
  // change so that showing it costs nothing: positions below real_len whose
  // progress flag is set, and slots below real_len that hold a record.
  ShardedCounter processed_count;
  ShardedCounter filled_count;
};

// How a load of letters from memory leaves the store: finished, as a load
// of files that succeeds, or unfinished, as one that fails after some files
// (the letters stay, the backward readings still start where they did).
enum class LoadEnd { finished, unfinished };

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
  // the capacity then becomes the letters that fit.
  Status allocate_store();
  // For a process that loads once and then searches: gives the address space
  // of the capacity past the loaded letters back, for the index and the
  // search, and lowers the capacity to the letters loaded. Only before the
  // first search.
  void shrink_to_loaded();
  // Clears indices 0 to len_arr - 1 of the four search arrays and the two
  // keys below 0; the margin keeps its values. Costs time in proportion to
  // what the searches since the last reset wrote. Not concurrent with a run.
  void reset_search_arrays();

  // The buffer's capacity in letters (len_arr); set at construction,
  // lowered only by allocate_store and shrink_to_loaded.
  std::int32_t capacity() const { return len_arr_; }
  // Whether allocate_store lowered the capacity to fit an address-space limit.
  bool cut_to_limit() const { return cut_to_limit_; }
  // Whether allocate_store has reserved the buffer.
  bool allocated() const { return xrom_.allocated(); }

  // The loaded data and the pattern, as the kernels and the index read them.
  SequenceView sequence() const { return {xrom_.data(), c_, real_len_}; }
  QueryView query() const { return {xrom_m_.data(), count_array_manual_}; }

  // Counts the loads, so that what was derived from the data (the index)
  // knows when it is out of date.
  std::uint64_t load_generation() const { return load_generation_; }

  // A load's three steps. begin_load says the data is about to change and
  // gives the buffer, whose letters from `filled` on the load may write;
  // keep_letters moves the end of the kept letters to `c` (a file read
  // whole); finish_load says the load is over (real_len = c).
  struct LoadArea {
    std::uint8_t* data;
    std::int32_t filled;
    std::int32_t capacity;
  };
  LoadArea begin_load();
  void keep_letters(std::int32_t c);
  void finish_load();

  // Appends `letters` as they are, as a load of a file holding just them
  // would store them; capacity_exceeded, with nothing changed, when they do
  // not fit. For the programs that make their data (tests, benchmarks).
  Status append_letters(std::string_view letters, LoadEnd end = LoadEnd::finished);

  // Places the pattern of a pattern search: its first kQueryCapacity
  // letters, which is what the query buffer holds.
  void set_query(std::string_view pattern);

  SearchArrays& search_arrays() { return arrays_; }
  const SearchArrays& search_arrays() const { return arrays_; }

 private:
  std::int32_t len_arr_;
  std::int32_t requested_capacity_;
  bool cut_to_limit_ = false;

  LazyArray<std::uint8_t> xrom_;    // len_arr + kMargin
  LazyArray<std::uint8_t> xrom_m_;  // kQueryCapacity, exists from construction
  std::int32_t c_ = 0;              // characters stored in xrom; the next free position
  std::int64_t real_len_ = 0;       // c as the last finished load left it
  std::int32_t count_array_manual_ = 0;  // pattern bytes in xrom_m
  std::uint64_t load_generation_ = 0;

  SearchArrays arrays_;
};

}  // namespace rovalta
