/*
 * Finds the best local pairing of two hairpin arms by turning it into a plain alignment: the right
 * window is reversed and complemented, so that letters which would pair become equal letters.
 * parasail aligns the two, and a walk over its cigar yields the counts and the ends, given as
 * half-open ranges in the caller's own windows. Each call overwrites the aligner's letter buffers,
 * so concurrent calls need an aligner each.
 */
#include "align/arm_alignment.h"

#include <parasail.h>

#include <algorithm>

#include "align/parasail_support.h"
#include "store/nucleotides.h"

namespace rovalta {

using parasail_support::aligned_letter;

namespace {

char complement_letter(char letter) {
  return aligned_letter(static_cast<char>(complement_code(static_cast<std::uint8_t>(letter))));
}

}  // namespace

ArmAligner::ArmAligner(const HairpinScoring& scoring)
    : scoring_(scoring), matrix_(parasail_support::new_matrix(scoring.match, scoring.mismatch)) {}

ArmAligner::~ArmAligner() { parasail_matrix_free(matrix_); }

ArmAlignment ArmAligner::align(std::string_view left, std::string_view right) {
  ArmAlignment alignment;
  if (left.empty() || right.empty()) return alignment;
  left_.resize(left.size());
  std::transform(left.begin(), left.end(), left_.begin(), aligned_letter);
  right_.resize(right.size());
  // Reading from rbegin puts the right arm's last letter opposite the left arm's first, as in a
  // folded stem.
  std::transform(right.rbegin(), right.rend(), right_.begin(), complement_letter);

  const int left_length = static_cast<int>(left_.size()), right_length = static_cast<int>(right_.size());
  // parasail's gap of k letters costs open + (k - 1) * extend: open = extend
  // makes each letter of a gap cost the same, as einverted's do.
  const parasail_support::Result result(parasail_sw_trace_striped_sat(
      left_.data(), left_length, right_.data(), right_length, scoring_.gap, scoring_.gap, matrix_));
  // A failed alignment or a score of zero gives the same untouched result as an empty arm.
  if (!result || parasail_result_get_score(result.get()) <= 0) return alignment;
  const parasail_support::Cigar cigar(
      parasail_result_get_cigar(result.get(), left_.data(), left_length, right_.data(), right_length, matrix_));
  if (!cigar) return alignment;

  alignment.score = parasail_result_get_score(result.get());
  std::int32_t query = 0, ref = 0;
  const int first = parasail_support::first_pairing(*cigar, query, ref);
  const std::int32_t query_begin = query, ref_begin = ref;
  // Cigar runs 5=, 1X, 2I, 4= give 9 matches, 1 mismatch and 2 gap letters, moving query by 12 and
  // ref by 10.
  for (int k = first; k < cigar->len; ++k) {
    const char op = parasail_cigar_decode_op(cigar->seq[k]);
    const auto length = static_cast<std::int32_t>(parasail_cigar_decode_len(cigar->seq[k]));
    if (parasail_support::pairs_letters(op)) {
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
  // With 10 letters on the right and ref running from 2 to 7, the range is [3, 8).
  alignment.right_end = right_length - ref_begin;
  return alignment;
}

}  // namespace rovalta
