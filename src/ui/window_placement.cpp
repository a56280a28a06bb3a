#include "ui/window_placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace rovalta::ui {

namespace {

// `at` moved as little as needed for a frame of `frame` to lie on `screen`.
QPoint kept_on(const QRect& screen, QPoint at, QSize frame) {
  const auto clamp = [](int value, int least, int most) { return std::max(least, std::min(value, most)); };
  return {clamp(at.x(), screen.left(), screen.left() + screen.width() - frame.width()),
          clamp(at.y(), screen.top(), screen.top() + screen.height() - frame.height())};
}

std::int64_t covered(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : std::int64_t{both.width()} * both.height();
}

}  // namespace

QPoint place_beside(const QRect& screen, const QRect& main, QSize frame) {
  const int right = main.left() + main.width() + kWindowGap;
  const int left = main.left() - kWindowGap - frame.width();
  const int below = main.top() + main.height() + kWindowGap;
  const int above = main.top() - kWindowGap - frame.height();
  const int screen_right = screen.left() + screen.width() - frame.width();
  const int screen_bottom = screen.top() + screen.height() - frame.height();
  // Beside, in the order of preference; then every mix of the edges the
  // covered area can be least at (it is a product of a width and a height,
  // each least at an edge of main or of the screen).
  std::vector<QPoint> candidates = {{right, main.top()}, {left, main.top()}, {main.left(), below}, {main.left(), above}};
  for (const int y : {main.top(), below, above, screen.top(), screen_bottom})
    for (const int x : {right, left, main.left(), screen.left(), screen_right}) candidates.emplace_back(x, y);
  QPoint best;
  std::int64_t least = std::numeric_limits<std::int64_t>::max();
  for (const QPoint& candidate : candidates) {
    const QPoint at = kept_on(screen, candidate, frame);
    const std::int64_t area = covered(QRect(at, frame), main);
    if (area < least) {
      least = area;
      best = at;
    }
  }
  return best;
}

}  // namespace rovalta::ui
