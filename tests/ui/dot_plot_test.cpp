// The dot plot: planted copies drawn along their lines in their kind's
// colour, one SVG path per kind, an empty run as bare axes, and the window
// with its zoom, pan, click, highlight, rubber band, minimum length and the
// results list's menu entry.
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>

#include "plot/dot_plot.h"
#include "records/repeat_records.h"
#include "run/search_run.h"
#include "store/viewer.h"
#include "ui/dot_plot_window.h"
#include "windows_fixture.h"

Q_DECLARE_METATYPE(rovalta::RepeatKind)

using namespace rovalta;
using namespace rovalta::ui;
using namespace rovalta::ui::testing;

namespace {

constexpr int kLetters = 3000;
constexpr int kFrom = 100, kTo = 500, kLength = 200;
const QSize kSize(700, 600);

char complement_of(char x) { return x == 'A' ? 'T' : x == 'T' ? 'A' : x == 'C' ? 'G' : 'C'; }

// The letters at `from` come again at `to` as the kind's copy.
struct Planted {
  int from, to, length;
};
constexpr Planted kPlanted{kFrom, kTo, kLength};
// A shorter copy, apart from the first on both axes.
constexpr Planted kShortPlanted{1500, 2250, 80};

// Random letters holding the kind's planted copies.
void load_planted_copies(Store& store, RepeatKind kind, std::initializer_list<Planted> copies = {kPlanted}) {
  std::string letters = random_letters(kLetters, 7);
  for (const Planted& planted : copies) {
    std::string copy = letters.substr(planted.from, planted.length);
    if (kind == RepeatKind::complement || kind == RepeatKind::reverse_complement)
      for (char& x : copy) x = complement_of(x);
    if (kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement) std::reverse(copy.begin(), copy.end());
    letters.replace(planted.to, planted.length, copy);
  }
  for (std::size_t i = 0; i < letters.size(); ++i) store.xrom[i] = static_cast<std::uint8_t>(letters[i]);
  store.c = kLetters;
  store.real_len = kLetters;
}

// What a tandem search for the kind's copies finds.
SearchResults run_tandem(Store& store, RepeatKind kind) {
  SearchRequest request;
  request.min_length = 40;
  request.range_end = kLetters;
  request.inverted = kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement;
  request.complement = kind == RepeatKind::complement || kind == RepeatKind::reverse_complement;
  StatusOr<std::unique_ptr<SearchRun>> started = SearchRun::start(store, request, {.workers = 2});
  if (!started.ok() || !(*started)->wait().ok()) return {};
  return (*started)->results();
}

// The pixel of letter t of a segment in a picture of `size`.
QPoint pixel_of(const RepeatSegment& s, double t, const plot::PlotView& view, QSize size = kSize) {
  const QRect area = plot::DotPlot::plot_area(size);
  const double x = s.x + 0.5 + t, y = s.y + 0.5 + (s.descending() ? -t : t);
  return {area.left() + static_cast<int>((x - view.x0) * area.width() / (view.x1 - view.x0)),
          area.top() + area.height() - 1 - static_cast<int>((y - view.y0) * area.height() / (view.y1 - view.y0))};
}

// The plane position under the widget point `at` of the canvas.
QPointF position_at(const PlotCanvas& canvas, QPointF at) {
  const QRect area = plot::DotPlot::plot_area(canvas.size());
  const plot::PlotView& v = canvas.view();
  return {v.x0 + (at.x() - area.left()) * (v.x1 - v.x0) / area.width(),
          v.y0 + (area.top() + area.height() - at.y()) * (v.y1 - v.y0) / area.height()};
}

// The window over a tandem search for the kind's planted copies.
struct PlottedRun {
  explicit PlottedRun(RepeatKind kind, std::initializer_list<Planted> copies = {kPlanted}) {
    store.allocate_store();
    load_planted_copies(store, kind, copies);
    results = run_tandem(store, kind);
    window = std::make_unique<DotPlotWindow>(store, results, records, dialogs);
    window->show();
  }
  // The segment of a planted copy, as the window's plot now holds it.
  RepeatSegment segment_of(const Planted& planted) const {
    const auto& segments = window->canvas->plot()->plane().segments;
    const auto found = std::find_if(segments.begin(), segments.end(), [&](const RepeatSegment& s) {
      return s.x == planted.from && s.length == planted.length;
    });
    if (found == segments.end()) qFatal("the copy planted at %d is not plotted", planted.from);
    return *found;
  }
  // The widget point of the segment's middle letter.
  QPoint middle_of(const RepeatSegment& s) const {
    return pixel_of(s, s.length / 2, window->canvas->view(), window->canvas->size());
  }
  // The segment's letters drawn in `colour` on the canvas as it shows now.
  int letters_in(const RepeatSegment& s, QColor colour) const {
    const QImage shown = window->canvas->grab().toImage();
    int letters = 0;
    for (int t = 0; t < s.length; ++t)
      letters += shown.pixelColor(pixel_of(s, t, window->canvas->view(), window->canvas->size())) == colour;
    return letters;
  }

  Store store{kLetters};
  SearchResults results;
  ScriptedDialogs dialogs;
  const std::vector<SequenceRecord> records;
  std::unique_ptr<DotPlotWindow> window;
};

bool is_background(QRgb pixel) { return pixel == qRgb(255, 255, 255); }

}  // namespace

class DotPlotTest : public QObject {
  Q_OBJECT

 private slots:
  void plantedCopyLiesAlongItsLine_data() {
    QTest::addColumn<RepeatKind>("kind");
    QTest::newRow("direct") << RepeatKind::direct;
    QTest::newRow("complement") << RepeatKind::complement;
    QTest::newRow("mirror") << RepeatKind::mirror;
    QTest::newRow("reverse complement") << RepeatKind::reverse_complement;
  }

  // Pixels along each segment carry the kind's hue; every other pixel of
  // the plot area is background. Direct copies run up the diagonal, the
  // inverted ones down it.
  void plantedCopyLiesAlongItsLine() {
    QFETCH(RepeatKind, kind);
    Store store(kLetters);
    store.allocate_store();
    load_planted_copies(store, kind);
    const plot::DotPlot plot(read_repeat_plane(run_tandem(store, kind)), {});
    QVERIFY(!plot.plane().segments.empty());
    const plot::PlotView view = plot.whole();
    const QImage image = plot.image(kSize, view);
    std::set<std::pair<int, int>> near_segments;
    bool planted_found = false;
    for (const RepeatSegment& s : plot.plane().segments) {
      QCOMPARE(s.kind, kind);
      for (int t = 0; t < s.length; ++t) {
        const QPoint p = pixel_of(s, t, view);
        QVERIFY(!is_background(image.pixel(p)));
        QVERIFY(std::abs(QColor(image.pixel(p)).hsvHue() - plot::kind_colour(kind).hsvHue()) <= 2);
        for (int dx = -1; dx <= 1; ++dx)
          for (int dy = -1; dy <= 1; ++dy) near_segments.insert({p.x() + dx, p.y() + dy});
      }
      // The copy planted at 500 from the letters at 100, seen from 100.
      if (s.x == kFrom && s.length == kLength) {
        planted_found = true;
        QCOMPARE(s.y, s.descending() ? kTo + kLength - 1 : kTo);
      }
    }
    QVERIFY(planted_found);
    const QRect inside = plot::DotPlot::plot_area(kSize).adjusted(1, 1, -1, -1);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
      for (int x = inside.left(); x <= inside.right(); ++x)
        if (!near_segments.count({x, y})) QVERIFY2(is_background(image.pixel(x, y)), qPrintable(QString("%1,%2").arg(x).arg(y)));
  }

  // In SVG each kind's records are one path, stroked in the kind's colour.
  void svgHoldsOnePathPerKind() {
    RepeatPlane plane;
    plane.width = plane.height = 1000;
    for (int k = 0; k < kRepeatKinds; ++k)
      for (int r = 0; r < 5; ++r)
        plane.segments.push_back({100 * r + 10 * k, 900 - 100 * r, 50, static_cast<RepeatKind>(k), {}});
    const plot::DotPlot plot(std::move(plane), {{"chr1", 0, 600}, {"chr2", 600, 1000}});
    QTemporaryDir dir;
    const QString path = dir.filePath("plot.svg");
    QVERIFY(plot.save(path.toStdString(), kSize, plot.whole()).ok());
    const QString svg = QString::fromUtf8(read_file(path));
    for (int k = 0; k < kRepeatKinds; ++k) {
      const QString stroke = plot::kind_colour(static_cast<RepeatKind>(k)).name();
      const QRegularExpression path_in_group(QStringLiteral("<g [^>]*stroke=\"%1\"[^>]*>\\s*<path vector-effect").arg(stroke));
      QCOMPARE(svg.count(path_in_group), 1);
    }
    QVERIFY(svg.contains(QStringLiteral("chr2")));
  }

  // No records: the axes and the legend, and a plot area of background.
  void emptyRunGivesBareAxes() {
    const plot::DotPlot plot(read_repeat_plane(SearchResults()), {});
    QVERIFY(plot.plane().segments.empty());
    const QImage image = plot.image(kSize, plot.whole());
    const QRect area = plot::DotPlot::plot_area(kSize);
    QVERIFY(!is_background(image.pixel(area.left(), area.bottom())));  // the frame
    for (int y = area.top() + 1; y < area.bottom(); ++y)
      for (int x = area.left() + 1; x < area.right(); ++x) QVERIFY(is_background(image.pixel(x, y)));
    QTemporaryDir dir;
    for (const char* name : {"empty.png", "empty.svg"}) QVERIFY(plot.save(dir.filePath(name).toStdString(), kSize, plot.whole()).ok());
    QVERIFY(read_file(dir.filePath("empty.png")).startsWith("\x89PNG"));
  }

  // The wheel keeps the position under the pointer; a drag moves the
  // plane with the pointer; a click on a segment shows its record; the
  // view saves as a picture.
  void windowZoomsPansAndShowsAClickedRecord() {
    PlottedRun run(RepeatKind::direct);
    DotPlotWindow& window = *run.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PlotCanvas& canvas = *window.canvas;
    const QRect area = plot::DotPlot::plot_area(canvas.size());
    const QPointF pointer(area.left() + area.width() / 3.0, area.top() + area.height() / 4.0);
    const QPointF before = position_at(canvas, pointer);
    canvas.zoom(4, pointer);
    QCOMPARE(canvas.view().x1 - canvas.view().x0, kLetters / 4.0);
    QVERIFY(std::abs(position_at(canvas, pointer).x() - before.x()) < 1e-6);
    QVERIFY(std::abs(position_at(canvas, pointer).y() - before.y()) < 1e-6);

    const plot::PlotView zoomed = canvas.view();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(&canvas, QPoint(250, 180));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(250, 180));
    QVERIFY(canvas.view().x0 < zoomed.x0);  // dragged right: the plane shows what lay left
    QVERIFY(canvas.view().y0 < zoomed.y0);  // dragged up: what lay below comes into view
    QVERIFY(window.details->toPlainText().isEmpty());

    canvas.show_whole();
    const RepeatSegment planted = run.segment_of(kPlanted);
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, run.middle_of(planted));
    const QString shown = window.details->toPlainText();
    QVERIFY2(shown.startsWith(QStringLiteral("Запись: %1/%2/%3/%4").arg(planted.record[0]).arg(planted.record[1]).arg(planted.record[2]).arg(planted.record[3])),
             qPrintable(shown));
    const std::string letters = fetch_subsequence(run.store, kFrom, kLength);
    QCOMPARE(shown.count(QString::fromStdString(letters)), 2);  // both copies

    QTemporaryDir dir;
    run.dialogs.file_to_save = dir.filePath("view.svg");
    window.save_button->click();
    QVERIFY(read_file(run.dialogs.file_to_save).contains("<svg"));
    QVERIFY(run.dialogs.messages.isEmpty());
  }

  void clickedSegmentIsHighlighted_data() {
    QTest::addColumn<RepeatKind>("kind");
    QTest::newRow("direct") << RepeatKind::direct;
    QTest::newRow("reverse complement") << RepeatKind::reverse_complement;
  }

  // The clicked segment is drawn in the highlight all along, the other
  // not at all, until another is clicked or a move leaves it out of view.
  void clickedSegmentIsHighlighted() {
    QFETCH(RepeatKind, kind);
    PlottedRun run(kind, {kPlanted, kShortPlanted});
    QVERIFY(QTest::qWaitForWindowExposed(run.window.get()));
    PlotCanvas& canvas = *run.window->canvas;
    const QColor lit = PlotCanvas::highlight_colour();
    const RepeatSegment longer = run.segment_of(kPlanted), shorter = run.segment_of(kShortPlanted);
    QCOMPARE(run.letters_in(longer, lit) + run.letters_in(shorter, lit), 0);

    QTest::mouseClick(&canvas, Qt::LeftButton, {}, run.middle_of(longer));
    QCOMPARE(canvas.chosen(), std::optional(longer));
    QCOMPARE(run.letters_in(longer, lit), longer.length);
    QCOMPARE(run.letters_in(shorter, lit), 0);

    QTest::mouseClick(&canvas, Qt::LeftButton, {}, run.middle_of(shorter));
    QCOMPARE(canvas.chosen(), std::optional(shorter));
    QCOMPARE(run.letters_in(shorter, lit), shorter.length);
    QCOMPARE(run.letters_in(longer, lit), 0);

    // A view that still holds a few of its letters keeps it.
    canvas.set_view({shorter.x + shorter.length - 5.0, shorter.x + 400.0, 0, kLetters});
    QCOMPARE(canvas.chosen(), std::optional(shorter));
    canvas.set_view({0, 1000, 0, kLetters});
    QCOMPARE(canvas.chosen(), std::nullopt);
    canvas.show_whole();
    QCOMPARE(run.letters_in(shorter, lit), 0);
  }

  void rubberBandZoomsToItsRectangle_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPointF>("from");  // as parts of the plot area
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<bool>("zooms");
    QTest::newRow("right button, down and right") << Qt::RightButton << Qt::KeyboardModifiers() << QPointF(0.2, 0.3) << QPointF(0.6, 0.7) << true;
    QTest::newRow("Shift and left button, up and left") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPointF(0.8, 0.9) << QPointF(0.3, 0.1) << true;
    QTest::newRow("past the plot's edge") << Qt::RightButton << Qt::KeyboardModifiers() << QPointF(0.5, 0.4) << QPointF(1.3, 1.2) << true;
    QTest::newRow("too thin to zoom to") << Qt::RightButton << Qt::KeyboardModifiers() << QPointF(0.2, 0.5) << QPointF(0.7, 0.502) << false;
  }

  // The band's corners, within the plot area, become the view's; Escape
  // returns to the view before it. A band neither pans nor picks.
  void rubberBandZoomsToItsRectangle() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);
    QFETCH(bool, zooms);
    PlottedRun run(RepeatKind::direct);
    DotPlotWindow& window = *run.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PlotCanvas& canvas = *window.canvas;
    canvas.zoom(1.5, plot::DotPlot::plot_area(canvas.size()).center());
    const plot::PlotView before = canvas.view();
    const QRect area = plot::DotPlot::plot_area(canvas.size());
    const auto point = [&](QPointF part) {
      return QPoint(area.left() + static_cast<int>(part.x() * area.width()), area.top() + static_cast<int>(part.y() * area.height()));
    };
    const QPoint press = point(from), release = point(to);
    const QRectF band = QRectF(QPointF(press), QPointF(release)).normalized().intersected(QRectF(area));
    const QPointF top_left = position_at(canvas, band.topLeft()), bottom_right = position_at(canvas, band.bottomRight());

    QTest::mousePress(&canvas, button, modifiers, press);
    QTest::mouseMove(&canvas, (press + release) / 2);
    QTest::mouseMove(&canvas, release);
    QTest::mouseRelease(&canvas, button, modifiers, release);
    const plot::PlotView after = canvas.view();
    const plot::PlotView expected = zooms ? plot::PlotView{top_left.x(), bottom_right.x(), bottom_right.y(), top_left.y()} : before;
    for (const auto [got, wanted] : {std::pair{after.x0, expected.x0}, {after.x1, expected.x1}, {after.y0, expected.y0}, {after.y1, expected.y1}})
      QVERIFY2(std::abs(got - wanted) < 1e-6, qPrintable(QString("%1, not %2").arg(got).arg(wanted)));
    QCOMPARE(window.back_button->isEnabled(), zooms);
    QVERIFY(window.details->toPlainText().isEmpty());

    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(canvas.view().x0, before.x0);
    QCOMPARE(canvas.view().y1, before.y1);
    QVERIFY(!window.back_button->isEnabled());
  }

  void minLengthHidesShorterRecords_data() {
    QTest::addColumn<int>("least");
    QTest::addColumn<bool>("longer_shown");
    QTest::addColumn<bool>("shorter_shown");
    QTest::newRow("none hidden") << 0 << true << true;
    QTest::newRow("as long as the shorter") << kShortPlanted.length << true << true;
    QTest::newRow("just past the shorter") << kShortPlanted.length + 1 << true << false;
    QTest::newRow("past both") << kLength + 1 << false << false;
  }

  // The field hides shorter records from the plot and its counts, keeps
  // the view, and drops the highlight and details of a hidden one; back
  // at 0 every record returns.
  void minLengthHidesShorterRecords() {
    QFETCH(int, least);
    QFETCH(bool, longer_shown);
    QFETCH(bool, shorter_shown);
    PlottedRun run(RepeatKind::direct, {kPlanted, kShortPlanted});
    DotPlotWindow& window = *run.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PlotCanvas& canvas = *window.canvas;
    const RepeatSegment longer = run.segment_of(kPlanted), shorter = run.segment_of(kShortPlanted);
    const std::vector<RepeatSegment> all = canvas.plot()->plane().segments;
    const plot::PlotView view{0, 2000, 0, kLetters};
    canvas.set_view(view);
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, run.middle_of(shorter));
    QCOMPARE(canvas.chosen(), std::optional(shorter));

    window.min_length->setValue(least);
    const auto& shown = canvas.plot()->plane().segments;
    QCOMPARE(static_cast<std::ptrdiff_t>(shown.size()),
             std::count_if(all.begin(), all.end(), [&](const RepeatSegment& s) { return s.length >= least; }));
    QCOMPARE(canvas.view().x1, view.x1);
    const QColor background(255, 255, 255);
    QCOMPARE(run.letters_in(longer, background) == 0, longer_shown);
    QCOMPARE(run.letters_in(shorter, background) == 0, shorter_shown);
    QCOMPARE(canvas.chosen().has_value(), shorter_shown);
    QCOMPARE(window.details->toPlainText().isEmpty(), !shorter_shown);

    window.min_length->setValue(0);
    QCOMPARE(canvas.plot()->plane().segments.size(), all.size());
    QCOMPARE(run.letters_in(shorter, background), 0);
  }

  // "Сохранить рисунок": a name that ends in neither .png nor .svg takes the
  // chosen filter's suffix, and the file holds that format; a name with one
  // of them keeps it, whatever the filter.
  void savedPictureFollowsTheFilter_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("first_bytes");
    const QString png = QStringLiteral("PNG (*.png)"), svg = QStringLiteral("SVG (*.svg)");
    const QByteArray png_bytes("\x89PNG"), svg_bytes("<?xml");
    QTest::newRow("svg filter, no suffix") << svg << "plot-noext" << "plot-noext.svg" << svg_bytes;
    QTest::newRow("png filter, no suffix") << png << "plot-noext" << "plot-noext.png" << png_bytes;
    QTest::newRow("svg filter, a dot in the name") << svg << "plot.v2" << "plot.v2.svg" << svg_bytes;
    QTest::newRow("svg filter, .png typed") << svg << "plot.png" << "plot.png" << png_bytes;
    QTest::newRow("png filter, .SVG typed") << png << "plot.SVG" << "plot.SVG" << svg_bytes;
  }

  void savedPictureFollowsTheFilter() {
    QFETCH(QString, filter);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, first_bytes);
    PlottedRun run(RepeatKind::direct);
    QVERIFY(QTest::qWaitForWindowExposed(run.window.get()));
    QTemporaryDir dir;
    run.dialogs.file_to_save = dir.filePath(typed);
    run.dialogs.picture_filter = filter;
    run.window->save_button->click();
    QVERIFY(run.dialogs.messages.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{written});
    QVERIFY(read_file(dir.filePath(written)).startsWith(first_bytes));
  }

  // The results list's context menu opens the dot plot beside the windows.
  void resultsMenuOpensTheDotPlot() {
    Windows windows;
    QMenu* menu = windows.results.make_list_menu();
    QAction* entry = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Показать точечную диаграмму")) entry = action;
    QVERIFY(entry);
    entry->trigger();
    auto* window = windows.main.findChild<DotPlotWindow*>();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->canvas->plot()->plane().segments.empty());  // no run yet
    delete menu;
  }
};

ROVALTA_WINDOW_TEST_MAIN(DotPlotTest)
#include "dot_plot_test.moc"
