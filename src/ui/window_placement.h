// Where a window opens beside another one on a screen: geometry only, so
// that it is tested without a window manager.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace rovalta::ui {

// The gap left between the two windows' frames.
inline constexpr int kWindowGap = 8;

// The top-left corner of a window whose frame (title bar and borders
// included) is `frame` big, placed on the available `screen` near the window
// whose frame is `main`: to its right, left, below or above, in that order,
// where it fits without covering it; otherwise where it covers the least of
// it, the earlier of equal places. The frame stays on the screen; one bigger than
// the screen keeps its top-left corner, with the title bar, on it.
QPoint place_beside(const QRect& screen, const QRect& main, QSize frame);

}  // namespace rovalta::ui
