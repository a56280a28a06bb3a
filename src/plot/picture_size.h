// The sizes a saved dot plot takes, in pixels: the command line's
// --dotplot-size and the window's save share them.
#pragma once

namespace rovalta::plot {

inline constexpr int kPictureSide = 1200;  // the default width and height
inline constexpr int kLeastPictureSide = 16;
inline constexpr int kMostPictureSide = 16384;

}  // namespace rovalta::plot
