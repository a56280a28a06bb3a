#include "ui/window_placement.h"

#include <QEvent>
#include <QMargins>
#include <QScreen>
#include <QWidget>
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

// The frame between a window's client area and its frame geometry.
QMargins frame_margins(const QWidget& window) {
  const QRect frame = window.frameGeometry(), client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

// The name of the placement among its window's children: a window has one.
const QString kPlacementName = QStringLiteral("FirstShowPlacement");

// Places its window before it is first shown, and again when the window
// manager has framed it.
class FramedPlacement : public QObject {
 public:
  FramedPlacement(QWidget& window, const QWidget& main, Placement placement)
      : QObject(&window),
        window_(window),
        placement_(placement),
        // A window not yet shown takes its size hint at its first show.
        wanted_(window.testAttribute(Qt::WA_Resized) ? window.size() : window.sizeHint()),
        screen_(main.screen()->availableGeometry()),
        main_frame_(main.frameGeometry()) {
    setObjectName(kPlacementName);
    place(frame_margins(main));
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Framed, the window has moved by its frame's top-left corner; a frame
    // other than main's (a resize handle, say) may need another place.
    if (watched == &window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        window_.frameGeometry() != window_.geometry()) {
      window_.removeEventFilter(this);
      place(frame_margins(window_));
    }
    return false;
  }

 private:
  // Moves and sizes the window for a frame of `margins` around it.
  void place(const QMargins& margins) {
    const QSize least = window_.minimumSize().expandedTo(window_.minimumSizeHint());
    const QRect frame =
        place_window(screen_, main_frame_, wanted_.grownBy(margins), placement_, least.grownBy(margins));
    const QSize client = frame.size().shrunkBy(margins);
    if (client != window_.size()) window_.resize(client);
    // move() places the frame's corner.
    if (frame.topLeft() != window_.pos()) window_.move(frame.topLeft());
  }

  QWidget& window_;
  const Placement placement_;
  const QSize wanted_;  // the client size the window asks for
  const QRect screen_;
  const QRect main_frame_;
};

}  // namespace

QRect place_window(const QRect& screen, const QRect& main, QSize frame, Placement placement, QSize least) {
  const QSize size(std::max(std::min(frame.width(), screen.width()), least.width()),
                   std::max(std::min(frame.height(), screen.height()), least.height()));
  if (placement == Placement::over) {
    const QPoint centred = main.center() - QPoint(size.width() / 2, size.height() / 2);
    return QRect(kept_on(screen, centred, size), size);
  }
  return QRect(place_beside(screen, main, size), size);
}

void place_before_first_show(QWidget& window, const QWidget& main, Placement placement) {
  if (!window.findChild<QObject*>(kPlacementName, Qt::FindDirectChildrenOnly))
    new FramedPlacement(window, main, placement);
}

}  // namespace rovalta::ui
