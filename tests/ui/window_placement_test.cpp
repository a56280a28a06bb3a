// Where the results window opens: beside the main window where the screen
// has room, else where it covers the least of it, always on the screen; and
// never so narrow that its buttons are cut off.
#include <QPlainTextEdit>
#include <QScreen>
#include <algorithm>
#include <cstdint>

#include "ui/window_placement.h"
#include "windows_fixture.h"

using namespace rovalta::ui;
using namespace rovalta::ui::testing;

namespace {

// The frames the window manager (openbox) gives the two windows around their
// client areas, 620 × 592 and 668 × 212: a title bar of 20 px, borders of 1.
const QSize kMainFrame(622, 613);
const QSize kResultsFrame(670, 237);

// The main window where the window manager opens it: in the screen's middle.
QRect centred(const QRect& screen) {
  return QRect(screen.left() + (screen.width() - kMainFrame.width()) / 2,
               screen.top() + (screen.height() - kMainFrame.height()) / 2, kMainFrame.width(), kMainFrame.height());
}

std::int64_t covered(const QRect& a, const QRect& b) {
  const QRect both = a.intersected(b);
  return both.isEmpty() ? 0 : std::int64_t{both.width()} * both.height();
}

// The least of main that a frame anywhere on the screen covers.
std::int64_t least_covered(const QRect& screen, const QRect& main, QSize frame) {
  std::int64_t least = covered(QRect(screen.topLeft(), frame), main);
  for (int y = screen.top(); y + frame.height() <= screen.top() + screen.height(); ++y)
    for (int x = screen.left(); x + frame.width() <= screen.left() + screen.width(); ++x)
      least = std::min(least, covered(QRect(QPoint(x, y), frame), main));
  return least;
}

}  // namespace

class WindowPlacementTest : public QObject {
  Q_OBJECT

 private slots:
  void placesBesideOrCoversTheLeast_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QPoint>("expected");
    for (const QSize size : {QSize(1366, 768), QSize(1600, 1000), QSize(1920, 1080), QSize(2560, 1440)}) {
      const QRect screen(QPoint(0, 0), size);
      // Only the widest screen has room beside; the others get the corner
      // below right, as far off main as the screen allows.
      const QRect main = centred(screen);
      const QPoint expected = size.width() >= 2560
                                  ? QPoint(main.left() + main.width() + kWindowGap, main.top())
                                  : QPoint(size.width() - kResultsFrame.width(), size.height() - kResultsFrame.height());
      QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())))
          << screen << main << expected;
    }
    const QRect small(0, 0, 1366, 768);
    QTest::newRow("1366x768, main at the top left") << small << QRect(QPoint(0, 0), kMainFrame) << QPoint(630, 0);
    QTest::newRow("1366x768, main at the top right")
        << small << QRect(QPoint(1366 - 622, 0), kMainFrame) << QPoint(1366 - 622 - 8 - 670, 0);
    // A panel at the top of the screen, main below it.
    QTest::newRow("1920x1080 below a panel of 30 px") << QRect(0, 30, 1920, 1050) << QRect(QPoint(0, 30), kMainFrame)
                                                     << QPoint(630, 30);
  }

  void placesBesideOrCoversTheLeast() {
    QFETCH(QRect, screen);
    QFETCH(QRect, main);
    QFETCH(QPoint, expected);
    const QPoint at = place_beside(screen, main, kResultsFrame);
    QCOMPARE(at, expected);
    QVERIFY(screen.contains(QRect(at, kResultsFrame)));
    QCOMPARE(covered(QRect(at, kResultsFrame), main), least_covered(screen, main, kResultsFrame));
  }

  // A frame wider or taller than the screen keeps its title bar on it.
  void biggerThanTheScreenKeepsItsCorner() {
    const QRect screen(0, 0, 640, 200);
    QCOMPARE(place_beside(screen, QRect(100, 20, 300, 150), kResultsFrame), QPoint(0, 0));
  }

  // Made as narrow as it goes, the window still shows its three buttons.
  void narrowestResultsWindowShowsItsButtons() {
    Windows windows;
    windows.results.resize(1, 212);
    windows.results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.results));
    const QRect inside = windows.results.rect();
    for (const char* name : {"Button1", "Button2", "Button3"}) {
      const QWidget* button = control(windows.results, name);
      QVERIFY2(inside.contains(QRect(button->mapTo(&windows.results, QPoint(0, 0)), button->size())), name);
    }
  }

  // Shown beside the main window, the results window lies on the screen.
  void resultsWindowOpensOnTheScreen() {
    Windows windows;
    windows.main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.main));
    windows.results.show_beside(windows.main);
    QVERIFY(QTest::qWaitForWindowExposed(&windows.results));
    QVERIFY(windows.main.screen()->availableGeometry().contains(windows.results.frameGeometry()));
  }
};

ROVALTA_WINDOW_TEST_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
