#include "align/unit_alignment.h"

#include <parasail.h>

#include <algorithm>
#include <memory>

namespace rovalta {

namespace {

constexpr char kAlphabet[] = "ACGTN";

// The aligner's own letters: A, C, G, T as they are, every other byte an N,
// which the matrix makes meet nothing, not even itself.
char aligned_letter(char letter) {
  switch (letter) {
    case 'A': case 'C': case 'G': case 'T': return letter;
    default: return 'N';
  }
}

int letter_code(char letter) {
  switch (letter) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'T': return 3;
    default: return -1;
  }
}

struct ResultFree {
  void operator()(parasail_result_t* result) const { parasail_result_free(result); }
};
struct CigarFree {
  void operator()(parasail_cigar_t* cigar) const { parasail_cigar_free(cigar); }
};

}  // namespace

UnitAligner::UnitAligner(const TandemScoring& scoring) : scoring_(scoring) {
  matrix_ = parasail_matrix_create(kAlphabet, scoring.match, -scoring.mismatch);
  for (int other = 0; other < 5; ++other) {
    parasail_matrix_set_value(matrix_, 4, other, -scoring.mismatch);
    parasail_matrix_set_value(matrix_, other, 4, -scoring.mismatch);
  }
}

UnitAligner::~UnitAligner() { parasail_matrix_free(matrix_); }

UnitAlignment UnitAligner::align(std::string_view letters, std::string_view unit) {
  UnitAlignment alignment;
  alignment.votes.assign(unit.size(), {});

  if (letters.empty() || unit.empty()) return alignment;
  letters_.resize(letters.size());
  std::transform(letters.begin(), letters.end(), letters_.begin(), aligned_letter);
  const std::size_t period = unit.size();
  repeat_.resize(letters.size() + period);
  for (std::size_t i = 0; i < repeat_.size(); ++i) repeat_[i] = aligned_letter(unit[i % period]);

  const int query_length = static_cast<int>(letters_.size()), repeat_length = static_cast<int>(repeat_.size());
  // parasail's gap of k letters costs open + (k - 1) * extend: open = extend
  // makes each letter of an indel cost the same.
  const std::unique_ptr<parasail_result_t, ResultFree> result(parasail_sw_trace_striped_sat(
      letters_.data(), query_length, repeat_.data(), repeat_length, scoring_.indel, scoring_.indel, matrix_));
  if (!result || parasail_result_get_score(result.get()) <= 0) return alignment;
  const std::unique_ptr<parasail_cigar_t, CigarFree> cigar(
      parasail_result_get_cigar(result.get(), letters_.data(), query_length, repeat_.data(), repeat_length, matrix_));
  if (!cigar) return alignment;

  alignment.score = parasail_result_get_score(result.get());
  std::int32_t query = cigar->beg_query, ref = cigar->beg_ref;
  // The trace may walk from the local alignment's start to the matrix's
  // edge: indels before the first aligned letter are no part of it.
  int first = 0;
  for (; first < cigar->len; ++first) {
    const char op = parasail_cigar_decode_op(cigar->seq[first]);
    if (op == '=' || op == 'X') break;
    (op == 'I' ? query : ref) += static_cast<std::int32_t>(parasail_cigar_decode_len(cigar->seq[first]));
  }
  alignment.begin = query;
  alignment.phase = static_cast<std::int32_t>(static_cast<std::size_t>(ref) % period);
  for (int k = first; k < cigar->len; ++k) {
    const char op = parasail_cigar_decode_op(cigar->seq[k]);
    const auto length = static_cast<std::int32_t>(parasail_cigar_decode_len(cigar->seq[k]));
    switch (op) {
      case '=':
      case 'X':
        for (std::int32_t i = 0; i < length; ++i) {
          const int code = letter_code(letters_[static_cast<std::size_t>(query + i)]);
          if (code >= 0) ++alignment.votes[static_cast<std::size_t>(ref + i) % period][static_cast<std::size_t>(code)];
        }
        (op == '=' ? alignment.matches : alignment.mismatches) += length;
        query += length;
        ref += length;
        break;
      case 'I':
        alignment.insertions += length;
        query += length;
        break;
      case 'D':
        alignment.deletions += length;
        ref += length;
        break;
      default:
        break;
    }
  }
  alignment.end = query;
  return alignment;
}

std::string consensus_of(const UnitAlignment& alignment, std::string_view unit) {
  std::string consensus(unit);
  for (std::size_t column = 0; column < consensus.size() && column < alignment.votes.size(); ++column) {
    const auto& votes = alignment.votes[column];
    const auto best = std::max_element(votes.begin(), votes.end());
    if (*best > 0) consensus[column] = kAlphabet[best - votes.begin()];
  }
  return consensus;
}

std::string_view primitive_unit(std::string_view unit) {
  const std::size_t length = unit.size();
  for (std::size_t period = 1; period < length; ++period) {
    if (length % period != 0) continue;
    if (unit.substr(period) == unit.substr(0, length - period)) return unit.substr(0, period);
  }
  return unit;
}

}  // namespace rovalta
