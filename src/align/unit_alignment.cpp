/*
 * Aligns a stretch of letters with a unit repeated end to end and turns the result into bounds,
 * phases, counts and votes. The local alignment is left wholly to parasail, while the prefix
 * alignment first picks its prefix with a banded score table of its own and has parasail trace
 * only that. The suffix alignment reverses both strings, runs the prefix one and turns its answer
 * back. Each route fills letters_ and repeat_ first and reads them again while tracing, so nothing
 * may change these buffers in between.
 */
#include "align/unit_alignment.h"

#include <parasail.h>

#include <algorithm>
#include <limits>

#include "align/parasail_support.h"
#include "store/nucleotides.h"

namespace rovalta {

using parasail_support::aligned_letter;

UnitAligner::UnitAligner(const TandemScoring& scoring)
    : scoring_(scoring), matrix_(parasail_support::new_matrix(scoring.match, scoring.mismatch)) {}

// The matrix belongs to this object alone; the deleted copy operations keep it from being freed
// twice.
UnitAligner::~UnitAligner() { parasail_matrix_free(matrix_); }

// The unit must not be empty, since its size is the divisor below; the callers return before this
// when it is. ACG over 7 columns gives ACGACGA.
void UnitAligner::prepare(std::string_view letters, std::string_view unit, std::size_t columns) {
  letters_.resize(letters.size());
  std::transform(letters.begin(), letters.end(), letters_.begin(), aligned_letter);
  repeat_.resize(columns);
  for (std::size_t i = 0; i < repeat_.size(); ++i) repeat_[i] = aligned_letter(unit[i % unit.size()]);
}

UnitAlignment UnitAligner::align(std::string_view letters, std::string_view unit) {
  UnitAlignment alignment;
  // Sized before the early returns, so that even an empty alignment has a column per letter of the
  // unit and consensus_of gives the unit back unchanged.
  alignment.votes.assign(unit.size(), {});

  if (letters.empty() || unit.empty()) return alignment;
  // The extra unit leaves room for a start at any phase: 10 letters with a unit of 4 get 14
  // columns, and a start at phase 3 still has 11 ahead of it.
  prepare(letters, unit, letters.size() + unit.size());
  const int query_length = static_cast<int>(letters_.size()), repeat_length = static_cast<int>(repeat_.size());
  // parasail's gap of k letters costs open + (k - 1) * extend: open = extend
  // makes each letter of an indel cost the same.
  const parasail_support::Result result(parasail_sw_trace_striped_sat(
      letters_.data(), query_length, repeat_.data(), repeat_length, scoring_.indel, scoring_.indel, matrix_));
  if (!result || parasail_result_get_score(result.get()) <= 0) return alignment;
  read_trace(result.get(), query_length, repeat_length, unit.size(), alignment);
  return alignment;
}

UnitAlignment UnitAligner::align_prefix(std::string_view letters, std::string_view unit, std::int32_t least,
                                        std::int32_t floor) {
  UnitAlignment alignment;
  alignment.votes.assign(unit.size(), {});

  const auto rows = static_cast<std::int32_t>(letters.size());
  if (unit.empty() || least < 1 || rows < least) return alignment;
  prepare(letters, unit, letters.size() + unit.size());
  // The table of the alignments that begin at both first letters, a row a
  // letter, within a band of the diagonal: the indels of a copy's letters
  // cost too much to stray far from it.
  const auto columns = static_cast<std::int32_t>(repeat_.size());
  // Row i covers columns i - 16 to i + 16, cut to the table: row 100 runs from 84 to 116. A path
  // that needs a net shift beyond that is not seen when the prefix is chosen.
  constexpr std::int32_t kBand = 16;
  // Half of the lowest value, so that taking a penalty from a cell outside the band cannot wrap
  // round to a large score.
  constexpr std::int32_t kOut = std::numeric_limits<std::int32_t>::min() / 2;
  previous_row_.assign(static_cast<std::size_t>(columns) + 1, kOut);
  row_.assign(static_cast<std::size_t>(columns) + 1, kOut);
  row_best_.assign(static_cast<std::size_t>(rows) + 1, kOut);
  // Row 0 has used no letters yet, so reaching column j means skipping j letters of the repeat: 0,
  // -7, -14 and so on at an indel cost of 7.
  for (std::int32_t j = 0; j <= std::min(columns, kBand); ++j) previous_row_[static_cast<std::size_t>(j)] = -scoring_.indel * j;
  std::int32_t last_row = rows;
  for (std::int32_t i = 1; i <= rows; ++i) {
    const char letter = letters_[static_cast<std::size_t>(i - 1)];
    const std::int32_t low = std::max(0, i - kBand), high = std::min(columns, i + kBand);
    // The cell left of the band is out of it: nothing comes from there.
    row_[static_cast<std::size_t>(std::max(0, low - 1))] = low == 0 ? -scoring_.indel * i : kOut;
    std::int32_t best = low == 0 ? row_[0] : kOut;
    for (std::int32_t j = std::max(1, low); j <= high; ++j) {
      const auto at = static_cast<std::size_t>(j);
      // An N counts as a mismatch even against an N in the unit.
      const bool meets = letter != 'N' && letter == repeat_[at - 1];
      const std::int32_t cell = std::max({previous_row_[at - 1] + (meets ? scoring_.match : -scoring_.mismatch),
                                          previous_row_[at] - scoring_.indel, row_[at - 1] - scoring_.indel});
      row_[at] = cell;
      best = std::max(best, cell);
    }
    // The next row's band reaches one column further and reads this cell from above.
    if (high < columns) row_[static_cast<std::size_t>(high) + 1] = kOut;
    row_best_[static_cast<std::size_t>(i)] = best;
    std::swap(previous_row_, row_);
    // No later row can reach the floor: every letter left matching gains too little.
    if (best + scoring_.match * (rows - i) < floor) {
      // Earlier rows may already have reached the floor, so the rows done so far are still
      // searched. With a best of -100, 20 letters left and a match of 2, the most to come is -60,
      // under a floor of 50.
      last_row = i;
      break;
    }
  }
  if (last_row < least) return alignment;
  // A row's index is the length of its prefix, so starting at `least` leaves the shorter prefixes
  // out however well they score.
  const auto rows_from_least = row_best_.begin() + least, rows_end = row_best_.begin() + last_row + 1;
  const std::int32_t best = *std::max_element(rows_from_least, rows_end);
  if (best < floor || best <= 0) return alignment;
  // Walking down from the last row gives a tie to the longest prefix: bests of 10, 24, 17, 24
  // choose the fourth. The walk ends at `least` or above, because `best` came from these rows.
  std::int32_t chosen = last_row;
  while (row_best_[static_cast<std::size_t>(chosen)] < best) --chosen;
  // parasail traces the chosen prefix: the whole of it aligned, the repeat's end free.
  const int repeat_length = chosen + static_cast<int>(unit.size());
  // This pass has no band, and the score returned is the one it finds, not the table's.
  const parasail_support::Result result(parasail_sg_de_trace_striped_sat(
      letters_.data(), chosen, repeat_.data(), repeat_length, scoring_.indel, scoring_.indel, matrix_));
  if (!result) return alignment;
  read_trace(result.get(), chosen, repeat_length, unit.size(), alignment);
  return alignment;
}

UnitAlignment UnitAligner::align_suffix(std::string_view letters, std::string_view unit, std::int32_t least,
                                        std::int32_t floor) {
  if (unit.empty()) return {};
  reversed_letters_.assign(letters.rbegin(), letters.rend());
  reversed_unit_.assign(unit.rbegin(), unit.rend());
  UnitAlignment alignment = align_prefix(reversed_letters_, reversed_unit_, least, floor);
  const auto size = static_cast<std::int32_t>(letters.size()), period = static_cast<std::int32_t>(unit.size());
  // Positions count from the other end: with 20 letters, [0, 12) of the reversed ones is [8, 20)
  // here. An empty alignment comes out with both bounds at the size, not at 0, so the score is
  // what tells it apart.
  const std::int32_t begin = size - alignment.end, end = size - alignment.begin;
  alignment.begin = begin;
  alignment.end = end;
  // The reversed unit's letter k is the unit's letter period - 1 - k.
  std::reverse(alignment.votes.begin(), alignment.votes.end());
  // The two phases swap roles, and a local holds the new one until the old has been used. With a
  // period of 5, a reversed alignment of 12 letters without indels has phase 0 and end phase 2,
  // which become end phase 0 and phase 3. The remainder turns a full period into 0.
  const std::int32_t phase = (period - alignment.end_phase) % period;
  alignment.end_phase = (period - alignment.phase) % period;
  alignment.phase = phase;
  return alignment;
}

void UnitAligner::read_trace(parasail_result_t* result, int query_length, int repeat_length, std::size_t period,
                             UnitAlignment& alignment) const {
  const parasail_support::Cigar cigar(
      parasail_result_get_cigar(result, letters_.data(), query_length, repeat_.data(), repeat_length, matrix_));
  // Nothing has been written yet, so a failed trace leaves the caller's empty alignment with its
  // score of 0.
  if (!cigar) return;

  alignment.score = parasail_result_get_score(result);
  std::int32_t query = 0, ref = 0;
  const int first = parasail_support::first_pairing(*cigar, query, ref);
  // Nor, in an alignment whose repeat runs to its end, the indels after the
  // last pairing.
  int last = cigar->len - 1;
  while (last > first && !parasail_support::pairs_letters(parasail_cigar_decode_op(cigar->seq[last]))) --last;
  alignment.begin = query;
  alignment.phase = static_cast<std::int32_t>(static_cast<std::size_t>(ref) % period);
  // Pairings move both cursors, an insertion only the letters and a deletion only the repeat. From
  // 0 and 0, five matches, one deletion and four matches end at letter 9 and repeat letter 10,
  // which is end phase 1 for a unit of 3.
  for (int k = first; k <= last && k < cigar->len; ++k) {
    const char op = parasail_cigar_decode_op(cigar->seq[k]);
    const auto length = static_cast<std::int32_t>(parasail_cigar_decode_len(cigar->seq[k]));
    switch (op) {
      case '=':
      case 'X':
        for (std::int32_t i = 0; i < length; ++i) {
          // The vote goes to the letter found, not the unit's, so mismatches can outvote the unit.
          // Copies share columns by the remainder: repeat letter 7 of a unit of 3 votes in column
          // 1. A letter without a code casts no vote.
          const int code = nucleotide_code(static_cast<std::uint8_t>(letters_[static_cast<std::size_t>(query + i)]));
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
  alignment.end_phase = static_cast<std::int32_t>(static_cast<std::size_t>(ref) % period);
}

// A tie goes to the first letter in the order of the votes, even over the unit's own: equal votes
// for A and G give A where the unit has G.
std::string consensus_of(const UnitAlignment& alignment, std::string_view unit) {
  std::string consensus(unit);
  for (std::size_t column = 0; column < consensus.size() && column < alignment.votes.size(); ++column) {
    const auto& votes = alignment.votes[column];
    const auto best = std::max_element(votes.begin(), votes.end());
    if (*best > 0) consensus[column] = parasail_support::kAlphabet[best - votes.begin()];
  }
  return consensus;
}

// Periods are tried upwards, so the first that fits is the shortest. The result is a view into the
// argument's letters and must not outlive them.
std::string_view primitive_unit(std::string_view unit) {
  const std::size_t length = unit.size();
  for (std::size_t period = 1; period < length; ++period) {
    // A shift can match without whole copies: ACACA equals itself moved by 2, yet 2 does not
    // divide 5.
    if (length % period != 0) continue;
    if (unit.substr(period) == unit.substr(0, length - period)) return unit.substr(0, period);
  }
  return unit;
}

}  // namespace rovalta
