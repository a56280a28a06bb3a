// The comparison kernels: one call searches one search index (tandem search)
// or one pattern offset (pattern search) against the whole chromosome buffer,
// and hands every hit to the repeat registry, which decides whether its
// record is written into slot sdvig + 1.
//
// The kernels read only the store and their arguments, take no lock of their
// own and allocate nothing but the records they write. array_length must be
// at least 1 and sdvig at least 0; other values find nothing.
#pragma once

#include <cstdint>

#include "store/store.h"

namespace rovalta {

// Complement of a nucleotide letter. Every other byte maps to N, which the
// comparison never accepts, so such bytes never match in complement mode.
constexpr std::uint8_t invert_ATGC(std::uint8_t in_chr) {
  switch (in_chr) {
    case 'A':
      return 'T';
    case 'T':
      return 'A';
    case 'C':
      return 'G';
    case 'G':
      return 'C';
    default:
      return 'N';
  }
}

// Second copy read forwards from each start after sdvig; exact, or forgiving
// the first err_count mismatches of each candidate.
void finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                              bool replace_ATGC);
void err_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                  bool replace_ATGC);
// Second copy read backwards from each start real_len, real_len - 1, ...
void invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                     bool replace_ATGC);
void err_invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                         bool replace_ATGC);

// The pattern xrom_m[sdvig .. count_array_manual - 1] read against the buffer
// forwards or backwards from every position; err_true switches the budget on.
void manual_err_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, bool err_true);
void manual_err_invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig,
                                                bool err_true);

}  // namespace rovalta
