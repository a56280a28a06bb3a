// The alignment of a hairpin's two arms: the letters left of a point
// against the reverse complement of the letters right of it, scored as
// EMBOSS einverted scores its inverted repeats (a pair that complements
// gains, a mismatch and each letter of a gap cost), local: the best-scoring
// pair of arms, wherever they lie in the two windows. parasail's striped
// Smith-Waterman does the work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

typedef struct parasail_matrix parasail_matrix_t;

namespace rovalta {

struct HairpinScoring {
  int match = 3, mismatch = 4, gap = 12;  // einverted's defaults
};

struct ArmAlignment {
  // [left_begin, left_end) of the left window, [right_begin, right_end) of
  // the right one, in the windows' own order.
  std::int32_t left_begin = 0, left_end = 0, right_begin = 0, right_end = 0;
  std::int32_t score = 0;
  std::int32_t matches = 0, mismatches = 0, gaps = 0;  // gaps: letters of either arm facing none
};

// One aligner per thread: it keeps the substitution matrix and its buffers.
class ArmAligner {
 public:
  explicit ArmAligner(const HairpinScoring& scoring);
  ~ArmAligner();
  ArmAligner(const ArmAligner&) = delete;
  ArmAligner& operator=(const ArmAligner&) = delete;

  // The best pair of arms, one in `left`, one in `right` (any bytes; only
  // capital A, C, G, T pair, A with T and C with G); score 0 when nothing
  // scores.
  ArmAlignment align(std::string_view left, std::string_view right);

 private:
  HairpinScoring scoring_;
  parasail_matrix_t* matrix_ = nullptr;
  std::string left_, right_;  // the left window and the right one reverse-complemented
};

}  // namespace rovalta
