// The alignment of a stretch of letters with its unit repeated end to end,
// scored as Tandem Repeats Finder scores its arrays (a match gains, a
// mismatch and each letter of an indel cost), local: the best-scoring piece
// of the stretch against any phase of the unit. parasail's striped
// Smith-Waterman does the work.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

typedef struct parasail_matrix parasail_matrix_t;
typedef struct parasail_result parasail_result_t;

namespace rovalta {

struct TandemScoring {
  int match = 2, mismatch = 7, indel = 7;  // the peer's default weights
};

struct UnitAlignment {
  std::int32_t begin = 0, end = 0;  // the letters aligned: [begin, end) of the stretch
  std::int32_t phase = 0;           // the unit's letter that `begin` meets
  std::int32_t end_phase = 0;       // the unit's letter after the last one aligned
  std::int32_t score = 0;
  std::int32_t matches = 0, mismatches = 0, insertions = 0, deletions = 0;
  // Per letter of the unit, how often each of A, C, G, T met it: the
  // consensus, one vote a letter aligned (insertions vote for nothing).
  std::vector<std::array<std::int32_t, 4>> votes;

  std::int32_t columns() const { return matches + mismatches + insertions + deletions; }
};

// One aligner per thread: it keeps the substitution matrix and its buffers.
class UnitAligner {
 public:
  explicit UnitAligner(const TandemScoring& scoring);
  ~UnitAligner();
  UnitAligner(const UnitAligner&) = delete;
  UnitAligner& operator=(const UnitAligner&) = delete;

  // Aligns `letters` (any bytes; only capital A, C, G, T meet a letter) with
  // `unit` repeated, over at most `letters.size() + unit.size()` letters of
  // the repeat. An empty alignment (score 0) when nothing scores.
  UnitAlignment align(std::string_view letters, std::string_view unit);

  // Aligns a prefix of `letters` of at least `least` letters, whole, with
  // `unit` repeated from its first letter, the end of the repeat free: of
  // those prefixes, the one that scores best, the longest on a tie. Empty
  // when `letters` is shorter than `least` or the best scores under `floor`.
  UnitAlignment align_prefix(std::string_view letters, std::string_view unit, std::int32_t least, std::int32_t floor);
  // The same for a suffix of `letters`, the repeat ending at the unit's
  // last letter.
  UnitAlignment align_suffix(std::string_view letters, std::string_view unit, std::int32_t least, std::int32_t floor);

 private:
  // Fills letters_ and repeat_ (the unit repeated over `columns` letters)
  // with the aligner's own letters.
  void prepare(std::string_view letters, std::string_view unit, std::size_t columns);
  // The counts and votes of a traced alignment of letters_ with repeat_.
  void read_trace(parasail_result_t* result, int query_length, int repeat_length, std::size_t period,
                  UnitAlignment& alignment) const;

  TandemScoring scoring_;
  parasail_matrix_t* matrix_ = nullptr;
  std::string letters_, repeat_;
  std::vector<std::int32_t> previous_row_, row_;  // align_prefix's table, a row at a time
  std::vector<std::int32_t> row_best_;            // and the best of each row
  std::string reversed_letters_, reversed_unit_;
};

// The letter that wins each of the unit's votes, its own letter where none
// was cast. The unit keeps its length: the seeds' commonest distance is the
// period (letting most copies' indels change it matched TRF's less often).
std::string consensus_of(const UnitAlignment& alignment, std::string_view unit);

// The shortest unit that, repeated, gives `unit` (GGCGGAGGCGGA: GGCGGA).
std::string_view primitive_unit(std::string_view unit);

}  // namespace rovalta
