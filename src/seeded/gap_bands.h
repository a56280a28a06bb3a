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

// The gap of a self hit: the letters from the end of the first copy to the
// start of the second (start - search index - length), negative where the
// copies overlap. For an inverted reading it is the spacer between the two
// arms: arms that run into each other pair up to their centre, which leaves
// a spacer of 0 or 1.
inline std::int64_t copy_gap(const SelfComparison& options, std::int32_t start, std::int32_t length,
                             std::int32_t end) {
  const std::int64_t between = std::int64_t{start} - options.search_index - length;
  return options.inverted && between < 0 ? (std::int64_t{end} - options.search_index) % 2 : between;
}

// Whether a hit of `options` has a gap of at least `least` and at most
// `most` letters, where they are given. An inverted hit also needs its
// second copy to end after the first one begins, so that each pair of arms
// is reported once, from its left arm.
inline bool within_gap(const SelfComparison& options, std::optional<std::int32_t> least,
                       std::optional<std::int32_t> most, std::int32_t start, std::int32_t length, std::int32_t end) {
  if (options.inverted && end <= options.search_index) return false;
  const std::int64_t between = copy_gap(options, start, length, end);
  return (!least || between >= *least) && (!most || between <= *most);
}

// find_self_hits with only the hits within the gaps `least` to `most`, in
// the same order; the same hits as filtering all of find_self_hits's, at the
// cost of the band of starts near the first copy (and the index's lookups
// for long copies) when `most` is given.
void find_self_hits_within(const SequenceView& sequence, const SuffixIndex* index, const SelfComparison& options,
                           std::optional<std::int32_t> least, std::optional<std::int32_t> most, HitSink sink);

}  // namespace rovalta
