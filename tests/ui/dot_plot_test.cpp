// The dot plot: planted copies drawn along their lines in their kind's
// colour, one SVG path per kind, an empty run as bare axes; the axes' ticks
// and labels, the shading by records per pixel, the colours by identity,
// the square plane and what a small picture leaves out; and the window
// with its zoom, pan, click, highlight, rubber band, minimum length and the
// results list's menu entry.
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>

#include "plot/dot_plot.h"
#include "plot/plot_scales.h"
#include "records/repeat_records.h"
#include "run/search_run.h"
#include "store/viewer.h"
#include "ui/dot_plot_window.h"
#include "windows_fixture.h"

Q_DECLARE_METATYPE(rovalta::RepeatKind)
Q_DECLARE_METATYPE(rovalta::plot::PlotView)

Q_DECLARE_METATYPE(rovalta::plot::Language)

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

// Plants the kind's copies into `letters`, with `substituted` letters of
// each copy changed, 40 apart from its 60th.
void plant_copies(std::string& letters, RepeatKind kind, std::initializer_list<Planted> copies, int substituted = 0) {
  for (const Planted& planted : copies) {
    std::string copy = letters.substr(planted.from, planted.length);
    for (int k = 0; k < substituted && 60 + 40 * k < planted.length; ++k) {
      char& x = copy[static_cast<std::size_t>(60 + 40 * k)];
      x = x == 'A' ? 'C' : 'A';
    }
    if (kind == RepeatKind::complement || kind == RepeatKind::reverse_complement)
      for (char& x : copy) x = complement_of(x);
    if (kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement) std::reverse(copy.begin(), copy.end());
    letters.replace(planted.to, planted.length, copy);
  }
}

// Random letters holding the kind's planted copies.
void load_planted_copies(Store& store, RepeatKind kind, std::initializer_list<Planted> copies = {kPlanted},
                         int substituted = 0) {
  std::string letters = random_letters(kLetters, 7);
  plant_copies(letters, kind, copies, substituted);
  QVERIFY(store.append_letters(letters).ok());
}

// What a tandem search for the kind's copies finds, forgiving `budget`
// mismatches if set.
SearchResults run_tandem(Store& store, RepeatKind kind, std::optional<std::int32_t> budget = std::nullopt) {
  SearchRequest request;
  request.budget = budget;
  request.min_length = 40;
  request.range_end = kLetters;
  request.inverted = kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement;
  request.complement = kind == RepeatKind::complement || kind == RepeatKind::reverse_complement;
  StatusOr<std::unique_ptr<SearchRun>> started = SearchRun::start(store, request, {.workers = 2});
  if (!started.ok() || !(*started)->wait().ok()) return {};
  return (*started)->results();
}

// The records of `results` as the plot reads them; a read that fails fails the test.
RepeatPlane read_plane(const SearchResults& results) {
  StatusOr<RepeatPlane> plane = read_repeat_plane(results);
  if (plane.ok()) return std::move(*plane);
  QTest::qFail(qPrintable(QString::fromStdString(plane.status().message())), __FILE__, __LINE__);
  return {};
}

// The pixel of letter t of a segment in a picture of `size`.
QPoint pixel_of(const plot::DotPlot& plot, const RepeatSegment& s, double t, const plot::PlotView& view,
                QSize size = kSize) {
  const QRect area = plot.plot_area(size);
  const double x = s.x + 0.5 + t, y = s.y + 0.5 + (s.descending() ? -t : t);
  return {area.left() + static_cast<int>((x - view.x0) * area.width() / (view.x1 - view.x0)),
          area.top() + area.height() - 1 - static_cast<int>((y - view.y0) * area.height() / (view.y1 - view.y0))};
}

// The plane position under the widget point `at` of the canvas.
QPointF position_at(const PlotCanvas& canvas, QPointF at) {
  const QRect area = canvas.plot()->plot_area(canvas.size());
  const plot::PlotView& v = canvas.view();
  return {v.x0 + (at.x() - area.left()) * (v.x1 - v.x0) / area.width(),
          v.y0 + (area.top() + area.height() - at.y()) * (v.y1 - v.y0) / area.height()};
}

// The window over a tandem search for the kind's planted copies.
struct PlottedRun {
  explicit PlottedRun(RepeatKind kind, std::initializer_list<Planted> copies = {kPlanted}) {
    if (!store.allocate_store().ok()) qFatal("no store");
    load_planted_copies(store, kind, copies);
    results = run_tandem(store, kind);
    window = std::make_unique<DotPlotWindow>(store, results, records, files, record_files, dialogs);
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
    return pixel_of(*window->canvas->plot(), s, s.length / 2, window->canvas->view(), window->canvas->size());
  }
  // The segment's letters drawn in `colour` on the canvas as it shows now.
  int letters_in(const RepeatSegment& s, QColor colour) const {
    const QImage shown = window->canvas->grab().toImage();
    int letters = 0;
    for (int t = 0; t < s.length; ++t)
      letters += shown.pixelColor(pixel_of(*window->canvas->plot(), s, t, window->canvas->view(), window->canvas->size())) == colour;
    return letters;
  }

  Store store{kLetters};
  SearchResults results;
  ScriptedDialogs dialogs;
  const std::vector<SequenceRecord> records;
  const std::vector<std::string> files{"planted.fa"};
  const std::vector<std::string> record_files;
  std::unique_ptr<DotPlotWindow> window;
};

bool is_background(QRgb pixel) { return pixel == qRgb(255, 255, 255); }

// A plane of `side` by `side` positions holding `segments`.
RepeatPlane plane_of(std::int64_t side, std::vector<RepeatSegment> segments, std::int32_t forgiven = 0) {
  RepeatPlane plane;
  plane.width = plane.height = side;
  plane.segments = std::move(segments);
  plane.min_length = 20;
  plane.mismatches_forgiven = forgiven;
  return plane;
}

// The pixels of the plot area that are not background.
std::vector<QRgb> drawn_pixels(const QImage& image, const QRect& area) {
  std::vector<QRgb> drawn;
  for (int y = area.top() + 1; y < area.bottom(); ++y)
    for (int x = area.left() + 1; x < area.right(); ++x)
      if (!is_background(image.pixel(x, y))) drawn.push_back(image.pixel(x, y));
  return drawn;
}

// Tick positions and texts as "position:text ...".
QString ticks_text(const plot::AxisTicks& axis) {
  QStringList ticks;
  for (const plot::AxisTick& tick : axis.ticks)
    ticks << QStringLiteral("%1:%2").arg(tick.position, 0, 'f', 0).arg(QString::fromStdString(plot::tick_text(tick, axis.decimals)));
  return ticks.join(u' ');
}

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
    QVERIFY(store.allocate_store().ok());
    load_planted_copies(store, kind);
    const plot::DotPlot plot(read_plane(run_tandem(store, kind)), {});
    QVERIFY(!plot.plane().segments.empty());
    const plot::PlotView view = plot.whole();
    const QImage image = plot.image(kSize, view);
    std::set<std::pair<int, int>> near_segments;
    bool planted_found = false;
    for (const RepeatSegment& s : plot.plane().segments) {
      QCOMPARE(s.kind, kind);
      for (int t = 0; t < s.length; ++t) {
        const QPoint p = pixel_of(plot, s, t, view);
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
    const QRect inside = plot.plot_area(kSize).adjusted(1, 1, -1, -1);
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

  // The records of a direct and a reverse-complement search of one load in
  // one plot: each kind's copies in its colour, the title naming both.
  void searchesOfTwoKindsInOnePlot() {
    Store store(kLetters);
    QVERIFY(store.allocate_store().ok());
    std::string letters = random_letters(kLetters, 7);
    plant_copies(letters, RepeatKind::direct, {kPlanted});
    plant_copies(letters, RepeatKind::reverse_complement, {kShortPlanted});
    QVERIFY(store.append_letters(letters).ok());
    RepeatPlane plane;
    for (const RepeatKind kind : {RepeatKind::direct, RepeatKind::reverse_complement})
      QVERIFY(add_repeat_records(plane, run_tandem(store, kind)).ok());
    QCOMPARE(plane.kinds, (std::vector{RepeatKind::direct, RepeatKind::reverse_complement}));
    const plot::DotPlot plot(std::move(plane), {}, {.language = plot::Language::english, .files = {}});
    QVERIFY2(plot.title().contains(QStringLiteral("tandem search: direct, reverse complement")),
             qPrintable(plot.title()));
    const plot::PlotView view = plot.whole();
    const QImage image = plot.image(kSize, view);
    std::set<RepeatKind> drawn;
    for (const RepeatSegment& s : plot.plane().segments) {
      const bool planted = s.kind == RepeatKind::direct ? s.x == kFrom && s.length == kLength
                                                        : s.x == kShortPlanted.from && s.length == kShortPlanted.length;
      if (!planted) continue;
      const QColor pixel(image.pixel(pixel_of(plot, s, s.length / 2, view)));
      QVERIFY(std::abs(pixel.hsvHue() - plot::kind_colour(s.kind).hsvHue()) <= 2);
      drawn.insert(s.kind);
    }
    QCOMPARE(drawn.size(), std::size_t{2});
  }

  // No records: the axes and the legend, and a plot area of background.
  void emptyRunGivesBareAxes() {
    const plot::DotPlot plot(read_plane(SearchResults()), {});
    QVERIFY(plot.plane().segments.empty());
    const QImage image = plot.image(kSize, plot.whole());
    const QRect area = plot.plot_area(kSize);
    QVERIFY(!is_background(image.pixel(area.left(), area.bottom())));  // the frame
    for (int y = area.top() + 1; y < area.bottom(); ++y)
      for (int x = area.left() + 1; x < area.right(); ++x) QVERIFY(is_background(image.pixel(x, y)));
    QTemporaryDir dir;
    for (const char* name : {"empty.png", "empty.svg"}) QVERIFY(plot.save(dir.filePath(name).toStdString(), kSize, plot.whole()).ok());
    QVERIFY(read_file(dir.filePath("empty.png")).startsWith("\x89PNG"));
  }

  // A slot whose text is no records (no search writes one) is said, as the
  // records file says it, rather than drawn without that slot.
  void slotOfNoRecordsIsSaid() {
    PlottedRun run(RepeatKind::direct);
    run.store.search_arrays().tandem_array.append(7, "6/x/40/9\r");
    const StatusOr<RepeatPlane> plane = read_repeat_plane(run.results);
    QVERIFY(!plane.ok());
    QCOMPARE(plane.status().message(), std::string("'x' is not a valid integer value"));
    run.window->refresh();
    QCOMPARE(run.dialogs.messages, QStringList{"'x' is not a valid integer value"});
  }

  // Past its bound of records the plot is refused rather than held: a
  // chromosome's records would take gigabytes.
  void recordsPastTheBoundAreRefused() {
    PlottedRun run(RepeatKind::direct, {kPlanted, kShortPlanted});
    const qsizetype records = run.window->canvas->plot()->plane().segments.size();
    QVERIFY(records >= 2);
    QVERIFY(read_repeat_plane(run.results, static_cast<std::size_t>(records)).ok());
    const StatusOr<RepeatPlane> refused = read_repeat_plane(run.results, static_cast<std::size_t>(records) - 1);
    QCOMPARE(refused.status().code(), Status::Code::too_much_work);
    QCOMPARE(refused.status().message(), "the search found more than " + std::to_string(records - 1) +
                                             " records, more than a dot plot draws; a longer minimum length finds fewer");
  }

  void axisTicks_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("split");  // 0: no records; else records [0, split) and [split, high)
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("ticks");
    QTest::newRow("genome in Mb") << 0.0 << 4.6e6 << 0 << int(plot::PositionUnit::Mb)
                                  << "0:0 1000000:1 2000000:2 3000000:3 4000000:4";
    QTest::newRow("half megabases") << 0.0 << 2.3e6 << 0 << int(plot::PositionUnit::Mb)
                                    << "0:0 500000:0.5 1000000:1.0 1500000:1.5 2000000:2.0";
    QTest::newRow("kb zoom") << 2100200.0 << 2101300.0 << 0 << int(plot::PositionUnit::kb)
                             << "2100200:2100.2 2100400:2100.4 2100600:2100.6 2100800:2100.8 2101000:2101.0 2101200:2101.2";
    QTest::newRow("letters") << 1000.0 << 1040.0 << 0 << int(plot::PositionUnit::bp)
                             << "1000:1000 1010:1010 1020:1020 1030:1030 1040:1040";
    // Each record counts from its own start; the last one to its end.
    QTest::newRow("two records") << 0.0 << 5000.0 << 3000 << int(plot::PositionUnit::kb)
                                 << "0:0 1000:1 2000:2 3000:0 4000:1 5000:2";
    QTest::newRow("zoom across a junction") << 2950.0 << 3060.0 << 3000 << int(plot::PositionUnit::bp)
                                            << "2960:2960 2980:2980 3000:0 3020:20 3040:40 3060:60";
  }

  // Round steps in the unit that keeps one decimal at most; with several
  // records, each in its own coordinates.
  void axisTicks() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, split);
    QFETCH(int, unit);
    QFETCH(QString, ticks);
    std::vector<SequenceRecord> records;
    if (split) records = {{"a", 0, split}, {"b", split, static_cast<std::int32_t>(high)}};
    const plot::AxisTicks axis = plot::axis_ticks(low, high, 5, records);
    QCOMPARE(int(axis.unit), unit);
    QCOMPARE(ticks_text(axis), ticks);
  }

  void axisTicksInAGivenUnit_data() {
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("ticks");
    // 60 kb counted in Mb, as a square plot's other axis may ask.
    QTest::newRow("kb steps in Mb") << 5.63e6 << 5.69e6 << int(plot::PositionUnit::Mb)
                                    << "5630000:5.63 5640000:5.64 5650000:5.65 5660000:5.66 5670000:5.67 5680000:5.68 5690000:5.69";
    QTest::newRow("letters in kb") << 1000.0 << 1040.0 << int(plot::PositionUnit::kb)
                                   << "1000:1.00 1010:1.01 1020:1.02 1030:1.03 1040:1.04";
    QTest::newRow("Mb steps in Mb") << 0.0 << 4.6e6 << int(plot::PositionUnit::Mb) << "0:0 1000000:1 2000000:2 3000000:3 4000000:4";
  }

  // The step stays the axis's own; its values take as many decimals as
  // the unit asks for.
  void axisTicksInAGivenUnit() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(int, unit);
    QFETCH(QString, ticks);
    const plot::AxisTicks axis = plot::axis_ticks(low, high, 5, {}, static_cast<plot::PositionUnit>(unit));
    QCOMPARE(int(axis.unit), unit);
    QCOMPARE(ticks_text(axis), ticks);
  }

  void bothAxesCountInOneUnit_data() {
    QTest::addColumn<plot::PlotView>("view");
    QTest::addColumn<QString>("unit");
    QTest::newRow("whole genome") << plot::PlotView{0, 4.6e6, 0, 4.6e6} << "млн п. н.";
    QTest::newRow("600 kb by 60 kb") << plot::PlotView{1.0e6, 1.6e6, 3.0e6, 3.06e6} << "млн п. н.";
    QTest::newRow("60 kb by 600 kb") << plot::PlotView{1.0e6, 1.06e6, 3.0e6, 3.6e6} << "млн п. н.";
    QTest::newRow("5 kb by 50 letters") << plot::PlotView{2.0e6, 2.005e6, 2.0e6, 2.00005e6} << "тыс. п. н.";
  }

  // A tandem plot's axes both show the buffer: after any zoom they count
  // in one unit, the one of the larger span.
  void bothAxesCountInOneUnit() {
    QFETCH(plot::PlotView, view);
    QFETCH(QString, unit);
    const plot::DotPlot plot(plane_of(4'600'000, {{1000, 3000, 6000, RepeatKind::direct, {}}}), {});
    QTemporaryDir dir;
    const QString path = dir.filePath("view.svg");
    QVERIFY(plot.save(path.toStdString(), kSize, view).ok());
    const QString svg = QString::fromUtf8(read_file(path));
    QVERIFY2(svg.contains(QStringLiteral("первая копия, ") + unit), qPrintable(unit));
    QVERIFY2(svg.contains(QStringLiteral("вторая копия, ") + unit), qPrintable(unit));
  }

  void lengthTicks_data() {
    QTest::addColumn<qlonglong>("low");
    QTest::addColumn<qlonglong>("high");
    QTest::addColumn<bool>("bar_per_length");
    QTest::addColumn<QString>("ticks");
    QTest::newRow("one length") << 30LL << 30LL << true << "30";
    QTest::newRow("a bar per length") << 20LL << 60LL << true << "20 30 40 50 60";
    QTest::newRow("from the first round length") << 23LL << 61LL << true << "30 40 50 60";
    QTest::newRow("bins by ratio") << 20LL << 5000LL << false << "20 50 100 200 500 1000 2000 5000";
    QTest::newRow("from a single letter") << 1LL << 150LL << false << "1 2 5 10 20 50 100";
  }

  // The histogram marks round lengths within its own: a round step where
  // each length has its bar, 1, 2 and 5 times the powers of ten where the
  // bins grow by ratio.
  void lengthTicks() {
    QFETCH(qlonglong, low);
    QFETCH(qlonglong, high);
    QFETCH(bool, bar_per_length);
    QFETCH(QString, ticks);
    QStringList shown;
    for (const std::int64_t length : plot::length_ticks(low, high, bar_per_length, 4.5)) shown << QString::number(length);
    QCOMPARE(shown.join(u' '), ticks);
  }

  void recordsAreNamedByTheirFiles_data() {
    QTest::addColumn<QStringList>("files");  // by record
    QTest::addColumn<QStringList>("names");
    const QStringList headers = {"gi|1|ref|NC_017625.1| E. coli DH1", "NC_000913.3 E. coli K-12", "contig_7 draft"};
    QTest::newRow("two strains, a record each")
        << QStringList{"/data/DH1.fasta", "/data/MG1655-K12.fasta.gz", "/data/draft.fa"}
        << QStringList{"DH1", "MG1655-K12", "draft"};
    QTest::newRow("one file of three records")
        << QStringList{"/data/all.fa", "/data/all.fa", "/data/all.fa"} << QStringList{"NC_017625.1", "NC_000913.3", "contig_7"};
    QTest::newRow("a file of two records beside one of one")
        << QStringList{"/a/DH1.fa", "/a/draft.fa", "/a/draft.fa"} << QStringList{"DH1", "NC_000913.3", "contig_7"};
    QTest::newRow("files that share a stem") << QStringList{"/a/genome.fa", "/b/genome.fa", "/b/other.fna"}
                                             << QStringList{"NC_017625.1", "NC_000913.3", "other"};
    QTest::newRow("files not known") << QStringList() << QStringList{"NC_017625.1", "NC_000913.3", "contig_7"};
  }

  // With records of several files, a file's only record is named by the
  // file, as strains are; every other record by its header's first word.
  void recordsAreNamedByTheirFiles() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, names);
    const std::vector<SequenceRecord> records = {{"gi|1|ref|NC_017625.1| E. coli DH1", 0, 100},
                                                 {"NC_000913.3 E. coli K-12", 100, 200},
                                                 {"contig_7 draft", 200, 300}};
    std::vector<std::string> record_files;
    for (const QString& file : files) record_files.push_back(file.toStdString());
    QStringList shown;
    for (const std::string& name : plot::axis_record_names(records, record_files)) shown << QString::fromStdString(name);
    QCOMPARE(shown, names);
  }

  void fittingLabels_data() {
    QTest::addColumn<QList<double>>("lows");  // each label 10 wide
    QTest::addColumn<QList<int>>("preferred");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("apart") << QList<double>{0, 20, 40} << QList<int>{} << "111";
    QTest::newRow("overlapping in turn") << QList<double>{0, 8, 16, 24} << QList<int>{} << "1010";
    QTest::newRow("out of the axis") << QList<double>{-5, 30, 95} << QList<int>{} << "010";
    QTest::newRow("a record's start first") << QList<double>{0, 8, 16} << QList<int>{1} << "010";
  }

  // Labels never overlap one another (2 pixels apart at least) nor leave
  // [0, 100]; the preferred ones are placed first.
  void fittingLabels() {
    QFETCH(QList<double>, lows);
    QFETCH(QList<int>, preferred);
    QFETCH(QString, drawn);
    std::vector<plot::LabelSpan> spans;
    for (const double low : lows) spans.push_back({low, low + 10});
    std::vector<bool> first(spans.size(), false);
    for (const int i : preferred) first[static_cast<std::size_t>(i)] = true;
    QString kept;
    for (const bool d : plot::fitting_labels(spans, 0, 100, 2, first)) kept += d ? u'1' : u'0';
    QCOMPARE(kept, drawn);
  }

  // The classes of shading and of identity, and the names on the axes.
  void classesAndNames() {
    const std::pair<std::uint32_t, int> densities[] = {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {9, 2}, {10, 3}, {65535, 3}};
    for (const auto& [records, level] : densities) QCOMPARE(plot::density_class(records), level);
    const std::pair<double, const char*> identities[] = {
        {0.995, "100 <100"}, {0.97, "100 ≥99 ≥98 <98"}, {0.85, "100 ≥99 ≥98 ≥95 <95"}};
    for (const auto& [least, texts] : identities) {
      const std::vector<double> classes = plot::identity_classes(least);
      QStringList shown;
      for (int k = 0; k < static_cast<int>(classes.size()); ++k)
        shown << QString::fromStdString(plot::identity_class_text(classes, k));
      QCOMPARE(shown.join(u' '), QString::fromUtf8(texts));
    }
    const std::vector<double> classes = plot::identity_classes(0.97);
    QCOMPARE(plot::identity_class(classes, 0, 100), 0);
    QCOMPARE(plot::identity_class(classes, 1, 1000), 1);   // 99.9 %
    QCOMPARE(plot::identity_class(classes, 2, 100), 2);    // 98 %
    QCOMPARE(plot::identity_class(classes, 3, 100), 3);    // 97 %
    QCOMPARE(plot::short_record_name("gi|57650036|ref|NC_002951.2| Staphylococcus aureus COL"), std::string("NC_002951.2"));
    QCOMPARE(plot::short_record_name("chr20 GRCh38"), std::string("chr20"));
    QCOMPARE(plot::short_record_name("K-12-MG1655"), std::string("K-12-MG1655"));
  }

  // Records are shaded by their count per pixel, the same at every zoom: a
  // lone record at whole-genome scale is drawn in full colour; a crowd is
  // darker there but not black, and zoomed in until its records part, each
  // has a lone record's colour.
  void shadingCountsRecordsPerPixel() {
    constexpr std::int64_t kGenome = 4'600'000;
    std::vector<RepeatSegment> segments{{1'000'000, 3'000'000, 20, RepeatKind::direct, {}}};
    for (int r = 0; r < 200; ++r) segments.push_back({2'000'000 + 10 * r, 4'000'000, 30, RepeatKind::direct, {}});
    const plot::DotPlot plot(plane_of(kGenome, std::move(segments)), {});
    const QRect area = plot.plot_area(kSize);
    const QRgb lone = plot::shade(plot::kind_colour(RepeatKind::direct), 0).rgb();
    QVERIFY(qGray(lone) < 120);
    const QImage whole = plot.image(kSize, plot.whole());
    const QPoint at = pixel_of(plot, plot.plane().segments.front(), 10, plot.whole());
    QCOMPARE(whole.pixel(at), lone);
    const std::vector<QRgb> drawn = drawn_pixels(whole, area);
    const QRgb darkest = *std::min_element(drawn.begin(), drawn.end(), [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
    QVERIFY(qGray(darkest) < qGray(lone));
    QVERIFY2(qGray(darkest) > 25, qPrintable(QString::number(qGray(darkest))));
    // 400 positions across: the crowd's records 10 positions apart part.
    const plot::PlotView close{2'000'100, 2'000'500, 3'999'900, 4'000'300};
    for (const QRgb pixel : drawn_pixels(plot.image(kSize, close), area)) QCOMPARE(pixel, lone);
  }

  void planeIsSquare_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("window") << QSize(880, 600);
    QTest::newRow("tall") << QSize(500, 900);
    QTest::newRow("small") << QSize(480, 400);
    QTest::newRow("command line") << QSize(1200, 1200);
  }

  // Both axes show the buffer: the plot area is square, and a copy's
  // diagonal rises one pixel per pixel, whatever the picture's shape.
  void planeIsSquare() {
    QFETCH(QSize, size);
    const plot::DotPlot plot(plane_of(10'000, {{1000, 3000, 6000, RepeatKind::direct, {}}}), {});
    const QRect area = plot.plot_area(size);
    QCOMPARE(area.width(), area.height());
    const QImage image = plot.image(size, plot.whole());
    const auto row_of = [&](int x) {
      for (int y = area.top() + 1; y < area.bottom(); ++y)
        if (!is_background(image.pixel(x, y))) return y;
      return -1;
    };
    const int x0 = area.left() + area.width() * 2 / 10, x1 = area.left() + area.width() * 6 / 10;
    QVERIFY(row_of(x0) > 0 && row_of(x1) > 0);
    QVERIFY(std::abs((row_of(x0) - row_of(x1)) - (x1 - x0)) <= 1);
    // A pattern's offsets against the buffer take the area as it comes.
    RepeatPlane pattern = plane_of(10'000, {});
    pattern.width = 300;
    pattern.pattern = true;
    const plot::DotPlot pattern_plot(std::move(pattern), {});
    QVERIFY(pattern_plot.plot_area(QSize(880, 600)).width() != pattern_plot.plot_area(QSize(880, 600)).height());
  }

  void smallPictureLeavesOutWhatDoesNotFit_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("histogram");
    QTest::newRow("command line") << QSize(1200, 1200) << true;
    QTest::newRow("window") << QSize(880, 600) << true;
    QTest::newRow("small") << QSize(480, 400) << true;
    QTest::newRow("tiny") << QSize(320, 240) << false;
  }

  // Every part drawn lies inside the picture and apart from the others;
  // what has no room is left out rather than cut.
  void smallPictureLeavesOutWhatDoesNotFit() {
    QFETCH(QSize, size);
    QFETCH(bool, histogram);
    std::vector<RepeatSegment> segments;
    for (int r = 0; r < 50; ++r) segments.push_back({100 * r, 8000 - 50 * r, 20 + r, RepeatKind::direct, {}, r % 3});
    const plot::DotPlot plot(plane_of(10'000, std::move(segments), 3),
                             {{"gi|1|ref|NC_000001.1| one", 0, 5000}, {"two", 5000, 10'000}},
                             {.language = plot::Language::english, .files = {"/data/genomes.fa"}});
    QVERIFY(plot.colours_mismatches());
    const plot::PlotLayout parts = plot.layout(size);
    QCOMPARE(!parts.histogram.isEmpty(), histogram);
    const QRect picture(QPoint(0, 0), size);
    std::vector<QRect> drawn;
    for (const QRect& part : {parts.title, parts.area, parts.kinds, parts.mismatch_key, parts.density_key, parts.histogram}) {
      if (part.isEmpty()) continue;
      QVERIFY(picture.contains(part));
      for (const QRect& other : drawn) QVERIFY(!part.intersects(other));
      drawn.push_back(part);
    }
    QVERIFY(parts.kinds.isEmpty() && !parts.mismatch_key.isEmpty());  // identity colours, not kinds
    QVERIFY(plot.title().startsWith(QStringLiteral("genomes.fa · tandem search: direct")));
    QVERIFY(plot.title().endsWith(QStringLiteral("up to 3 · 50 records")));
  }

  // A search that forgave mismatches: each record counts those of its
  // letters as the search compared them, whichever way its second copy reads.
  void recordsCountTheirMismatches_data() { plantedCopyLiesAlongItsLine_data(); }
  void recordsCountTheirMismatches() {
    QFETCH(RepeatKind, kind);
    Store store(kLetters);
    QVERIFY(store.allocate_store().ok());
    load_planted_copies(store, kind, {kPlanted}, 2);
    const RepeatPlane plane = read_plane(run_tandem(store, kind, 3));
    QCOMPARE(plane.mismatches_forgiven, 3);
    const auto planted = std::find_if(plane.segments.begin(), plane.segments.end(), [](const RepeatSegment& s) {
      return s.x <= kFrom + 60 && s.x + s.length >= kFrom + 101;
    });
    QVERIFY(planted != plane.segments.end());
    // Its two substitutions, and the one more that the budget may take in.
    QVERIFY2(planted->mismatches >= 2 && planted->mismatches <= 3, qPrintable(QString::number(planted->mismatches)));
  }

  // Each record is drawn in the colour of its identity class: exact copies
  // blue, the least similar red; the key lists the classes.
  void recordsAreColouredByIdentity() {
    const plot::DotPlot plot(plane_of(10'000, {{1000, 6000, 400, RepeatKind::direct, {}, 0},
                                               {5000, 8000, 400, RepeatKind::direct, {}, 2},  // 99.5 %
                                               {2000, 9000, 100, RepeatKind::direct, {}, 3}},  // 97 %
                                      3),
                             {});
    QVERIFY(plot.colours_mismatches() && !plot.layout(kSize).mismatch_key.isEmpty());
    const QImage image = plot.image(kSize, plot.whole());
    const int classes = 4;  // 100, ≥99, ≥98, <98
    const int expected[] = {0, 3, 1};  // in the order of x, as the plot keeps them
    for (std::size_t i = 0; i < 3; ++i) {
      const RepeatSegment& s = plot.plane().segments[i];
      QCOMPARE(image.pixel(pixel_of(plot, s, s.length / 2.0, plot.whole())),
               plot::shade(plot::mismatch_colour(expected[i], classes), 0).rgb());
    }
  }

  // A histogram of one length is one narrow bar, and its axes are
  // labelled in the plot's language.
  void histogramOfOneLengthIsABar() {
    std::vector<RepeatSegment> segments;
    for (int r = 0; r < 30; ++r) segments.push_back({300 * r, 9000 - 200 * r, 50, RepeatKind::direct, {}});
    const plot::DotPlot plot(plane_of(10'000, std::move(segments)), {});
    const QRect box = plot.layout(kSize).histogram;
    QVERIFY(!box.isEmpty());
    const QImage image = plot.image(kSize, plot.whole());
    // Columns with a tall run of ink: the frame's two sides and the bar.
    int tall = 0;
    for (int x = box.left(); x <= box.right(); ++x) {
      int run = 0, longest = 0;
      for (int y = box.top(); y <= box.bottom(); ++y) {
        run = qGray(image.pixel(x, y)) < 100 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      tall += longest >= 20;
    }
    QVERIFY2(tall >= 3 && tall <= 2 + 14, qPrintable(QString::number(tall)));
    QTemporaryDir dir;
    QVERIFY(plot.save(dir.filePath("lengths.svg").toStdString(), kSize, plot.whole()).ok());
    const QString svg = QString::fromUtf8(read_file(dir.filePath("lengths.svg")));
    for (const char* caption : {"длина, п. н.", "число (лог.)", "записей: 30"}) QVERIFY2(svg.contains(QString::fromUtf8(caption)), caption);
  }

  // The histogram's counts of thousands are in the plot's language, as
  // its units are: "1 тыс." in Russian, "1k" in English.
  void histogramCountsInThePlotsLanguage_data() {
    QTest::addColumn<plot::Language>("language");
    QTest::addColumn<QString>("thousand");
    QTest::addColumn<QString>("other");
    QTest::newRow("russian") << plot::Language::russian << QStringLiteral("1 тыс.") << QStringLiteral("1k");
    QTest::newRow("english") << plot::Language::english << QStringLiteral("1k") << QStringLiteral("1 тыс.");
  }
  void histogramCountsInThePlotsLanguage() {
    QFETCH(plot::Language, language);
    QFETCH(QString, thousand);
    QFETCH(QString, other);
    std::vector<RepeatSegment> segments;
    for (int r = 0; r < 1500; ++r) segments.push_back({5 * r, 9000 - 5 * r, 50, RepeatKind::direct, {}});
    const plot::DotPlot plot(plane_of(10'000, std::move(segments)), {}, {.language = language, .files = {}});
    QTemporaryDir dir;
    QVERIFY(plot.save(dir.filePath("lengths.svg").toStdString(), kSize, plot.whole()).ok());
    const QString svg = QString::fromUtf8(read_file(dir.filePath("lengths.svg")));
    QVERIFY2(svg.contains(u'>' + thousand + u'<'), qPrintable(thousand));
    QVERIFY2(!svg.contains(u'>' + other + u'<'), qPrintable(other));
  }

  // The wheel keeps the position under the pointer; a drag moves the
  // plane with the pointer; a click on a segment shows its record; the
  // view saves as a picture.
  void windowZoomsPansAndShowsAClickedRecord() {
    PlottedRun run(RepeatKind::direct);
    DotPlotWindow& window = *run.window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PlotCanvas& canvas = *window.canvas;
    const QRect area = canvas.plot()->plot_area(canvas.size());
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
    QVERIFY2(shown.startsWith(QStringLiteral("Запись: %1/%2/%3/%4").arg(planted.record.search_index).arg(planted.record.start).arg(planted.record.length).arg(planted.record.end)),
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
    canvas.zoom(1.5, canvas.plot()->plot_area(canvas.size()).center());
    const plot::PlotView before = canvas.view();
    const QRect area = canvas.plot()->plot_area(canvas.size());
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
    const plot::PlotView expected =
        zooms ? plot::PlotView{top_left.x(), bottom_right.x(), bottom_right.y(), top_left.y()} : before;
    for (const auto& [got, wanted] :
         {std::pair{after.x0, expected.x0}, {after.x1, expected.x1}, {after.y0, expected.y0}, {after.y1, expected.y1}})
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

  // The system's save dialog puts the chosen filter's suffix on a bare name
  // itself, so that the name it asks about replacing is the one written;
  // the size dialog that follows starts from the size given.
  void systemDialogAddsTheFiltersSuffix() {
    QTemporaryDir dir;
    QSize size_shown;
    QTimer::singleShot(0, [&dir, &size_shown] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      dialog->selectNameFilter(QStringLiteral("SVG (*.svg)"));
      emit dialog->filterSelected(QStringLiteral("SVG (*.svg)"));
      dialog->selectFile(dir.filePath(QStringLiteral("plot-noext")));
      QMetaObject::invokeMethod(dialog, "accept");
      QTimer::singleShot(0, [&size_shown] {
        auto* sizes = qobject_cast<PictureSizeDialog*>(QApplication::activeModalWidget());
        if (!sizes) return;
        size_shown = sizes->picture_size();
        sizes->findChild<QSpinBox*>("WidthEdit")->setValue(640);
        sizes->accept();
      });
    });
    SystemDialogs dialogs;
    const PictureToSave chosen = dialogs.choose_picture_to_save(nullptr, QSize(1200, 900));
    QCOMPARE(chosen.filter, QStringLiteral("SVG (*.svg)"));
    QCOMPARE(chosen.path, dir.filePath(QStringLiteral("plot-noext.svg")));
    QCOMPARE(size_shown, QSize(1200, 900));
    QCOMPARE(chosen.size, QSize(640, 900));
  }

  void savedPictureTakesTheChosenSize_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<QSize>>("typed");  // one save each; an empty size: left as shown
    QTest::addColumn<QList<QSize>>("shown");
    const QSize untouched;
    QTest::newRow("PNG, as offered") << "plot.png" << QList<QSize>{untouched} << QList<QSize>{{1200, 1200}};
    QTest::newRow("PNG, typed, then offered again")
        << "plot.png" << QList<QSize>{{640, 480}, untouched} << QList<QSize>{{1200, 1200}, {640, 480}};
    QTest::newRow("SVG, typed") << "plot.svg" << QList<QSize>{{900, 300}} << QList<QSize>{{1200, 1200}};
  }

  // "Сохранить рисунок" offers 1200 × 1200 pixels, as the command line
  // draws, then the size last saved; the file has the size chosen, not the
  // window's.
  void savedPictureTakesTheChosenSize() {
    QFETCH(QString, name);
    QFETCH(QList<QSize>, typed);
    QFETCH(QList<QSize>, shown);
    PlottedRun run(RepeatKind::direct);
    QVERIFY(QTest::qWaitForWindowExposed(run.window.get()));
    QTemporaryDir dir;
    run.dialogs.file_to_save = dir.filePath(name);
    for (qsizetype k = 0; k < typed.size(); ++k) {
      run.dialogs.picture_size = typed[k].isValid() ? std::optional(typed[k]) : std::nullopt;
      run.window->save_button->click();
      QCOMPARE(run.dialogs.picture_size_shown, shown[k]);
      const QSize expected = typed[k].isValid() ? typed[k] : shown[k];
      if (name.endsWith(QStringLiteral(".svg"))) {
        const QString svg = QString::fromUtf8(read_file(run.dialogs.file_to_save));
        QVERIFY(svg.contains(QStringLiteral("viewBox=\"0 0 %1 %2\"").arg(expected.width()).arg(expected.height())));
      } else {
        QCOMPARE(QImage(run.dialogs.file_to_save).size(), expected);
      }
    }
    QVERIFY(run.dialogs.messages.isEmpty());
  }

  // A zoomed view's title counts the records that reach into it, of all;
  // the whole plane's counts them all.
  void zoomedTitleCountsTheRecordsInView() {
    PlottedRun run(RepeatKind::direct, {kPlanted, kShortPlanted});
    const plot::DotPlot& plot = *run.window->canvas->plot();
    const QString all = QString::number(plot.plane().segments.size());
    QVERIFY(plot.title().endsWith(QStringLiteral("записей: ") + all));
    const RepeatSegment shorter = run.segment_of(kShortPlanted);
    // Around the shorter copy alone, and around none.
    const plot::PlotView around{shorter.x - 10.0, shorter.x + 100.0, shorter.y - 10.0, shorter.y + 100.0};
    QVERIFY2(plot.title(around).endsWith(QStringLiteral("в окне: 1 из ") + all + QStringLiteral(" записей")),
             qPrintable(plot.title(around)));
    QVERIFY(plot.title({2900, 2990, 10, 100}).endsWith(QStringLiteral("в окне: 0 из ") + all + QStringLiteral(" записей")));
    // The window's picture says so as its view is zoomed.
    run.window->canvas->jump_to(around);
    QTemporaryDir dir;
    run.dialogs.file_to_save = dir.filePath("zoomed.svg");
    run.window->save_button->click();
    QVERIFY(QString::fromUtf8(read_file(run.dialogs.file_to_save)).contains(QStringLiteral("в окне: 1 из ") + all));
  }

  // A new search's records show the whole plane, the views before it
  // forgotten; reading the same search's again keeps the view.
  void newSearchShowsTheWholePlane() {
    QTemporaryDir dir;
    std::string letters = random_letters(kLetters, 9);
    letters.replace(2000, 300, letters.substr(200, 300));
    Windows windows;
    windows.load({write_file(dir, "planted.fa", ">planted\n" + letters + "\n")});
    click(windows.main, named::kTandemSearch);
    QTRY_COMPARE(windows.dialogs.messages.size(), 1);
    windows.main.show_dot_plot();
    auto* window = windows.main.findChild<DotPlotWindow*>();
    PlotCanvas& canvas = *window->canvas;
    const plot::PlotView zoomed{150, 600, 1950, 2400};
    canvas.jump_to(zoomed);
    window->refresh_button->click();
    QCOMPARE(canvas.view().x1, zoomed.x1);
    QVERIFY(window->back_button->isEnabled());

    control<QLineEdit>(windows.main, named::kMinLength)->setText("100");
    click(windows.main, named::kTandemSearch);
    QTRY_COMPARE(windows.dialogs.messages.size(), 2);
    const plot::PlotView whole = canvas.plot()->whole();
    QCOMPARE((std::array{canvas.view().x0, canvas.view().x1, canvas.view().y0, canvas.view().y1}),
             (std::array{whole.x0, whole.x1, whole.y0, whole.y1}));
    QVERIFY(!window->back_button->isEnabled());
    QVERIFY(canvas.plot()->title(canvas.view()).endsWith(
        QStringLiteral("записей: ") + QString::number(canvas.plot()->plane().segments.size())));
  }

  // Two files of a record each: the axes name the records by the files.
  void strainsAreNamedByTheirFiles() {
    QTemporaryDir dir;
    const std::string letters = random_letters(kLetters, 13);
    Windows windows;
    windows.load({write_file(dir, "DH1.fasta", ">gi|1|ref|NC_017625.1| DH1\n" + letters.substr(0, 1500) + "\n"),
                  write_file(dir, "K-12.fa", ">NC_000913.3 K-12\n" + letters.substr(1500) + "\n")});
    click(windows.main, named::kTandemSearch);
    QTRY_COMPARE(windows.dialogs.messages.size(), 1);
    windows.main.show_dot_plot();
    auto* window = windows.main.findChild<DotPlotWindow*>();
    windows.dialogs.file_to_save = dir.filePath("strains.svg");
    window->save_button->click();
    const QString svg = QString::fromUtf8(read_file(windows.dialogs.file_to_save));
    for (const char* name : {">DH1<", ">K-12<"}) QVERIFY2(svg.contains(QLatin1String(name)), name);
    QVERIFY(!svg.contains(QStringLiteral("NC_017625.1")));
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
