/*
 * Draws a set of repeat records as a plane of lines with axes, colour keys and a histogram of
 * lengths, onto a painter, an image or a PNG or SVG file. The constructor sorts the records by x,
 * notes the longest and bins the lengths; finding the records of a view rests on that order.
 * Drawing then takes one path: layout divides the picture into rectangles, and draw fills them,
 * the records first, then axes, keys and histogram. For pixels, count_pixels tallies records into
 * member buffers that paint_density turns into a member image, so two draws of one plot must not
 * overlap in time. Vector output strokes one path per colour group instead.
 */
#include "plot/dot_plot.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "io/atomic_file.h"
#include "plot/plot_scales.h"
#include "plot/russian_words.h"

namespace rovalta::plot {

namespace {

// Sizes are in pixels. layout reserves room with several of these and the drawing methods place
// their parts with the same ones, so a change to one moves both sides together; a literal put in
// its place on one side would not.
constexpr int kPad = 6;         // between the picture's edge and its parts
constexpr int kGap = 24;        // between the plot area and the column beside it
constexpr int kTick = 5;        // a tick mark's length
constexpr int kPartGap = 14;    // between the parts of the column
constexpr int kKindRow = 20;
constexpr int kSwatch = 12;     // a key's colour cell
constexpr int kLeastHistogram = 110;
constexpr int kMostHistogram = 260;
constexpr int kMostColumn = 360;
constexpr int kBandHistogram = 170;  // below the plane
constexpr int kWidestBar = 14;
constexpr double kTickSpacing = 80;  // pixels between ticks, about
// Shared by the constructor, which gives each length its own bar up to this many, and
// draw_length_axis, which must make the same choice for its ticks.
constexpr int kMaxLengthBins = 60;

const QString kTitleSeparator = QStringLiteral(" · ");

const QColor kBackground(255, 255, 255);
const QColor kInk(40, 40, 40);
const QColor kBoundary(150, 150, 150);

// layout measures with this font and draw paints with it, so the rectangles fit the texts only
// while both use it. The size is in pixels, like the constants above, which keeps text and spacing
// in proportion.
QFont plot_font() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(12);
  return font;
}

// Where the letters of a segment lie: letter t of it at (x + 0.5 + t, y + 0.5 ± t).
struct Line {
  double x, y, dy;  // dy is +1 up the diagonal, -1 down it
};
// The half puts a letter at the centre of its unit cell: a segment with x = 3 has its first letter
// at 3.5 and, if it is 4 long, its last at 6.5.
Line line_of(const RepeatSegment& s) { return {s.x + 0.5, s.y + 0.5, s.descending() ? -1.0 : 1.0}; }

// The letters t0 to t1 of a segment that lie in the view; nullopt when none.
std::optional<std::pair<double, double>> visible_part(const RepeatSegment& s, const PlotView& v) {
  // Clips in letters rather than in positions, so one pair of bounds serves both axes. A rising
  // segment at x = 10, y = 20 of length 5, in a view of x 12 to 100 and y 0 to 100, has its first
  // letter at 10.5, so t0 = 1.5 and t1 = 4. The result can be fractional.
  const Line l = line_of(s);
  double t0 = std::max(0.0, v.x0 - l.x), t1 = std::min(s.length - 1.0, v.x1 - l.x);
  if (l.dy > 0) {
    t0 = std::max(t0, v.y0 - l.y);
    t1 = std::min(t1, v.y1 - l.y);
  } else {
    // Down the diagonal y falls as t grows, so the view's upper edge limits the first letter and
    // the lower edge the last.
    t0 = std::max(t0, l.y - v.y1);
    t1 = std::min(t1, l.y - v.y0);
  }
  // Equal bounds still count as visible: a segment of one letter has t0 = t1 = 0. A length of 0
  // gives t1 = -1 and so nothing.
  if (t0 > t1) return std::nullopt;
  return std::pair{t0, t1};
}

// Positions to pixels of a plot area, y growing upwards.
struct Mapping {
  double left, bottom, sx, sy, x0, y0;
  // The view must have some width and height, as both scales divide by them. The bottom is top
  // plus height because QRect::bottom() lies one pixel less. With left 50, width 200 and a view of
  // 0 to 1000, sx is 0.2 and position 500 lands at x = 150.
  Mapping(const QRect& area, const PlotView& v)
      : left(area.left()),
        bottom(area.top() + area.height()),
        sx(area.width() / (v.x1 - v.x0)),
        sy(area.height() / (v.y1 - v.y0)),
        x0(v.x0),
        y0(v.y0) {}
  QPointF at(double x, double y) const { return {left + (x - x0) * sx, bottom - (y - y0) * sy}; }
};

// Calls visit(row * w + col) for every pixel of a w by h grid that the line
// from (x0, y0) to (x1, y1) passes through, in order, once each (a grid
// walk): each letter's pixel among them, and nothing twice. The line's
// coordinates are in pixels from the grid's bottom left, its rows counted
// from the top; pixels off the grid are passed over.
template <class Visit>
void walk_pixels(double x0, double y0, double x1, double y1, int w, int h, const Visit& visit) {
  // Needs x1 >= x0, since columns only step rightwards; rows may go either way. The casts cut
  // towards zero, which picks the right cell for coordinates of 0 or more, as count_pixels gives
  // after clipping to the view.
  auto col = static_cast<int>(x0), up = static_cast<int>(y0);
  const int last_col = static_cast<int>(x1), last_up = static_cast<int>(y1);
  const int step_y = y1 >= y0 ? 1 : -1;
  const double dx = x1 - x0, dy = std::abs(y1 - y0);
  constexpr double kNever = 1e300;
  // How far along the line (0 to 1) the next column and row begin.
  double next_x = dx > 0 ? (col + 1 - x0) / dx : kNever;
  double next_y = dy > 0 ? (step_y > 0 ? up + 1 - y0 : y0 - up) / dy : kNever;
  const double each_x = dx > 0 ? 1 / dx : kNever, each_y = dy > 0 ? 1 / dy : kNever;
  // The number of steps is fixed before the walk, so rounding in next_x and next_y cannot make it
  // run on. From (0.5, 0.5) to (2.5, 1.5) there are 2 column steps and 1 row step, which visit the
  // cells (0,0), (1,0), (1,1) and (2,1), given as column and row upwards.
  for (int moves = std::abs(last_col - col) + std::abs(last_up - up);; --moves) {
    const int row = h - 1 - up;
    // A clipped line can end exactly on the view's edge, which gives a column equal to w or a row
    // of -1; such cells have no place in the buffers.
    if (col >= 0 && col < w && row >= 0 && row < h)
      visit(static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col));
    if (moves == 0) break;
    // On a tie the row moves first, so a line through the cells' corners also visits the cell
    // beside each corner: from (0.5, 0.5) to (2.5, 2.5) it visits five cells, not three.
    if (next_x < next_y) {
      next_x += each_x;
      ++col;
    } else {
      next_y += each_y;
      up += step_y;
    }
  }
}

// The texts of one language.
struct Words {
  // Both languages fill these fields by position, and neighbouring strings would compile in either
  // order, so a new field must go into both tables at the same place. The arrays are indexed by
  // the numeric values of PositionUnit and RepeatKind.
  const char* tandem;
  const char* pattern;
  const char* min_length;   // followed by the length
  const char* forgiving;    // followed by the mismatches forgiven
  const char* exact;
  const char* records;      // %1 is the number of records
  const char* records_in_view;  // %1 of them in view, of %2
  const char* first_copy;
  const char* second_copy;
  const char* pattern_offset;
  const char* sequence_position;
  const char* units[3];     // bp, kb, Mb
  const char* unit_form;    // %1 the axis, %2 its unit
  const char* per_pixel;
  const char* identity;
  const char* lengths;
  const char* length_axis;
  const char* count_axis;
  const char* kinds[kRepeatKinds];
  const char* readings[2];  // a pattern search's forward and backward readings
  const char* svg_title;
  const char* large_counts[2];  // after a count in thousands, in millions
};

// The kinds, the units and the counts' words are the windows' own (russian_words.h).
constexpr Words kRussian = {
    "тандемный поиск", "поиск шаблона", "длина от ", "ошибок до ", "без ошибок", russian::kRecordsCount,
    russian::kRecordsInView,
    "первая копия", "вторая копия", "позиция в шаблоне", "позиция в последовательности",
    {russian::kPositionUnits[0], russian::kPositionUnits[1], russian::kPositionUnits[2]}, "%1, %2",
    russian::kRecordsPerPixel, "сходство копий, %", "Длины повторов", "длина, п. н.", "число (лог.)",
    {russian::kKinds[0], russian::kKinds[1], russian::kKinds[2], russian::kKinds[3]},
    {"прямое чтение", "обратное чтение"}, "Точечная диаграмма", {russian::kThousands, russian::kMillions}};
constexpr Words kEnglish = {
    "tandem search", "pattern search", "min length ", "up to ", "exact", "%1 records",
    "%1 of %2 records in view",
    "first copy", "second copy", "pattern offset", "sequence position",
    {"bp", "kb", "Mb"}, "%1 (%2)", "records per pixel", "identity, %", "Repeat lengths",
    "length (bp)", "count (log)",
    {"direct", "complement", "mirror", "reverse complement"}, {"forward reading", "backward reading"},
    "Dot plot", {"k", "M"}};

const Words& words_of(Language language) { return language == Language::english ? kEnglish : kRussian; }

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

QString kind_caption(const Words& words, RepeatKind kind, bool pattern) {
  // For a pattern search each kind other than direct is captioned as the backward reading.
  if (pattern) return text(words.readings[kind == RepeatKind::direct ? 0 : 1]);
  return text(words.kinds[static_cast<int>(kind)]);
}

// 1, 10, 100, 1k, 10k, ... (1 тыс., 10 тыс.): a histogram's counts.
QString count_text(double count, const Words& words) {
  // QString::number prints a double with up to six significant digits and no trailing zeros, so
  // 2500 becomes 2.5 and the thousands word. Below 1000 the fraction is cut off. draw_length_axis
  // labels lengths with this too.
  if (count >= 1e6) return QString::number(count / 1e6) + text(words.large_counts[1]);
  if (count >= 1e3) return QString::number(count / 1e3) + text(words.large_counts[0]);
  return QString::number(static_cast<long long>(count));
}

// A text that fits `width`, or none when too little of it would show.
QString fitted(const QFontMetrics& metrics, const QString& whole, double width) {
  const QString cut = metrics.elidedText(whole, Qt::ElideRight, static_cast<int>(width));
  // A cut text of one letter and an ellipsis tells nothing, so it becomes empty. The comparison
  // with the whole keeps short texts that fit uncut, such as a one-letter file name.
  return cut.size() < 3 && cut != whole ? QString() : cut;
}

// "first copy, kb": an axis's title with its unit.
QString axis_title(const Words& words, const char* axis, PositionUnit unit) {
  // The arg call with two strings fills both places in one pass, so a percent sign in the first
  // text is not taken for a place to fill.
  return text(words.unit_form).arg(text(axis), text(words.units[static_cast<int>(unit)]));
}

// Which ticks are a sequence record's start: their labels go first.
std::vector<bool> starts_of(const AxisTicks& axis) {
  // The result runs parallel to axis.ticks, so it can be passed to fitting_labels beside spans
  // built from the same ticks.
  std::vector<bool> starts;
  for (const AxisTick& tick : axis.ticks) starts.push_back(tick.value == 0);
  return starts;
}

// Draws `text` turned upwards, centred on `centre`, across `length` pixels.
void draw_upwards(QPainter& painter, QPointF centre, double length, const QString& words) {
  const QFontMetrics metrics(painter.font());
  painter.save();
  // Moving the origin to the centre before turning makes the rectangle below symmetric about it,
  // so its width runs along the vertical on screen. The turn would carry over to later drawing
  // without the restore.
  painter.translate(centre);
  painter.rotate(-90);
  painter.drawText(QRectF(-length / 2, -metrics.height() / 2.0, length, metrics.height()), Qt::AlignCenter,
                   fitted(metrics, words, length));
  painter.restore();
}

// A histogram's counts on a logarithmic scale, `pixels` high: a decade per
// tick, from 1, up to `most`.
struct CountScale {
  // The added 0.3 gives a count of 1 a visible bar, as its logarithm is 0. With 100 pixels and a
  // highest count of 1000, decades is 3.3, a count of 1 is about 9 pixels high and 1000 fills all
  // 100. The floor of 1 keeps a histogram whose counts are all 1 at 30 of 100 pixels rather than
  // full height.
  CountScale(int pixels, std::int64_t most)
      : pixels(pixels), most(most), decades(std::max(std::log10(static_cast<double>(most)) + 0.3, 1.0)) {}
  double height_of(double count) const { return count <= 0 ? 0.0 : pixels * (std::log10(count) + 0.3) / decades; }

  int pixels;
  std::int64_t most;
  double decades;
};

// The histogram's caption and frame in `box`, and left of its bars the
// count's title (upwards), below them the length's; returns where the bars
// go, with room left of them for the count's labels and below them for the
// length's.
QRect draw_histogram_frame(QPainter& painter, const QRect& box, const Words& words) {
  const QFontMetrics metrics(painter.font());
  const int line = metrics.height();
  painter.drawText(QRect(box.left(), box.top(), box.width(), line), Qt::AlignLeft,
                   metrics.elidedText(text(words.lengths), Qt::ElideRight, box.width()));
  // Room for a label as wide as that of 100,000. draw_count_axis works out the same width to place
  // its labels, so the two expressions must change together.
  const int count_labels = metrics.horizontalAdvance(count_text(1e5, words)) + 2;
  const int left = box.left() + line + 2 + count_labels + kTick;
  // The width of two digits is left free on the right, because the last length's label is centred
  // on its tick and can reach past the bars. Both sizes stay at least 1 in a cramped box.
  const QRect bars(left, box.top() + line + 6 + line / 2,
                   std::max(box.right() - left - metrics.horizontalAdvance(QStringLiteral("00")), 1),
                   std::max(box.height() - (line + 6 + line / 2) - (kTick + 2 + 2 * line), 1));
  // A one-pixel pen draws a rectangle's right and bottom edges one pixel beyond its size, so the
  // frame is shrunk to stay within the bars' area.
  painter.drawRect(bars.adjusted(0, 0, -1, -1));
  draw_upwards(painter, QPointF(box.left() + line / 2.0, bars.center().y()), bars.height() + line,
               text(words.count_axis));
  painter.drawText(QRect(bars.left(), bars.bottom() + kTick + 2 + line, bars.width(), line), Qt::AlignCenter,
                   metrics.elidedText(text(words.length_axis), Qt::ElideRight, bars.width()));
  return bars;
}

// The count's ticks left of the bars, a decade apart, and the labels that fit.
void draw_count_axis(QPainter& painter, const QRect& bars, const CountScale& counts, const Words& words) {
  const QFontMetrics metrics(painter.font());
  const int line = metrics.height();
  const int count_labels = metrics.horizontalAdvance(count_text(1e5, words)) + 2;
  std::vector<LabelSpan> spans;
  std::vector<double> ticks;
  // Spans are measured upwards from the foot of the bars, so they come in rising order as the
  // ticks do. The painter's y grows downwards, hence the subtractions from the bottom.
  for (double tick = 1; tick <= counts.most; tick *= 10) {
    const double up = counts.height_of(tick);
    spans.push_back({up - line / 2.0, up + line / 2.0});
    ticks.push_back(tick);
    painter.drawLine(QPointF(bars.left() - kTick, bars.bottom() + 1 - up),
                     QPointF(bars.left(), bars.bottom() + 1 - up));
  }
  const std::vector<bool> drawn = fitting_labels(spans, -line, bars.height() + line / 2.0, 0);
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (drawn[i])
      painter.drawText(
          QRectF(bars.left() - kTick - 2 - count_labels, bars.bottom() + 1 - spans[i].high, count_labels, line),
          Qt::AlignRight | Qt::AlignVCenter, count_text(ticks[i], words));
}

}  // namespace

QColor kind_colour(RepeatKind kind) {
  switch (kind) {
    case RepeatKind::direct:
      return QColor(20, 90, 200);
    case RepeatKind::complement:
      return QColor(0, 150, 70);
    case RepeatKind::mirror:
      return QColor(230, 130, 0);
    case RepeatKind::reverse_complement:
      return QColor(200, 20, 120);
  }
  return kInk;
}

QColor mismatch_colour(int k, int classes) {
  static const std::array<QColor, 5> ramp = {QColor(20, 90, 200), QColor(0, 160, 160), QColor(110, 170, 0),
                                             QColor(235, 140, 0), QColor(210, 30, 30)};
  const int last = static_cast<int>(ramp.size()) - 1;
  // Spreads the classes over the whole ramp, so the first and last keep its end colours whatever
  // their number: three classes take the entries 0, 2 and 4, two take 0 and 4. With more than
  // five, some classes share a colour.
  const int at = classes <= 1 ? 0 : static_cast<int>(std::lround(static_cast<double>(k) * last / (classes - 1)));
  return ramp[static_cast<std::size_t>(std::clamp(at, 0, last))];
}

QColor shade(const QColor& colour, int density_class) {
  // One record in the colour itself, so that it shows at any scale; the
  // densest class at under half its brightness, still of its hue.
  static constexpr std::array<double, kDensityClasses> brightness = {1.0, 0.8, 0.62, 0.45};
  // Only the HSV value is scaled; hue and saturation stay. A grey has no hue, which Qt gives as -1
  // and accepts back, so the grey base of the density key stays grey.
  const double value = colour.valueF() * brightness[static_cast<std::size_t>(std::clamp(density_class, 0, kDensityClasses - 1))];
  return QColor::fromHsvF(colour.hsvHueF(), colour.hsvSaturationF(), value);
}

// record_names_ is built from the members, as the parameters have been moved from by then. Members
// are initialised in the order of their declaration, so it must stay declared after records_ and
// labels_.
DotPlot::DotPlot(RepeatPlane plane, std::vector<SequenceRecord> records, PlotLabels labels)
    : plane_(std::move(plane)),
      records_(std::move(records)),
      labels_(std::move(labels)),
      record_names_(axis_record_names(records_, labels_.record_files)) {
  // Finds the lowest identity among the records, which sets the classes: 3 mismatches in 30
  // letters give 0.9. This comes before the return below, so a plane without records still gets
  // its classes, for an identity of 1.
  if (plane_.mismatches_forgiven > 0) {
    double least = 1;
    for (const RepeatSegment& s : plane_.segments)
      least = std::min(least, 1.0 - static_cast<double>(s.mismatches) / std::max(s.length, 1));
    identity_classes_ = identity_classes(least);
  }
  // Without records there is no shortest or longest to dereference. lengths_ then stays empty,
  // which draw_histogram checks for.
  if (plane_.segments.empty()) return;
  // starting_near searches by halves and needs this order. Being stable, the sort keeps records
  // with equal x in the order they were given.
  std::stable_sort(plane_.segments.begin(), plane_.segments.end(),
                   [](const RepeatSegment& a, const RepeatSegment& b) { return a.x < b.x; });
  const auto [shortest, longest] = std::minmax_element(
      plane_.segments.begin(), plane_.segments.end(),
      [](const RepeatSegment& a, const RepeatSegment& b) { return a.length < b.length; });
  // The furthest a record can reach to the right of its start, which starting_near needs as its
  // margin to the left of a view.
  longest_ = longest->length;
  const std::int64_t low = std::max(shortest->length, 1), high = std::max(longest->length, 1);
  // A bar per length while they are few; else bins of equal ratio, as
  // repeat lengths spread over orders of magnitude.
  const std::int64_t lengths = high - low + 1;
  const int bins = static_cast<int>(std::min<std::int64_t>(lengths, kMaxLengthBins));
  // The ratio is taken to high + 1 because bins include both ends. For lengths 10 to 9999 it is
  // 1000 to the power 1/60, about 1.122, and the first bins come out as 10 to 11, 12 to 12 and 13
  // to 14.
  const double ratio = std::pow(static_cast<double>(high + 1) / low, 1.0 / bins);
  std::int64_t from = low;
  for (int b = 0; b < bins && from <= high; ++b) {
    std::int64_t to = lengths <= kMaxLengthBins ? from : static_cast<std::int64_t>(std::ceil(low * std::pow(ratio, b + 1))) - 1;
    // At small lengths a ratio step can be less than one letter; the clamp then gives the bin one
    // length instead of none. The bins follow one another without gaps, and the last is stretched
    // to high so that rounding in pow cannot lose the longest records.
    to = std::clamp<std::int64_t>(to, from, high);
    if (b == bins - 1) to = high;
    lengths_.push_back({from, to, 0});
    from = to + 1;
  }
  for (const RepeatSegment& s : plane_.segments) {
    // Finds the first bin that begins above the length; the one before it holds the length. There
    // is always one before, as the first bin begins at the shortest length, with lengths under 1
    // raised to 1 here as they were there.
    const auto bin = std::upper_bound(lengths_.begin(), lengths_.end(), std::max<std::int64_t>(s.length, 1),
                                      [](std::int64_t length, const LengthBin& b) { return length < b.low; });
    ++std::prev(bin)->count;
  }
}

PlotView DotPlot::whole() const {
  // At least 1 each way, so that an empty plane still gives Mapping an extent to divide by.
  return {0, static_cast<double>(std::max<std::int64_t>(plane_.width, 1)), 0,
          static_cast<double>(std::max<std::int64_t>(plane_.height, 1))};
}

QString DotPlot::title(const PlotView& view) const {
  const QString files = files_text();
  return files.isEmpty() ? search_text(view) : files + kTitleSeparator + search_text(view);
}

std::size_t DotPlot::records_in(const PlotView& view) const {
  // starting_near narrows by x alone; visible_part then decides each record exactly, with its y.
  const auto near = starting_near(view, longest_);
  return static_cast<std::size_t>(std::count_if(near.begin(), near.end(), [&view](const RepeatSegment& s) {
    return visible_part(s, view).has_value();
  }));
}

QString DotPlot::files_text() const {
  QStringList files;
  for (const std::string& path : labels_.files) {
    const std::size_t slash = path.find_last_of('/');
    files << QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return files.join(QStringLiteral(", "));
}

QString DotPlot::search_text(const PlotView& view) const {
  const Words& words = words_of(labels_.language);
  QStringList parts;
  // A plot before any search names the direct kind, as the window's empty plot always has.
  QStringList kinds;
  for (const RepeatKind kind : plane_.kinds.empty() ? std::vector{RepeatKind::direct} : plane_.kinds)
    kinds << kind_caption(words, kind, plane_.pattern);
  parts << text(plane_.pattern ? words.pattern : words.tandem) + QStringLiteral(": ") +
               kinds.join(QStringLiteral(", "));
  parts << text(words.min_length) + QString::number(plane_.min_length);
  parts << (plane_.mismatches_forgiven > 0 ? text(words.forgiving) + QString::number(plane_.mismatches_forgiven)
                                           : text(words.exact));
  const PlotView all = whole();
  // Any edge drawn inwards counts as zoomed. The count in view, which goes through the nearby
  // records, is made just in that case.
  const bool zoomed = view.x0 > all.x0 || view.x1 < all.x1 || view.y0 > all.y0 || view.y1 < all.y1;
  parts << (zoomed ? text(words.records_in_view).arg(records_in(view)).arg(plane_.segments.size())
                   : text(words.records).arg(plane_.segments.size()));
  return parts.join(kTitleSeparator);
}

PlotLayout DotPlot::layout(QSize size) const {
  const QFontMetrics metrics(plot_font());
  const int line = metrics.height();
  // Across a pattern plot run pattern offsets, which belong to no sequence record, so names go
  // along the bottom only when both axes show the buffer. A single record is not named.
  const bool names_across = !plane_.pattern && records_.size() > 1, names_up = records_.size() > 1;
  PlotLayout parts;
  parts.title = QRect(kPad, kPad, std::max(size.width() - 2 * kPad, 1), line);
  // Left of the area: the axis title, the record names, the tick labels and
  // marks; below it the same, downwards. Half a line above it for the top
  // tick label.
  const int left = kPad + line + (names_up ? line + 2 : 0) + metrics.horizontalAdvance(QStringLiteral("8888888")) + kTick + 4;
  const int top = parts.title.bottom() + 1 + kPad + line / 2;
  // These terms follow the rows of draw_bottom_axis: marks, tick labels, record names if any, axis
  // title, margin. A row added there needs its height here.
  const int below = kTick + 2 + line + (names_across ? line + 2 : 0) + line + kPad;
  const int key_height = 2 * line + kSwatch + 6;
  // Two rows for a pattern, as draw_kinds then skips the two complemented kinds.
  const int colours_height = colours_mismatches() ? key_height : (plane_.pattern ? 2 : kRepeatKinds) * kKindRow;
  const int keys_height = colours_height + kPartGap + key_height;

  // The keys and the histogram go in a column beside the area or, when
  // that leaves the square plane larger, in a band below it.
  const int column = std::clamp(size.width() / 5, 150, 300);
  int width = std::max(size.width() - left - column - 2 * kGap, 1), height = std::max(size.height() - top - below, 1);
  const int band = std::max(keys_height, kBandHistogram);
  // The side of the square if keys and histogram went below it. With left 100, top 40, below 50
  // and band 170, a 600 by 1000 picture gives 476 against 302 beside a column, so the band wins;
  // at 1000 by 600 it is 316 against 510, and the column stays.
  const int side_below = std::min(size.width() - left - kGap, size.height() - top - below - kGap - band);
  const bool square = !plane_.pattern;  // both axes show the buffer: one scale for both
  const bool in_band = square && side_below > std::min(width, height);
  if (in_band) {
    width = height = std::max(side_below, 1);
  } else if (square) {
    width = height = std::min(width, height);
  }
  parts.area = QRect(left, top, width, height);

  // Each part where it fits whole: the key of the colours, that of the
  // shading, then the histogram.
  struct Stack {
    QRect box;
    int free_from;
    QRect take(int part_height) {
      // A part that does not fit returns an empty rectangle, which draw skips, and leaves
      // free_from as it was, so a lower part asked for later can still use the room.
      if (box.width() < 60 || free_from + part_height > box.bottom() + 1) return QRect();
      const QRect part(box.left(), free_from, box.width(), part_height);
      free_from += part_height + kPartGap;
      return part;
    }
  };
  QRect keys_box, histogram_box;
  if (in_band) {
    // below already ends in a margin of kPad; taking it off keeps the gap at kGap and leaves kPad
    // free under the band.
    const int band_top = parts.area.bottom() + 1 + below + kGap - kPad;
    keys_box = QRect(kPad, band_top, std::min(column, size.width() - 2 * kPad), band);
    histogram_box = QRect(keys_box.right() + 1 + kGap, band_top,
                          std::min(size.width() - keys_box.right() - 1 - kGap - kPad, 2 * kMostHistogram), band);
  } else {
    keys_box = QRect(parts.area.right() + 1 + kGap, top,
                     std::min(size.width() - parts.area.right() - 1 - kGap - kPad, kMostColumn), size.height() - top - kPad);
  }
  Stack keys{keys_box, keys_box.top()};
  (colours_mismatches() ? parts.mismatch_key : parts.kinds) = keys.take(colours_height);
  parts.density_key = keys.take(key_height);
  // In the column the histogram goes on from where the keys stopped, so this copy must be made
  // after both keys have taken their room. In the band it has a box of its own.
  Stack lengths = in_band ? Stack{histogram_box, histogram_box.top()} : keys;
  // The histogram takes what is left, up to its largest height, and is dropped when less than
  // kLeastHistogram remains.
  const int room = std::min(lengths.box.bottom() + 1 - lengths.free_from, kMostHistogram);
  if (room >= kLeastHistogram) parts.histogram = lengths.take(room);
  return parts;
}

void DotPlot::draw(QPainter& painter, QSize size, const PlotView& view, bool vector) const {
  const Words& words = words_of(labels_.language);
  painter.save();
  // Set before any measuring, as the helpers take their metrics from the painter's font.
  painter.setFont(plot_font());
  painter.fillRect(QRect(QPoint(0, 0), size), kBackground);
  const PlotLayout parts = layout(size);
  const QFontMetrics metrics(painter.font());
  painter.setPen(kInk);
  // The search whole where it fits, the files in what room is left.
  const QString search = search_text(view);
  const int files_room = parts.title.width() - metrics.horizontalAdvance(kTitleSeparator + search);
  const QString files = files_text().isEmpty() ? QString() : fitted(metrics, files_text(), files_room);
  painter.drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter,
                   files.isEmpty() ? metrics.elidedText(search, Qt::ElideRight, parts.title.width())
                                   : files + kTitleSeparator + search);
  // The records come before the axes because the pixel image is opaque and covers the whole area;
  // drawn later, it would hide the record boundaries and the frame.
  draw_records(painter, parts.area, view, vector);
  const QRect column(parts.area.right() + 1 + kGap, 0, std::max(size.width() - parts.area.right() - 1 - kGap, 0),
                     size.height());
  draw_axes(painter, parts.area, column, view);
  if (!parts.kinds.isEmpty()) draw_kinds(painter, parts.kinds);
  if (!parts.mismatch_key.isEmpty()) {
    std::vector<QColor> colours;
    QStringList texts;
    for (int k = 0; k < static_cast<int>(identity_classes_.size()); ++k) {
      colours.push_back(group_colour(k));
      texts << QString::fromStdString(identity_class_text(identity_classes_, k));
    }
    draw_key(painter, parts.mismatch_key, text(words.identity), colours, texts);
  }
  // layout reserves this key for vector pictures too, though it is not drawn there, so both forms
  // of a picture have their parts in the same places.
  if (!parts.density_key.isEmpty()) {
    // By identity, or with several kinds, every hue darkens alike: the key shows it in grey.
    const QColor base = colours_each_pixel() ? kBoundary : kind_colour(plane_.kinds.empty() ? RepeatKind::direct
                                                                                             : plane_.kinds.front());
    std::vector<QColor> colours;
    QStringList texts;
    for (int d = 0; d < kDensityClasses; ++d) {
      colours.push_back(shade(base, d));
      // A class runs up to one below the next one's start: starts of 2 and 5 give "2–4", starts of
      // 1 and 2 give "1", and the last class gets a plus sign.
      const std::uint32_t low = kDensityStarts[d];
      texts << (d + 1 == kDensityClasses ? QString::number(low) + u'+'
                : kDensityStarts[d + 1] - 1 == low
                    ? QString::number(low)
                    : QString::number(low) + QStringLiteral("\u2013") + QString::number(kDensityStarts[d + 1] - 1));
    }
    // Vector pictures draw each record as a line: no shading to explain.
    if (!vector) draw_key(painter, parts.density_key, text(words.per_pixel), colours, texts);
  }
  if (!parts.histogram.isEmpty()) draw_histogram(painter, parts.histogram);
  painter.restore();
}

std::span<const RepeatSegment> DotPlot::starting_near(const PlotView& view, double margin) const {
  const auto by_x = [](const RepeatSegment& s, double x) { return s.x < x; };
  // Records always run rightwards from x, so one that starts more than margin before the view
  // cannot reach it, and one that starts at its right edge or later lies outside. With longest_ 50
  // and a view from 1000, the search begins at x = 950. The span points into plane_.segments.
  const auto first = std::lower_bound(plane_.segments.begin(), plane_.segments.end(), view.x0 - margin, by_x);
  const auto last = std::lower_bound(first, plane_.segments.end(), view.x1, by_x);
  return {first, last};
}

int DotPlot::group_of(const RepeatSegment& s) const {
  // group_colour turns this number back into a colour, so the two must branch on the same
  // condition: the number means an identity class in one case and a kind in the other.
  return colours_mismatches() ? identity_class(identity_classes_, s.mismatches, s.length) : static_cast<int>(s.kind);
}

QColor DotPlot::group_colour(int group) const {
  return colours_mismatches() ? mismatch_colour(group, static_cast<int>(identity_classes_.size()))
                              : kind_colour(static_cast<RepeatKind>(group));
}

void DotPlot::draw_records(QPainter& painter, const QRect& area, const PlotView& view, bool vector) const {
  const std::span<const RepeatSegment> near = starting_near(view, longest_);
  if (vector) {
    draw_record_paths(painter, area, view, near);
    return;
  }
  // Density: each pixel counts the records that pass through it, once each.
  // The records of one search are of one kind, which colours all. By
  // mismatches, or with the records of several kinds, a pixel takes the
  // least class or kind that passes through it.
  const int kind = count_pixels(area, view, near);
  // Must follow count_pixels with the same area, as it reads the counts and groups left in the
  // members and takes their size on trust from the area.
  paint_density(area.size(), kind);
  painter.drawImage(area.topLeft(), density_);
}

void DotPlot::draw_record_paths(QPainter& painter, const QRect& area, const PlotView& view,
                                std::span<const RepeatSegment> near) const {
  const Mapping map(area, view);
  // One path per group keeps an SVG small, with one element per colour rather than one per record.
  // The map is ordered, so groups are stroked from the lowest up and a higher one lies on top
  // where lines cross.
  std::map<int, QPainterPath> paths;
  for (const RepeatSegment& s : near) {
    const auto part = visible_part(s, view);
    if (!part) continue;
    const Line l = line_of(s);
    const QPointF from = map.at(l.x + part->first, l.y + l.dy * part->first);
    QPointF to = map.at(l.x + part->second, l.y + l.dy * part->second);
    // A record shorter than a pixel still shows as a dot.
    if (std::abs(to.x() - from.x()) + std::abs(to.y() - from.y()) < 0.5) to += QPointF(0.5, l.dy > 0 ? -0.5 : 0.5);
    QPainterPath& path = paths[group_of(s)];
    path.moveTo(from);
    path.lineTo(to);
  }
  painter.save();
  // The ends are already clipped to the view, but a pen has width and short records are
  // lengthened, so a line at the edge could spill onto the axes.
  painter.setClipRect(area);
  for (const auto& [group, path] : paths) {
    QPen pen(group_colour(group), 1);
    // A cosmetic pen stays one pixel wide under any scale set on the painter.
    pen.setCosmetic(true);
    painter.strokePath(path, pen);
  }
  painter.restore();
}

int DotPlot::count_pixels(const QRect& area, const PlotView& view, std::span<const RepeatSegment> near) const {
  const Mapping map(area, view);
  const int w = area.width(), h = area.height();
  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::vector<std::uint16_t>& counts = counts_;
  counts.assign(pixels, 0);
  std::vector<std::uint8_t>& groups = groups_;
  // The largest byte stands for no group yet, so the first record through a pixel always wins the
  // minimum. The buffer is filled and read under the same condition, and is otherwise left stale.
  if (colours_each_pixel()) groups.assign(pixels, UINT8_MAX);
  std::array<std::uint32_t, kRepeatKinds> kind_records{};
  for (const RepeatSegment& s : near) {
    const auto part = visible_part(s, view);
    if (!part) continue;
    const auto group = static_cast<std::uint8_t>(group_of(s));
    const Line l = line_of(s);
    const auto [t0, t1] = *part;
    // Measured from the area's lower left corner with y upwards, as walk_pixels expects, not in
    // the painter's coordinates that map.at gives.
    const double x0 = (l.x + t0 - view.x0) * map.sx, y0 = (l.y + l.dy * t0 - view.y0) * map.sy;
    const double x1 = (l.x + t1 - view.x0) * map.sx, y1 = (l.y + l.dy * t1 - view.y0) * map.sy;
    walk_pixels(x0, y0, x1, y1, w, h, [&](std::size_t at) {
      // Stops at 65535. Wrapping round to 0 would paint the busiest pixels as background.
      counts[at] += counts[at] != UINT16_MAX;
      if (colours_each_pixel()) groups[at] = std::min(groups[at], group);
    });
    ++kind_records[static_cast<std::size_t>(s.kind)];
  }
  // The kind with the most records in view; on a tie, or with none in view, the lowest.
  // paint_density uses it when one kind colours the whole picture.
  return static_cast<int>(std::max_element(kind_records.begin(), kind_records.end()) - kind_records.begin());
}

void DotPlot::paint_density(QSize size, int kind) const {
  const int w = size.width(), h = size.height();
  const int group_count = colours_mismatches() ? static_cast<int>(identity_classes_.size())
                          : colours_each_pixel() ? kRepeatKinds
                                                 : 1;
  // Colours are worked out once per group and density class, so that the loop over the pixels does
  // no HSV conversion.
  std::vector<std::array<QRgb, kDensityClasses>> palette(static_cast<std::size_t>(group_count));
  for (int g = 0; g < group_count; ++g)
    for (int d = 0; d < kDensityClasses; ++d)
      palette[static_cast<std::size_t>(g)][static_cast<std::size_t>(d)] =
          shade(group_colour(colours_each_pixel() ? g : kind), d).rgb();
  // The image is kept between draws and made anew when the size changes. It needs no clearing,
  // since the loop below writes each pixel.
  if (density_.size() != size) density_ = QImage(w, h, QImage::Format_RGB32);
  for (int row = 0; row < h; ++row) {
    auto* out = reinterpret_cast<QRgb*>(density_.scanLine(row));
    const std::size_t first = static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
    for (int col = 0; col < w; ++col) {
      const std::size_t at = first + static_cast<std::size_t>(col);
      const std::uint32_t n = counts_[at];
      out[col] = n == 0 ? kBackground.rgb()
                        : palette[colours_each_pixel() ? groups_[at] : 0][static_cast<std::size_t>(density_class(n))];
    }
  }
}

void DotPlot::draw_axes(QPainter& painter, const QRect& area, const QRect& column, const PlotView& view) const {
  painter.save();
  draw_boundaries(painter, area, view);
  // draw_boundaries leaves its dashed grey pen on the painter, so the ink must be set again before
  // the frame.
  painter.setPen(kInk);
  painter.drawRect(area.adjusted(0, 0, -1, -1));
  const auto [xs, ys] = axes_ticks(area, view);
  draw_bottom_axis(painter, area, column, view, xs);
  draw_left_axis(painter, area, view, ys);
  painter.restore();
}

void DotPlot::draw_boundaries(QPainter& painter, const QRect& area, const PlotView& view) const {
  const Mapping map(area, view);
  painter.setPen(QPen(kBoundary, 1, Qt::DashLine));
  for (const SequenceRecord& record : records_) {
    // Strictly inside the view: a record that begins at its edge would put a dashed line on the
    // frame.
    if (!plane_.pattern && record.begin > view.x0 && record.begin < view.x1) {
      const double x = map.at(record.begin, 0).x();
      painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    if (record.begin > view.y0 && record.begin < view.y1) {
      const double y = map.at(0, record.begin).y();
      painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
  }
}

std::pair<AxisTicks, AxisTicks> DotPlot::axes_ticks(const QRect& area, const PlotView& view) const {
  const std::span<const SequenceRecord> across_records =
      plane_.pattern ? std::span<const SequenceRecord>() : std::span<const SequenceRecord>(records_);
  const double wanted_x = std::max(area.width() / kTickSpacing, 2.0);
  const double wanted_y = std::max(area.height() / kTickSpacing, 2.0);
  AxisTicks xs = axis_ticks(view.x0, view.x1, wanted_x, across_records);
  AxisTicks ys = axis_ticks(view.y0, view.y1, wanted_y, records_);
  // Each axis picks its own unit at first. When both show the buffer and differ, both are made
  // again with the larger one, so bp beside kb ends as kb on both. A pattern's axes count
  // different things and may differ.
  if (!plane_.pattern && xs.unit != ys.unit) {
    const PositionUnit unit = std::max(xs.unit, ys.unit);
    xs = axis_ticks(view.x0, view.x1, wanted_x, across_records, unit);
    ys = axis_ticks(view.y0, view.y1, wanted_y, records_, unit);
  }
  return {std::move(xs), std::move(ys)};
}

void DotPlot::draw_bottom_axis(QPainter& painter, const QRect& area, const QRect& column, const PlotView& view,
                               const AxisTicks& xs) const {
  const Words& words = words_of(labels_.language);
  const Mapping map(area, view);
  const QFontMetrics metrics(painter.font());
  const int line = metrics.height();
  std::vector<LabelSpan> spans;
  std::vector<QString> labels;
  for (const AxisTick& tick : xs.ticks) {
    const double px = map.at(tick.position, 0).x();
    painter.drawLine(QPointF(px, area.bottom() + 1), QPointF(px, area.bottom() + kTick));
    labels.push_back(QString::fromStdString(tick_text(tick, xs.decimals)));
    const double half = metrics.horizontalAdvance(labels.back()) / 2.0;
    spans.push_back({px - half, px + half});
  }
  // Labels keep off the column beside and off one another.
  const std::vector<bool> drawn = fitting_labels(spans, kPad, column.left() - kPad, 6, starts_of(xs));
  const double labels_top = area.bottom() + kTick + 2;
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (drawn[i])
      painter.drawText(QRectF(spans[i].low, labels_top, spans[i].high - spans[i].low + 1, line), Qt::AlignCenter,
                       labels[i]);
  // Rows are stacked downwards from here: the names take one only when there are several records,
  // and the title moves down by the same line + 2 that layout adds.
  double next_row = labels_top + line;
  if (!plane_.pattern && records_.size() > 1) {
    draw_record_names(painter, area, view, true, next_row + 2);
    next_row += line + 2;
  }
  painter.drawText(QRectF(area.left(), next_row, area.width(), line), Qt::AlignCenter,
                   fitted(metrics, axis_title(words, plane_.pattern ? words.pattern_offset : words.first_copy, xs.unit),
                          area.width()));
}

void DotPlot::draw_left_axis(QPainter& painter, const QRect& area, const PlotView& view, const AxisTicks& ys) const {
  const Words& words = words_of(labels_.language);
  const Mapping map(area, view);
  const QFontMetrics metrics(painter.font());
  const int line = metrics.height();
  const bool names_up = records_.size() > 1;
  const double label_right = area.left() - kTick - 3;
  // To the left of this lie the axis title and, with several records, their names; the terms are
  // those of layout's left margin.
  const double label_left = kPad + line + (names_up ? line + 2 : 0);
  std::vector<LabelSpan> spans;
  std::vector<QString> labels;
  for (const AxisTick& tick : ys.ticks) {
    const double py = map.at(0, tick.position).y();
    painter.drawLine(QPointF(area.left() - kTick, py), QPointF(area.left() - 1, py));
    labels.push_back(QString::fromStdString(tick_text(tick, ys.decimals)));
    // Counted upwards from the area's bottom, as the ticks come.
    const double up = area.bottom() + 1 - py;
    const bool fits = metrics.horizontalAdvance(labels.back()) <= label_right - label_left;
    // A label too wide for its column gets a span far outside the limits passed to fitting_labels.
    // It is not just skipped, as spans, labels and ticks must stay matched by index.
    spans.push_back(fits ? LabelSpan{up - line / 2.0, up + line / 2.0} : LabelSpan{-1e9, -1e9});
  }
  const std::vector<bool> drawn = fitting_labels(spans, -line, area.height() + line / 2.0, 2, starts_of(ys));
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (drawn[i])
      painter.drawText(QRectF(label_left, area.bottom() + 1 - spans[i].high, label_right - label_left, line),
                       Qt::AlignRight | Qt::AlignVCenter, labels[i]);
  if (names_up) draw_record_names(painter, area, view, false, kPad + line + 2);
  draw_upwards(painter, QPointF(kPad + line / 2.0, area.center().y()), area.height(),
               axis_title(words, plane_.pattern ? words.sequence_position : words.second_copy, ys.unit));
}

void DotPlot::draw_record_names(QPainter& painter, const QRect& area, const PlotView& view, bool across,
                                double row) const {
  const Mapping map(area, view);
  const QFontMetrics metrics(painter.font());
  const int line = metrics.height();
  for (const SequenceRecord& record : records_) {
    const double low = across ? view.x0 : view.y0, high = across ? view.x1 : view.y1;
    // The name is centred on the part of the record in view, so it stays readable when the view
    // cuts the record.
    const double from = std::max<double>(record.begin, low), to = std::min<double>(record.end, high);
    if (from >= to) continue;
    // The index comes from the record's address within records_, so the loop must go by reference;
    // a copy would give a meaningless difference.
    const QString name = QString::fromStdString(record_names_[static_cast<std::size_t>(&record - records_.data())]);
    if (across) {
      const double left = map.at(from, 0).x(), right = map.at(to, 0).x();
      // A name shows whole or not at all.
      if (metrics.horizontalAdvance(name) <= right - left - 4)
        painter.drawText(QRectF(left, row, right - left, line), Qt::AlignCenter, name);
    } else {
      const double top = map.at(0, to).y(), bottom = map.at(0, from).y();
      if (metrics.horizontalAdvance(name) <= bottom - top - 4)
        draw_upwards(painter, QPointF(row + line / 2.0, (top + bottom) / 2), bottom - top - 4, name);
    }
  }
}

void DotPlot::draw_kinds(QPainter& painter, const QRect& box) const {
  const Words& words = words_of(labels_.language);
  const QFontMetrics metrics(painter.font());
  std::array<bool, kRepeatKinds> present{};
  // Looks at all records, not just those in view, so the key does not change while the user zooms
  // or pans.
  for (const RepeatSegment& s : plane_.segments) present[static_cast<std::size_t>(s.kind)] = true;
  painter.save();
  int row = box.top();
  for (int k = 0; k < kRepeatKinds; ++k) {
    const auto kind = static_cast<RepeatKind>(k);
    // A pattern search reads forwards or backwards, never complemented.
    if (plane_.pattern && (kind == RepeatKind::complement || kind == RepeatKind::reverse_complement)) continue;
    painter.fillRect(QRect(box.left(), row + 2, 24, 10), kind_colour(kind));
    // The kinds the records hold in ink, the others in grey.
    painter.setPen(present[static_cast<std::size_t>(k)] ? kInk : kBoundary);
    painter.drawText(QRect(box.left() + 32, row, box.width() - 32, metrics.height() + 2), Qt::AlignLeft,
                     metrics.elidedText(kind_caption(words, kind, plane_.pattern), Qt::ElideRight, box.width() - 32));
    row += kKindRow;
  }
  painter.restore();
}

void DotPlot::draw_key(QPainter& painter, const QRect& box, const QString& caption, const std::vector<QColor>& colours,
                       const QStringList& texts) const {
  const QFontMetrics metrics(painter.font());
  const int line = metrics.height();
  painter.save();
  painter.setPen(kInk);
  painter.drawText(QRect(box.left(), box.top(), box.width(), line), Qt::AlignLeft,
                   metrics.elidedText(caption, Qt::ElideRight, box.width()));
  // The box is shared equally, up to 48 pixels a cell: four colours get 37 each in a box of 150
  // and 48 in one of 200. texts must hold an entry for each colour.
  const int cell = std::min(box.width() / std::max<int>(static_cast<int>(colours.size()), 1), 48);
  for (std::size_t k = 0; k < colours.size(); ++k) {
    const int left = box.left() + static_cast<int>(k) * cell;
    painter.fillRect(QRect(left, box.top() + line + 4, cell - 2, kSwatch), colours[k]);
    painter.drawText(QRect(left, box.top() + line + 4 + kSwatch + 2, cell - 2, line), Qt::AlignLeft,
                     metrics.elidedText(texts[static_cast<int>(k)], Qt::ElideRight, cell - 2));
  }
  painter.restore();
}

void DotPlot::draw_histogram(QPainter& painter, const QRect& box) const {
  const Words& words = words_of(labels_.language);
  painter.save();
  painter.setPen(kInk);
  const QRect bars = draw_histogram_frame(painter, box, words);
  // Starts at 1 so that the scale has a logarithm to take when there are no records; the frame and
  // the count axis are drawn even then.
  std::int64_t most = 1;
  for (const LengthBin& bin : lengths_) most = std::max(most, bin.count);
  const CountScale counts(bars.height(), most);
  draw_count_axis(painter, bars, counts, words);
  if (!lengths_.empty()) {
    const double width = static_cast<double>(bars.width()) / static_cast<double>(lengths_.size());
    // A bar leaves a pixel to its neighbour but stays between 1 and kWidestBar wide, centred in
    // its slot: 60 bins over 300 pixels give slots of 5 and bars of 4, while 5 bins give slots of
    // 60 and bars of 14.
    const double bar = std::clamp(width - 1, 1.0, static_cast<double>(kWidestBar));
    for (std::size_t b = 0; b < lengths_.size(); ++b) {
      const double top = counts.height_of(static_cast<double>(lengths_[b].count));
      painter.fillRect(QRectF(bars.left() + b * width + (width - bar) / 2, bars.bottom() + 1 - top, bar, top), kInk);
    }
    draw_length_axis(painter, box, bars);
  }
  painter.restore();
}

void DotPlot::draw_length_axis(QPainter& painter, const QRect& box, const QRect& bars) const {
  const Words& words = words_of(labels_.language);
  const QFontMetrics metrics(painter.font());
  const int line = metrics.height();
  const double width = static_cast<double>(bars.width()) / static_cast<double>(lengths_.size());
  // Needs at least one bin, which draw_histogram makes sure of before the call.
  const std::int64_t low = lengths_.front().low, high = lengths_.back().high;
  std::vector<LabelSpan> spans;
  std::vector<QString> labels;
  for (const std::int64_t length : length_ticks(low, high, high - low + 1 <= kMaxLengthBins,
                                                std::max(bars.width() / 50.0, 2.0))) {
    const auto bin = std::prev(std::upper_bound(lengths_.begin(), lengths_.end(), length,
                                                [](std::int64_t l, const LengthBin& b) { return l < b.low; }));
    // Places a length at the middle of its share of the bin: in a bin of 10 to 11, length 11 lies
    // at (1 + 0.5) / 2 = 0.75 of the slot. In a bin of one length this is 0.5, right under the
    // bar's centre.
    const double within = (static_cast<double>(length - bin->low) + 0.5) / static_cast<double>(bin->high - bin->low + 1);
    const double px = bars.left() + (static_cast<double>(bin - lengths_.begin()) + within) * width;
    painter.drawLine(QPointF(px, bars.bottom() + 1), QPointF(px, bars.bottom() + kTick));
    labels.push_back(count_text(static_cast<double>(length), words));
    const double half = metrics.horizontalAdvance(labels.back()) / 2.0;
    spans.push_back({px - half, px + half});
  }
  const std::vector<bool> drawn = fitting_labels(spans, box.left(), box.right(), 6);
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (drawn[i])
      painter.drawText(QRectF(spans[i].low, bars.bottom() + kTick + 1, spans[i].high - spans[i].low + 1, line),
                       Qt::AlignCenter, labels[i]);
}

QImage DotPlot::image(QSize size, const PlotView& view) const {
  // A new QImage holds undefined pixels; draw paints the background over the whole of it first.
  QImage picture(size, QImage::Format_RGB32);
  render(picture, view);
  return picture;
}

void DotPlot::render(QImage& picture, const PlotView& view) const {
  QPainter painter(&picture);
  draw(painter, picture.size(), view, false);
}

std::optional<std::pair<double, double>> DotPlot::visible_letters(const RepeatSegment& segment, const PlotView& view) {
  return visible_part(segment, view);
}

const RepeatSegment* DotPlot::segment_at(QPointF point, QSize size, const PlotView& view, double reach) const {
  const QRect area = plot_area(size);
  const Mapping map(area, view);
  const RepeatSegment* nearest = nullptr;
  // Distances are compared as squares, which saves a root per record. A reach of 5 starts at 25,
  // so a point 3 across and 4 up from a one-letter record is still a hit.
  double best = reach * reach;
  // The reach is in pixels and the margin in positions, so it is divided by the scale. It finds
  // records that end just left of the view but within reach of the pointer.
  for (const RepeatSegment& s : starting_near(view, longest_ + (reach + 1) / map.sx)) {
    const Line l = line_of(s);
    const QPointF a = map.at(l.x, l.y), b = map.at(l.x + s.length - 1, l.y + l.dy * (s.length - 1));
    const QPointF ab = b - a, ap = point - a;
    // Projects the point onto the record's line and holds it between the ends. A one-letter record
    // has ends that coincide, so it takes the start instead of dividing 0 by 0.
    const double along = QPointF::dotProduct(ab, ab) > 0
                             ? std::clamp(QPointF::dotProduct(ap, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0)
                             : 0.0;
    const QPointF off = ap - along * ab;
    const double distance = QPointF::dotProduct(off, off);
    // On equal distance the later record in x order wins. The pointer returned leads into
    // plane_.segments and lives no longer than the plot; it is null when nothing lies within
    // reach.
    if (distance <= best) {
      best = distance;
      nearest = &s;
    }
  }
  return nearest;
}

Status DotPlot::save(const std::string& path, QSize size, const PlotView& view) const {
  // The picture is encoded in memory before the path is touched, so a failure to encode leaves a
  // file already there as it was.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The ending alone decides the format, in either case of letters; any other name, or none, gets
  // PNG data.
  const bool svg = QString::fromStdString(path).endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
  if (svg) {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(text(words_of(labels_.language).svg_title));
    // The painter must be destroyed before the bytes are used, because the generator completes the
    // document when painting ends. The block's end does this, the painter going first and the
    // generator after it.
    QPainter painter(&generator);
    draw(painter, size, view, true);
  } else if (!image(size, view).save(&buffer, "PNG")) {
    return {Status::Code::write_failed, "Cannot write file \"" + path + "\". The picture could not be encoded"};
  }
  return write_whole_file(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace rovalta::plot
