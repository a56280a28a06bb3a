// The comparison kernels as whole calls on a store, for the tests: one call
// searches one search index (tandem search) or one pattern offset (pattern
// search) against the whole chromosome buffer, and hands every hit to the
// repeat registry, which decides whether its record is written into slot
// search_index + 1.
//
// The run's parameters come as arguments; the kernels read only the loaded
// data of the store, take no lock of their own and allocate nothing but the
// records they write. min_length must be at least 1 and search_index at least 0;
// other values find nothing.
#pragma once

#include <cstdint>

#include "kernels/kernels.h"
#include "records/registry.h"
#include "store/store.h"

namespace rovalta {

namespace kernel_calls {

// The hits of one kernel call, through the same writer as the runs'.
struct WritingSink {
  const RecordWriter& writer;
  std::int32_t search_index;
  void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
    writer.write(search_index, key, f2, f3, f4);
  }
};

inline void search_self(Store& store, const SelfComparison& options, std::int32_t step, bool exclude_duplicates) {
  const RecordWriter writer{store, step, exclude_duplicates};
  WritingSink sink{writer, options.search_index};
  compare_self(store.sequence(), options, sink);
}

inline void search_pattern(Store& store, const PatternComparison& options, bool exclude_duplicates) {
  // Consecutive pattern offsets: the registry step is 1.
  const RecordWriter writer{store, 1, exclude_duplicates};
  WritingSink sink{writer, options.search_index};
  compare_pattern(store.sequence(), store.query(), options, sink);
}

}  // namespace kernel_calls

// Second copy read forwards from each start after search_index; exact, or forgiving
// the first `budget` mismatches of each candidate.
inline void search_direct(Store& store, std::int32_t min_length, std::int32_t search_index, std::int32_t step,
                                     bool complement, bool exclude_duplicates) {
  kernel_calls::search_self(store, {.min_length = min_length, .search_index = search_index, .complement = complement}, step,
                             exclude_duplicates);
}

inline void search_direct_forgiving(Store& store, std::int32_t min_length, std::int32_t search_index, std::int32_t step,
                                         bool complement, std::int32_t budget, bool exclude_duplicates) {
  kernel_calls::search_self(store,
                             {.min_length = min_length,
                              .search_index = search_index,
                              .budget = mismatches_forgiven(budget),
                              .complement = complement},
                             step, exclude_duplicates);
}

// Second copy read backwards from each start real_len, real_len - 1, ...
inline void search_inverted(Store& store, std::int32_t min_length, std::int32_t search_index,
                                            std::int32_t step, bool complement, bool exclude_duplicates) {
  kernel_calls::search_self(
      store, {.min_length = min_length, .search_index = search_index, .inverted = true, .complement = complement}, step,
      exclude_duplicates);
}

inline void search_inverted_forgiving(Store& store, std::int32_t min_length, std::int32_t search_index,
                                                std::int32_t step, bool complement, std::int32_t budget,
                                                bool exclude_duplicates) {
  kernel_calls::search_self(store,
                             {.min_length = min_length,
                              .search_index = search_index,
                              .budget = mismatches_forgiven(budget),
                              .inverted = true,
                              .complement = complement},
                             step, exclude_duplicates);
}

// The pattern xrom_m[offset .. count_array_manual - 1] read against the buffer
// forwards or backwards from every position; `forgiving` switches the budget
// on.
inline void search_pattern_forward(Store& store, std::int32_t min_length, std::int32_t search_index,
                                                bool forgiving, std::int32_t budget, bool exclude_duplicates) {
  kernel_calls::search_pattern(
      store, {.min_length = min_length, .search_index = search_index, .budget = forgiving ? mismatches_forgiven(budget) : 0},
      exclude_duplicates);
}

inline void search_pattern_backward(Store& store, std::int32_t min_length, std::int32_t search_index,
                                                       bool forgiving, std::int32_t budget, bool exclude_duplicates) {
  kernel_calls::search_pattern(store,
                                {.min_length = min_length,
                                 .search_index = search_index,
                                 .budget = forgiving ? mismatches_forgiven(budget) : 0,
                                 .backward = true},
                                exclude_duplicates);
}

}  // namespace rovalta
