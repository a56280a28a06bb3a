// Hairpins as EMBOSS einverted finds its inverted repeats: two arms, each
// the reverse complement of the other give or take substitutions and gaps,
// scored by their alignment (ArmAligner), with a spacer of bounded length
// between them.
//
// Seeds are k-letter words whose reverse complement follows within reach;
// each pair of them proposes the centre of a stem, and the two windows
// either side of that centre are aligned, widened while the arms run to a
// window's edge. Of the hairpins whose arms both overlap, the best-scoring
// one stays.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "align/arm_alignment.h"
#include "io/status.h"

namespace rovalta {

struct GappedHairpinSettings {
  HairpinScoring scoring;
  std::int32_t min_score = 50;
  std::int32_t min_spacer = 0, max_spacer = 100;
  std::int32_t max_length = 2000;  // from the left arm's start to the right arm's end, as einverted's -maxrepeat

  // An error for values the finder cannot work with.
  Status check() const;
};

struct GappedHairpin {
  std::int64_t left_start = 0, left_end = 0, right_start = 0, right_end = 0;  // within the record, end exclusive
  std::int32_t score = 0;
  std::int32_t matches = 0, mismatches = 0, gaps = 0;

  std::int64_t spacer() const { return right_start - left_end; }
};

// The hairpins of each record (its letters as the store holds them: only
// capital A, C, G, T pair), sorted by the left arm's start, on up to
// `workers` threads. No hairpin spans two records.
std::vector<std::vector<GappedHairpin>> find_gapped_hairpins(const std::vector<std::string_view>& records,
                                                            const GappedHairpinSettings& settings, int workers);

}  // namespace rovalta
