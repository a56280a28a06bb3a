// Where the windows open: beside the main window where the screen has room,
// else where it covers the least of it, a dialog centred on it; always on
// the screen, shrunk to it where larger; and the results window never so
// narrow that its buttons are cut off.
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <algorithm>
#include <cstdint>

#include "ui/coverage_window.h"
#include "ui/dot_plot_window.h"
#include "ui/families_window.h"
#include "ui/gap_dialog.h"
#include "ui/picture_size_dialog.h"
#include "ui/window_placement.h"
#include "windows_fixture.h"

using namespace rovalta::ui;
using namespace rovalta::ui::testing;

namespace {

// The frames the window manager (openbox) gives the windows around their
// client areas: a title bar of 20 px, borders of 1, and below a window that
// can be resized a handle of 4 more. The main window's is 620 × 592.
const QSize kMainFrame(622, 613);
const QSize kResultsFrame(670, 237);  // 668 × 212

struct Framed {
  const char* name;
  QSize frame;
  Placement placement;
};
const Framed kFramedWindows[] = {
    {"results", kResultsFrame, Placement::beside},
    {"dot plot", {902, 785}, Placement::beside},  // 900 × 760
    {"families", {622, 445}, Placement::beside},  // 620 × 420
    {"coverage", {762, 245}, Placement::beside},  // 760 × 220
    {"gap dialog", {364, 174}, Placement::over},  // 362 × 149
    {"picture size dialog", {190, 129}, Placement::over},  // 188 × 104
};
const QSize kScreens[] = {{1366, 768}, {1440, 900}, {1600, 1000}, {1920, 1080}, {2560, 1440}};

// The main window where the window manager opens it: in the screen's middle.
QRect centred(const QRect& screen) {
  return QRect(screen.left() + (screen.width() - kMainFrame.width()) / 2,
               screen.top() + (screen.height() - kMainFrame.height()) / 2, kMainFrame.width(), kMainFrame.height());
}

// Whether `window` was shown and, under a window manager, framed and left
// where it is: its place is then the one the user sees.
bool settled(const QWidget& window) {
  if (!QTest::qWaitForWindowExposed(const_cast<QWidget*>(&window))) return false;
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return true;
  if (!QTest::qWaitFor([&window] { return window.frameGeometry() != window.geometry(); }, 5000)) return false;
  QRect last = window.frameGeometry();
  for (int still = 0; still < 5;) {
    QTest::qWait(50);
    still = window.frameGeometry() == last ? still + 1 : 0;
    last = window.frameGeometry();
  }
  return true;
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
    const QRect placed = place_window(screen, main, kResultsFrame);
    QCOMPARE(placed.size(), kResultsFrame);
    const QPoint at = placed.topLeft();
    QCOMPARE(at, expected);
    QVERIFY(screen.contains(QRect(at, kResultsFrame)));
    QCOMPARE(covered(QRect(at, kResultsFrame), main), least_covered(screen, main, kResultsFrame));
  }

  void everyWindowFitsTheScreen_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("placement");
    for (const QSize size : kScreens) {
      for (const Framed& window : kFramedWindows) {
        QTest::newRow(qPrintable(QStringLiteral("%1, %2x%3").arg(window.name).arg(size.width()).arg(size.height())))
            << QRect(QPoint(0, 0), size) << window.frame << static_cast<int>(window.placement);
      }
    }
    QTest::newRow("dot plot below a panel of 30 px") << QRect(0, 30, 1366, 738) << QSize(902, 785)
                                                     << static_cast<int>(Placement::beside);
  }

  // Each window, main where the window manager opens it, lies wholly on the
  // screen at the size it asked for where it fits, else at the screen's;
  // beside main, it covers the least of it that it can; a dialog is centred
  // on it.
  void everyWindowFitsTheScreen() {
    QFETCH(QRect, screen);
    QFETCH(QSize, frame);
    QFETCH(int, placement);
    const QRect main = centred(screen);
    const QRect placed = place_window(screen, main, frame, static_cast<Placement>(placement));
    QVERIFY(screen.contains(placed));
    QCOMPARE(placed.size(), frame.boundedTo(screen.size()));
    if (static_cast<Placement>(placement) == Placement::over) {
      QVERIFY((placed.center() - main.center()).manhattanLength() <= 2);
    } else {
      QCOMPARE(covered(placed, main), least_covered(screen, main, placed.size()));
    }
  }

  // A frame larger than the screen is shrunk to it, down to the least size
  // its window takes; one that cannot shrink that far keeps its top-left
  // corner, with the title bar, on the screen.
  void largerThanTheScreenShrinks() {
    const QRect screen(0, 0, 640, 200);
    const QRect main(100, 20, 300, 150);
    QCOMPARE(place_window(screen, main, kResultsFrame), QRect(0, 0, 640, 200));
    QCOMPARE(place_window(screen, main, kResultsFrame, Placement::beside, QSize(667, 100)), QRect(0, 0, 667, 200));
    QCOMPARE(place_window(screen, main, kResultsFrame, Placement::over, QSize(667, 100)), QRect(0, 0, 667, 200));
  }

  // Made as narrow as it goes, the window still shows its three buttons.
  void narrowestResultsWindowShowsItsButtons() {
    Windows windows;
    windows.results.resize(1, 212);
    windows.results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.results));
    const QRect inside = windows.results.rect();
    for (const QString& name : {named::kRefresh, named::kSaveRecords, named::kSaveNucleotides}) {
      const QWidget* button = control(windows.results, name);
      QVERIFY2(inside.contains(QRect(button->mapTo(&windows.results, QPoint(0, 0)), button->size())), qPrintable(name));
    }
  }

  // Shown beside the main window, the results window lies on the screen.
  void resultsWindowOpensOnTheScreen() {
    Windows windows;
    windows.main.show();
    QVERIFY(settled(windows.main));
    windows.results.show_beside(windows.main);
    QVERIFY(settled(windows.results));
    QVERIFY(windows.main.screen()->availableGeometry().contains(windows.results.frameGeometry()));
  }

  // Every window that the program shows, opened as the user opens it, lies
  // on the main window's screen with its frame. On the offscreen platform
  // (800 × 600, no frames) the dot plot is larger than the screen; under a
  // window manager (on_virtual_desktop.sh) the frames are openbox's.
  void everyWindowOpensOnTheScreen() {
    QTemporaryDir dir;
    std::string letters = random_letters(6000, 5);
    letters.replace(3000, 400, letters.substr(1000, 400));
    Windows windows;
    windows.main.show();
    QVERIFY(settled(windows.main));
    windows.load({write_file(dir, "planted.fa", ">planted\n" + letters + "\n")});
    click(windows.main, named::kTandemSearch);
    QTRY_VERIFY(windows.dialogs.messages.contains(QStringLiteral("Поиск повторов завершен!")));
    windows.main.show_dot_plot();
    windows.main.show_families();
    windows.main.show_coverage();
    GapDialog gap_dialog({}, windows.dialogs, &windows.main);
    gap_dialog.open();
    PictureSizeDialog size_dialog(QSize(1200, 1200), windows.main.findChild<DotPlotWindow*>());
    size_dialog.open();

    const QRect screen = windows.main.screen()->availableGeometry();
    const std::pair<const char*, const QWidget*> shown[] = {
        {"main", &windows.main},
        {"results", &windows.results},
        {"dot plot", windows.main.findChild<DotPlotWindow*>()},
        {"families", windows.main.findChild<FamiliesWindow*>()},
        {"coverage", windows.main.findChild<CoverageWindow*>()},
        {"gap dialog", &gap_dialog},
        {"picture size dialog", &size_dialog},
    };
    for (const auto& [name, window] : shown) {
      QVERIFY2(window && settled(*window), name);
      const QRect frame = window->frameGeometry();
      QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1: %2,%3 %4x%5 on %6x%7")
                                                      .arg(name)
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())
                                                      .arg(screen.width())
                                                      .arg(screen.height())));
    }
    // Shrunk to the screen, the dot plot still shows its plot and buttons.
    const auto* dot_plot = windows.main.findChild<DotPlotWindow*>();
    QVERIFY(dot_plot->rect().contains(dot_plot->save_button->geometry()));
    QVERIFY(dot_plot->canvas->height() >= dot_plot->canvas->minimumHeight());
  }
};

ROVALTA_WINDOW_TEST_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
