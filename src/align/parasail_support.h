// What the aligners of this room share around parasail: their letters, the
// substitution matrix of a match and a mismatch, and owners of its results.
#pragma once

#include <parasail.h>

#include <cstdint>
#include <memory>

namespace rovalta::parasail_support {

// The aligners' alphabet: A, C, G, T, and N for every other byte.
inline constexpr char kAlphabet[] = "ACGTN";

// The aligner's own letter for `letter`: A, C, G, T as they are, every other
// byte an N, which the matrix makes meet nothing, not even itself.
constexpr char aligned_letter(char letter) {
  switch (letter) {
    case 'A': case 'C': case 'G': case 'T': return letter;
    default: return 'N';
  }
}

// A new matrix: `match` for two equal letters of A, C, G, T, `-mismatch`
// for any other pair. The caller frees it (parasail_matrix_free).
inline parasail_matrix_t* new_matrix(int match, int mismatch) {
  parasail_matrix_t* matrix = parasail_matrix_create(kAlphabet, match, -mismatch);
  for (int other = 0; other < 5; ++other) {
    parasail_matrix_set_value(matrix, 4, other, -mismatch);
    parasail_matrix_set_value(matrix, other, 4, -mismatch);
  }
  return matrix;
}

struct ResultFree {
  void operator()(parasail_result_t* result) const { parasail_result_free(result); }
};
struct CigarFree {
  void operator()(parasail_cigar_t* cigar) const { parasail_cigar_free(cigar); }
};
using Result = std::unique_ptr<parasail_result_t, ResultFree>;
using Cigar = std::unique_ptr<parasail_cigar_t, CigarFree>;

// Whether a trace's operation pairs two letters, equal or not.
inline bool pairs_letters(char op) { return op == '=' || op == 'X'; }

// The first operation of `cigar` that pairs letters, with `query` and `ref`
// moved past the indels before it: a local alignment's trace may walk from
// its start to the matrix's edge, and those indels are no part of it.
inline int first_pairing(const parasail_cigar_t& cigar, std::int32_t& query, std::int32_t& ref) {
  query = cigar.beg_query;
  ref = cigar.beg_ref;
  int first = 0;
  for (; first < cigar.len; ++first) {
    const char op = parasail_cigar_decode_op(cigar.seq[first]);
    if (pairs_letters(op)) break;
    (op == 'I' ? query : ref) += static_cast<std::int32_t>(parasail_cigar_decode_len(cigar.seq[first]));
  }
  return first;
}

}  // namespace rovalta::parasail_support
