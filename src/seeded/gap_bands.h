// A self comparison that keeps only the hits whose copies lie a bounded
// distance apart, and looks only where such hits can be: the starts near
// the first copy, and farther starts only for as long a copy as it takes to
// bring its end within the bound.
#pragma once

#include <cstdint>
#include <optional>

#include "index/suffix_index.h"
#include "kernels/kernels.h"

namespace rovalta {

// Bounds on the gap of a self hit: the letters from the end of the first
// copy to the start of the second (F2 - F1 - F3), negative where the copies
// overlap. For an inverted reading it is the spacer between the two arms:
// arms that run into each other pair up to their centre, which leaves a
// spacer of 0 or 1; and a hit also needs its second copy to end after the
// first one begins, so that each pair of arms is reported once, from its
// left arm.
struct GapBounds {
  std::optional<std::int32_t> least, most;
  bool any() const { return least.has_value() || most.has_value(); }
};

inline std::int64_t copy_gap(const SelfComparison& options, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
  const std::int64_t between = std::int64_t{f2} - options.search_index - f3;
  return options.inverted && between < 0 ? (std::int64_t{f4} - options.search_index) % 2 : between;
}

// Whether a hit of `options` is within `gap`.
inline bool within_gap(const SelfComparison& options, const GapBounds& gap, std::int32_t f2, std::int32_t f3,
                       std::int32_t f4) {
  if (options.inverted && f4 <= options.search_index) return false;
  const std::int64_t between = copy_gap(options, f2, f3, f4);
  return (!gap.least || between >= *gap.least) && (!gap.most || between <= *gap.most);
}

// find_self_hits with only the hits within `gap`, in the same order; the
// same hits as filtering all of find_self_hits's, at the cost of the band
// of starts near the first copy (and the index's lookups for long copies)
// when the gap has an upper bound.
void find_self_hits_within(const SequenceView& sequence, const SuffixIndex* index, const SelfComparison& options,
                           const GapBounds& gap, HitSink sink);

}  // namespace rovalta
