// The pieces that a minimum-length window is cut into for seeding: with a
// budget of K mismatches a hit has at least one of K + 1 pieces without one.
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

}  // namespace rovalta
