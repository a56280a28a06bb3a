#include "align/arm_alignment.h"

#include <parasail.h>

#include <algorithm>
#include <memory>

namespace rovalta {

namespace {

constexpr char kAlphabet[] = "ACGTN";

// Every byte but a capital A, C, G, T is an N, which meets nothing.
char aligned_letter(char letter) {
  switch (letter) {
    case 'A': case 'C': case 'G': case 'T': return letter;
    default: return 'N';
  }
}

char complement_letter(char letter) {
  switch (letter) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'T': return 'A';
    default: return 'N';
  }
}

struct ResultFree {
  void operator()(parasail_result_t* result) const { parasail_result_free(result); }
};
struct CigarFree {
  void operator()(parasail_cigar_t* cigar) const { parasail_cigar_free(cigar); }
};

}  // namespace

ArmAligner::ArmAligner(const HairpinScoring& scoring) : scoring_(scoring) {
  matrix_ = parasail_matrix_create(kAlphabet, scoring.match, -scoring.mismatch);
  for (int other = 0; other < 5; ++other) {
    parasail_matrix_set_value(matrix_, 4, other, -scoring.mismatch);
    parasail_matrix_set_value(matrix_, other, 4, -scoring.mismatch);
  }
}

ArmAligner::~ArmAligner() { parasail_matrix_free(matrix_); }

ArmAlignment ArmAligner::align(std::string_view left, std::string_view right) {
  ArmAlignment alignment;
  if (left.empty() || right.empty()) return alignment;
  left_.resize(left.size());
  std::transform(left.begin(), left.end(), left_.begin(), aligned_letter);
  right_.resize(right.size());
  std::transform(right.rbegin(), right.rend(), right_.begin(), complement_letter);

  const int left_length = static_cast<int>(left_.size()), right_length = static_cast<int>(right_.size());
  // parasail's gap of k letters costs open + (k - 1) * extend: open = extend
  // makes each letter of a gap cost the same, as einverted's do.
  const std::unique_ptr<parasail_result_t, ResultFree> result(parasail_sw_trace_striped_sat(
      left_.data(), left_length, right_.data(), right_length, scoring_.gap, scoring_.gap, matrix_));
  if (!result || parasail_result_get_score(result.get()) <= 0) return alignment;
  const std::unique_ptr<parasail_cigar_t, CigarFree> cigar(
      parasail_result_get_cigar(result.get(), left_.data(), left_length, right_.data(), right_length, matrix_));
  if (!cigar) return alignment;

  alignment.score = parasail_result_get_score(result.get());
  std::int32_t query = cigar->beg_query, ref = cigar->beg_ref;
  // The trace may walk from the alignment's start to the matrix's edge:
  // gaps before the first aligned pair are no part of it.
  int first = 0;
  for (; first < cigar->len; ++first) {
    const char op = parasail_cigar_decode_op(cigar->seq[first]);
    if (op == '=' || op == 'X') break;
    (op == 'I' ? query : ref) += static_cast<std::int32_t>(parasail_cigar_decode_len(cigar->seq[first]));
  }
  const std::int32_t query_begin = query, ref_begin = ref;
  for (int k = first; k < cigar->len; ++k) {
    const char op = parasail_cigar_decode_op(cigar->seq[k]);
    const auto length = static_cast<std::int32_t>(parasail_cigar_decode_len(cigar->seq[k]));
    if (op == '=' || op == 'X') {
      (op == '=' ? alignment.matches : alignment.mismatches) += length;
      query += length;
      ref += length;
    } else if (op == 'I') {
      alignment.gaps += length;
      query += length;
    } else if (op == 'D') {
      alignment.gaps += length;
      ref += length;
    }
  }
  alignment.left_begin = query_begin;
  alignment.left_end = query;
  // The right window was read backwards: its letters [ref_begin, ref) count
  // from its end.
  alignment.right_begin = right_length - ref;
  alignment.right_end = right_length - ref_begin;
  return alignment;
}

}  // namespace rovalta
