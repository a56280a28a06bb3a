// Where a window opens near another one on a screen: the geometry, tested
// without a window manager, and the step that applies it to a window when
// it is first shown and again once the window manager has framed it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace rovalta::ui {

// The gap left between the two windows' frames.
inline constexpr int kWindowGap = 8;

enum class Placement {
  beside,  // a window of its own, kept off main where the screen has room
  over,    // a dialog, centred on main
};

// The frame (title bar and borders included) of a window whose frame would
// be `frame` big, placed on the available `screen` near the window whose
// frame is `main`. Beside: to its right, left, below or above, in that
// order, where it fits without covering it; otherwise where it covers the
// least of it, the earlier of equal places. Over: centred on it. The frame
// stays on the screen, shrunk to it where it is larger; one that cannot
// shrink below `least` keeps its top-left corner, with the title bar, on it.
QRect place_window(const QRect& screen, const QRect& main, QSize frame, Placement placement = Placement::beside,
                   QSize least = QSize(0, 0));

// Places `window` with place_window on main's screen near `main`, before
// its first show: until the window manager has framed it, its frame is
// taken to be as wide as main's, and the place is worked out again with its
// own frame once it has one. Once placed, a window stays where the user
// leaves it: later calls do nothing.
void place_before_first_show(QWidget& window, const QWidget& main, Placement placement = Placement::beside);

}  // namespace rovalta::ui
