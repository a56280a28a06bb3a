// The pieces that a minimum-length window is cut into for seeding: with a
// budget of K mismatches a hit has at least one of K + 1 pieces without one,
// and more generally one of P pieces with at most K / P.
#pragma once

#include <cstdint>

namespace rovalta {

// Where piece `piece` of `pieces` begins in a window of `length` letters;
// piece `pieces` begins at the window's end.
constexpr std::int32_t piece_start(std::int32_t length, std::int32_t piece, std::int32_t pieces) {
  // An exact search has one piece, and asks at every search index: no division then.
  if (pieces == 1) return piece == 0 ? 0 : length;
  return static_cast<std::int32_t>(std::int64_t{length} * piece / pieces);
}

// A cut of the window into pieces, each of which may hold some mismatches:
// `mismatches` of them in all, spread as evenly as they go, the first
// pieces taking one more. A hit has a piece within its share whenever the
// shares, each plus one, add up to more than its budget.
struct SeedPlan {
  std::int32_t pieces = 1;
  std::int32_t mismatches = 0;
  std::int32_t share(std::int32_t piece) const {
    const std::int32_t units = mismatches + pieces;
    return units / pieces - 1 + (piece < units % pieces ? 1 : 0);
  }
  bool covers(std::int32_t budget) const { return std::int64_t{mismatches} + pieces > budget; }
};

}  // namespace rovalta
