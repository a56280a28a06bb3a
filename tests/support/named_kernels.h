// The comparison kernels as whole calls on a store, for the tests: one call
// searches one search index (tandem search) or one pattern offset (pattern
// search) against the whole chromosome buffer, and hands every hit to the
// repeat registry, which decides whether its record is written into slot
// sdvig + 1.
//
// The run's parameters come as arguments; the kernels read only the loaded
// data of the store, take no lock of their own and allocate nothing but the
// records they write. min_length must be at least 1 and sdvig at least 0;
// other values find nothing.
#pragma once

#include <cstdint>

#include "kernels/kernels.h"
#include "records/registry.h"
#include "store/store.h"

namespace rovalta {

namespace named_kernels {

// The hits of one named kernel call, through the same writer as the runs'.
struct WritingSink {
  const RecordWriter& writer;
  std::int32_t sdvig;
  void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
    writer.write(sdvig, key, f2, f3, f4);
  }
};

inline void search_self(Store& store, const SelfComparison& options, std::int32_t shag, bool global_log) {
  const RecordWriter writer{store, shag, global_log};
  WritingSink sink{writer, options.search_index};
  compare_self(store.sequence(), options, sink);
}

inline void search_pattern(Store& store, const PatternComparison& options, bool global_log) {
  // Consecutive pattern offsets: the registry step is 1.
  const RecordWriter writer{store, 1, global_log};
  WritingSink sink{writer, options.search_index};
  compare_pattern(store.sequence(), store.query(), options, sink);
}

}  // namespace named_kernels

// Second copy read forwards from each start after sdvig; exact, or forgiving
// the first err_count mismatches of each candidate. global_log excludes
// duplicates.
inline void finde_tandems_super_fast(Store& store, std::int32_t min_length, std::int32_t sdvig, std::int32_t shag,
                                     bool replace_ATGC, bool global_log) {
  named_kernels::search_self(store, {.min_length = min_length, .search_index = sdvig, .complement = replace_ATGC}, shag,
                             global_log);
}

inline void err_finde_tandems_super_fast(Store& store, std::int32_t min_length, std::int32_t sdvig, std::int32_t shag,
                                         bool replace_ATGC, std::int32_t err_count, bool global_log) {
  named_kernels::search_self(store,
                             {.min_length = min_length,
                              .search_index = sdvig,
                              .budget = mismatches_forgiven(err_count),
                              .complement = replace_ATGC},
                             shag, global_log);
}

// Second copy read backwards from each start real_len, real_len - 1, ...
inline void invert_finde_tandems_super_fast(Store& store, std::int32_t min_length, std::int32_t sdvig,
                                            std::int32_t shag, bool replace_ATGC, bool global_log) {
  named_kernels::search_self(
      store, {.min_length = min_length, .search_index = sdvig, .inverted = true, .complement = replace_ATGC}, shag,
      global_log);
}

inline void err_invert_finde_tandems_super_fast(Store& store, std::int32_t min_length, std::int32_t sdvig,
                                                std::int32_t shag, bool replace_ATGC, std::int32_t err_count,
                                                bool global_log) {
  named_kernels::search_self(store,
                             {.min_length = min_length,
                              .search_index = sdvig,
                              .budget = mismatches_forgiven(err_count),
                              .inverted = true,
                              .complement = replace_ATGC},
                             shag, global_log);
}

// The pattern xrom_m[sdvig .. count_array_manual - 1] read against the buffer
// forwards or backwards from every position; err_true switches the budget of
// err_count on.
inline void manual_err_finde_tandems_super_fast(Store& store, std::int32_t min_length, std::int32_t sdvig,
                                                bool err_true, std::int32_t err_count, bool global_log) {
  named_kernels::search_pattern(
      store, {.min_length = min_length, .search_index = sdvig, .budget = err_true ? mismatches_forgiven(err_count) : 0},
      global_log);
}

inline void manual_err_invert_finde_tandems_super_fast(Store& store, std::int32_t min_length, std::int32_t sdvig,
                                                       bool err_true, std::int32_t err_count, bool global_log) {
  named_kernels::search_pattern(store,
                                {.min_length = min_length,
                                 .search_index = sdvig,
                                 .budget = err_true ? mismatches_forgiven(err_count) : 0,
                                 .backward = true},
                                global_log);
}

}  // namespace rovalta
