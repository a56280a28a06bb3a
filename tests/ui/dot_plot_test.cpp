// The dot plot: planted copies drawn along their lines in their kind's
// colour, one SVG path per kind, an empty run as bare axes, and the window
// with its zoom, pan, click and the results list's menu entry.
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <algorithm>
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

// Random letters in which the 200 at 100 come again at 500 as the kind's copy.
void load_planted_copy(Store& store, RepeatKind kind) {
  std::string letters = random_letters(kLetters, 7);
  std::string copy = letters.substr(kFrom, kLength);
  if (kind == RepeatKind::complement || kind == RepeatKind::reverse_complement)
    for (char& x : copy) x = complement_of(x);
  if (kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement) std::reverse(copy.begin(), copy.end());
  letters.replace(kTo, kLength, copy);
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

// The pixel of letter t of a segment in a picture of the whole plane.
QPoint pixel_of(const RepeatSegment& s, double t, const plot::PlotView& view) {
  const QRect area = plot::DotPlot::plot_area(kSize);
  const double x = s.x + 0.5 + t, y = s.y + 0.5 + (s.descending() ? -t : t);
  return {area.left() + static_cast<int>((x - view.x0) * area.width() / (view.x1 - view.x0)),
          area.top() + area.height() - 1 - static_cast<int>((y - view.y0) * area.height() / (view.y1 - view.y0))};
}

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
    load_planted_copy(store, kind);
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
    Store store(kLetters);
    store.allocate_store();
    load_planted_copy(store, RepeatKind::direct);
    const SearchResults results = run_tandem(store, RepeatKind::direct);
    ScriptedDialogs dialogs;
    const std::vector<SequenceRecord> records;
    DotPlotWindow window(store, results, records, dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PlotCanvas& canvas = *window.canvas;
    const QRect area = plot::DotPlot::plot_area(canvas.size());
    const auto position_at = [&](QPointF at) {
      const plot::PlotView& v = canvas.view();
      return QPointF(v.x0 + (at.x() - area.left()) * (v.x1 - v.x0) / area.width(),
                     v.y0 + (area.top() + area.height() - at.y()) * (v.y1 - v.y0) / area.height());
    };
    const QPointF pointer(area.left() + area.width() / 3.0, area.top() + area.height() / 4.0);
    const QPointF before = position_at(pointer);
    canvas.zoom(4, pointer);
    QCOMPARE(canvas.view().x1 - canvas.view().x0, kLetters / 4.0);
    QVERIFY(std::abs(position_at(pointer).x() - before.x()) < 1e-6);
    QVERIFY(std::abs(position_at(pointer).y() - before.y()) < 1e-6);

    const plot::PlotView zoomed = canvas.view();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(&canvas, QPoint(250, 180));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(250, 180));
    QVERIFY(canvas.view().x0 < zoomed.x0);  // dragged right: the plane shows what lay left
    QVERIFY(canvas.view().y0 < zoomed.y0);  // dragged up: what lay below comes into view
    QVERIFY(window.details->toPlainText().isEmpty());

    canvas.show_whole();
    const RepeatSegment& planted = *std::find_if(canvas.plot()->plane().segments.begin(), canvas.plot()->plane().segments.end(),
                                                 [](const RepeatSegment& s) { return s.x == kFrom && s.length == kLength; });
    const QRect widget_area = plot::DotPlot::plot_area(canvas.size());
    const plot::PlotView& v = canvas.view();
    const QPoint middle(widget_area.left() + static_cast<int>((kFrom + kLength / 2.0) * widget_area.width() / (v.x1 - v.x0)),
                        widget_area.top() + widget_area.height() - static_cast<int>((kTo + kLength / 2.0) * widget_area.height() / (v.y1 - v.y0)));
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, middle);
    const QString shown = window.details->toPlainText();
    QVERIFY2(shown.startsWith(QStringLiteral("Запись: %1/%2/%3/%4").arg(planted.record[0]).arg(planted.record[1]).arg(planted.record[2]).arg(planted.record[3])),
             qPrintable(shown));
    const std::string letters = fetch_subsequence(store, kFrom, kLength);
    QCOMPARE(shown.count(QString::fromStdString(letters)), 2);  // both copies

    QTemporaryDir dir;
    dialogs.file_to_save = dir.filePath("view.svg");
    window.save_button->click();
    QVERIFY(read_file(dialogs.file_to_save).contains("<svg"));
    QVERIFY(dialogs.messages.isEmpty());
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
    Store store(kLetters);
    store.allocate_store();
    load_planted_copy(store, RepeatKind::direct);
    const SearchResults results = run_tandem(store, RepeatKind::direct);
    ScriptedDialogs dialogs;
    const std::vector<SequenceRecord> records;
    DotPlotWindow window(store, results, records, dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTemporaryDir dir;
    dialogs.file_to_save = dir.filePath(typed);
    dialogs.picture_filter = filter;
    window.save_button->click();
    QVERIFY(dialogs.messages.isEmpty());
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
