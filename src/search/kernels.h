// The comparison kernels: one call searches one search index (tandem search)
// or one pattern offset (pattern search) against the whole chromosome buffer,
// and hands every hit to the repeat registry, which decides whether its
// record is written into slot sdvig + 1.
//
// The run's parameters come as arguments; the kernels read only the loaded
// data of the store, take no lock of their own and allocate nothing but the
// records they write. array_length must be at least 1 and sdvig at least 0;
// other values find nothing.
#pragma once

#include <cstdint>

#include "search/letters.h"
#include "store/store.h"

namespace rovalta {

// Second copy read forwards from each start after sdvig; exact, or forgiving
// the first err_count mismatches of each candidate. global_log excludes
// duplicates.
void finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                              bool replace_ATGC, bool global_log);
void err_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                  bool replace_ATGC, std::int32_t err_count, bool global_log);
// Second copy read backwards from each start real_len, real_len - 1, ...
void invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                     bool replace_ATGC, bool global_log);
void err_invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                         bool replace_ATGC, std::int32_t err_count, bool global_log);

// The pattern xrom_m[sdvig .. count_array_manual - 1] read against the buffer
// forwards or backwards from every position; err_true switches the budget of
// err_count on.
void manual_err_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, bool err_true,
                                         std::int32_t err_count, bool global_log);
void manual_err_invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig,
                                                bool err_true, std::int32_t err_count, bool global_log);

}  // namespace rovalta
