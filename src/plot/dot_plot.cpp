#include "plot/dot_plot.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "io/atomic_file.h"

namespace rovalta::plot {

namespace {

constexpr int kLeftMargin = 64;
constexpr int kTopMargin = 24;
constexpr int kBottomMargin = 48;
constexpr int kGap = 24;
constexpr int kMaxLengthBins = 60;

const QColor kBackground(255, 255, 255);
const QColor kInk(40, 40, 40);
const QColor kBoundary(150, 150, 150);

QFont plot_font() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(12);
  return font;
}

// The right-hand column beside a plot area: legend, then histogram.
QRect column_beside(const QRect& area, QSize size) {
  return QRect(area.right() + 1 + kGap, area.top(), std::max(size.width() - area.right() - 1 - 2 * kGap, 1),
               area.height());
}

// Where the letters of a segment lie: letter t of it at (x + 0.5 + t, y + 0.5 ± t).
struct Line {
  double x, y, dy;  // dy is +1 up the diagonal, -1 down it
};
Line line_of(const RepeatSegment& s) { return {s.x + 0.5, s.y + 0.5, s.descending() ? -1.0 : 1.0}; }

// The letters t0 to t1 of a segment that lie in the view; nullopt when none.
std::optional<std::pair<double, double>> visible_part(const RepeatSegment& s, const PlotView& v) {
  const Line l = line_of(s);
  double t0 = std::max(0.0, v.x0 - l.x), t1 = std::min(s.length - 1.0, v.x1 - l.x);
  if (l.dy > 0) {
    t0 = std::max(t0, v.y0 - l.y);
    t1 = std::min(t1, v.y1 - l.y);
  } else {
    t0 = std::max(t0, l.y - v.y1);
    t1 = std::min(t1, l.y - v.y0);
  }
  if (t0 > t1) return std::nullopt;
  return std::pair{t0, t1};
}

// Positions to pixels of a plot area, y growing upwards.
struct Mapping {
  double left, bottom, sx, sy, x0, y0;
  Mapping(const QRect& area, const PlotView& v)
      : left(area.left()),
        bottom(area.top() + area.height()),
        sx(area.width() / (v.x1 - v.x0)),
        sy(area.height() / (v.y1 - v.y0)),
        x0(v.x0),
        y0(v.y0) {}
  QPointF at(double x, double y) const { return {left + (x - x0) * sx, bottom - (y - y0) * sy}; }
};

// A step that puts about `wanted` ticks over `span`: 1, 2 or 5 times a power of ten.
double tick_step(double span, int wanted) {
  const double raw = span / std::max(wanted, 1);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / power;
  return (norm < 1.5 ? 1 : norm < 3.5 ? 2 : norm < 7.5 ? 5 : 10) * power;
}

QString position_text(double value, double step) {
  if (value == 0) return QStringLiteral("0");
  const auto scaled = [&](double unit, const char* suffix) {
    const int decimals = step >= unit ? 0 : step >= unit / 10 ? 1 : 2;
    return QString::number(value / unit, 'f', decimals) + QString::fromLatin1(suffix);
  };
  if (step >= 1e5) return scaled(1e6, "M");
  if (step >= 100) return scaled(1e3, "k");
  return QString::number(static_cast<long long>(std::llround(value)));
}

QString kind_caption(RepeatKind kind, bool pattern) {
  switch (kind) {
    case RepeatKind::direct:
      return pattern ? QStringLiteral("прямое чтение") : QStringLiteral("прямые");
    case RepeatKind::complement:
      return QStringLiteral("комплементарные");
    case RepeatKind::mirror:
      return pattern ? QStringLiteral("обратное чтение") : QStringLiteral("зеркальные");
    case RepeatKind::reverse_complement:
      return QStringLiteral("обратно-комплементарные");
  }
  return {};
}

// Colours of a kind from one record in a pixel (bright, so that a lone
// record shows) to the densest (dark): one hue, so that density never reads
// as another kind.
std::array<QRgb, 256> density_palette(RepeatKind kind) {
  const QColor base = kind_colour(kind);
  std::array<QRgb, 256> palette{};
  for (int level = 1; level < 256; ++level) {
    const double t = level / 255.0;
    palette[static_cast<std::size_t>(level)] =
        QColor::fromHsvF(base.hsvHueF(), 0.75 + 0.25 * t, 0.95 - 0.5 * t).rgb();
  }
  palette[0] = kBackground.rgb();
  return palette;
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

DotPlot::DotPlot(RepeatPlane plane, std::vector<SequenceRecord> records)
    : plane_(std::move(plane)), records_(std::move(records)) {
  if (plane_.segments.empty()) return;
  std::stable_sort(plane_.segments.begin(), plane_.segments.end(),
                   [](const RepeatSegment& a, const RepeatSegment& b) { return a.x < b.x; });
  const auto [shortest, longest] = std::minmax_element(
      plane_.segments.begin(), plane_.segments.end(),
      [](const RepeatSegment& a, const RepeatSegment& b) { return a.length < b.length; });
  longest_ = longest->length;
  const std::int64_t low = std::max(shortest->length, 1), high = std::max(longest->length, 1);
  // A bar per length while they are few; else bins of equal ratio, as
  // repeat lengths spread over orders of magnitude.
  const std::int64_t lengths = high - low + 1;
  const int bins = static_cast<int>(std::min<std::int64_t>(lengths, kMaxLengthBins));
  const double ratio = std::pow(static_cast<double>(high + 1) / low, 1.0 / bins);
  std::int64_t from = low;
  for (int b = 0; b < bins && from <= high; ++b) {
    std::int64_t to = lengths <= kMaxLengthBins ? from : static_cast<std::int64_t>(std::ceil(low * std::pow(ratio, b + 1))) - 1;
    to = std::clamp<std::int64_t>(to, from, high);
    if (b == bins - 1) to = high;
    lengths_.push_back({from, to, 0});
    from = to + 1;
  }
  for (const RepeatSegment& s : plane_.segments) {
    const auto bin = std::upper_bound(lengths_.begin(), lengths_.end(), std::max<std::int64_t>(s.length, 1),
                                      [](std::int64_t length, const LengthBin& b) { return length < b.low; });
    ++std::prev(bin)->count;
  }
}

PlotView DotPlot::whole() const {
  return {0, static_cast<double>(std::max<std::int64_t>(plane_.width, 1)), 0,
          static_cast<double>(std::max<std::int64_t>(plane_.height, 1))};
}

QRect DotPlot::plot_area(QSize size) {
  const int column = std::clamp(size.width() / 4, 150, 360);
  return QRect(kLeftMargin, kTopMargin, std::max(size.width() - kLeftMargin - column - 2 * kGap, 1),
               std::max(size.height() - kTopMargin - kBottomMargin, 1));
}

void DotPlot::draw(QPainter& painter, QSize size, const PlotView& view, bool vector) const {
  painter.save();
  painter.setFont(plot_font());
  painter.fillRect(QRect(QPoint(0, 0), size), kBackground);
  const QRect area = plot_area(size);
  draw_records(painter, area, view, vector);
  draw_axes(painter, area, view);
  const QRect column = column_beside(area, size);
  draw_legend(painter, column);
  const int legend_height = 28 + 20 * kRepeatKinds;
  draw_histogram(painter, QRect(column.left(), column.top() + legend_height + kGap, column.width(),
                                std::min(260, std::max(column.height() - legend_height - kGap, 1))));
  painter.restore();
}

std::span<const RepeatSegment> DotPlot::starting_near(const PlotView& view, double margin) const {
  const auto by_x = [](const RepeatSegment& s, double x) { return s.x < x; };
  const auto first = std::lower_bound(plane_.segments.begin(), plane_.segments.end(), view.x0 - margin, by_x);
  const auto last = std::lower_bound(first, plane_.segments.end(), view.x1, by_x);
  return {first, last};
}

void DotPlot::draw_records(QPainter& painter, const QRect& area, const PlotView& view, bool vector) const {
  const Mapping map(area, view);
  const std::span<const RepeatSegment> near = starting_near(view, longest_);
  if (vector) {
    std::array<QPainterPath, kRepeatKinds> paths;
    for (const RepeatSegment& s : near) {
      const auto part = visible_part(s, view);
      if (!part) continue;
      const Line l = line_of(s);
      const QPointF from = map.at(l.x + part->first, l.y + l.dy * part->first);
      QPointF to = map.at(l.x + part->second, l.y + l.dy * part->second);
      // A record shorter than a pixel still shows as a dot.
      if (std::abs(to.x() - from.x()) + std::abs(to.y() - from.y()) < 0.5) to += QPointF(0.5, l.dy > 0 ? -0.5 : 0.5);
      QPainterPath& path = paths[static_cast<std::size_t>(s.kind)];
      path.moveTo(from);
      path.lineTo(to);
    }
    painter.save();
    painter.setClipRect(area);
    for (int k = 0; k < kRepeatKinds; ++k) {
      if (paths[static_cast<std::size_t>(k)].isEmpty()) continue;
      QPen pen(kind_colour(static_cast<RepeatKind>(k)), 1);
      pen.setCosmetic(true);
      painter.strokePath(paths[static_cast<std::size_t>(k)], pen);
    }
    painter.restore();
    return;
  }

  // Density: each pixel counts the records that pass through it, once each.
  const int w = area.width(), h = area.height();
  std::vector<std::uint16_t>& counts = counts_;
  counts.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  std::array<std::uint32_t, kRepeatKinds> kind_records{};
  for (const RepeatSegment& s : near) {
    const auto part = visible_part(s, view);
    if (!part) continue;
    const Line l = line_of(s);
    const auto [t0, t1] = *part;
    // Every pixel the line passes through, in order, once (a grid walk):
    // each letter's pixel among them, and nothing twice.
    const double fx0 = (l.x + t0 - view.x0) * map.sx, fy0 = (l.y + l.dy * t0 - view.y0) * map.sy;
    const double fx1 = (l.x + t1 - view.x0) * map.sx, fy1 = (l.y + l.dy * t1 - view.y0) * map.sy;
    auto col = static_cast<int>(fx0), up = static_cast<int>(fy0);
    const int last_col = static_cast<int>(fx1), last_up = static_cast<int>(fy1);
    const int step_y = fy1 >= fy0 ? 1 : -1;
    const double dx = fx1 - fx0, dy = std::abs(fy1 - fy0);
    constexpr double kNever = 1e300;
    // How far along the line (0 to 1) the next column and row begin.
    double next_x = dx > 0 ? (col + 1 - fx0) / dx : kNever;
    double next_y = dy > 0 ? (step_y > 0 ? up + 1 - fy0 : fy0 - up) / dy : kNever;
    const double each_x = dx > 0 ? 1 / dx : kNever, each_y = dy > 0 ? 1 / dy : kNever;
    for (int moves = std::abs(last_col - col) + std::abs(last_up - up);; --moves) {
      const int row = h - 1 - up;
      if (col >= 0 && col < w && row >= 0 && row < h) {
        std::uint16_t& count = counts[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col)];
        count += count != UINT16_MAX;
      }
      if (moves == 0) break;
      if (next_x < next_y) {
        next_x += each_x;
        ++col;
      } else {
        next_y += each_y;
        up += step_y;
      }
    }
    ++kind_records[static_cast<std::size_t>(s.kind)];
  }
  // The run's records are of one kind; where kinds were mixed, the most common colours all.
  const auto kind = static_cast<RepeatKind>(std::max_element(kind_records.begin(), kind_records.end()) - kind_records.begin());
  const std::array<QRgb, 256> palette = density_palette(kind);
  const std::uint32_t densest = std::max<std::uint32_t>(*std::max_element(counts.begin(), counts.end()), 1);
  const double scale = densest > 1 ? 254.0 / std::log(static_cast<double>(densest)) : 0;
  if (density_.size() != area.size()) density_ = QImage(w, h, QImage::Format_RGB32);
  for (int row = 0; row < h; ++row) {
    auto* out = reinterpret_cast<QRgb*>(density_.scanLine(row));
    const std::uint16_t* in = counts.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
    for (int col = 0; col < w; ++col) {
      const std::uint32_t n = in[col];
      // One record is the palette's first level; the densest pixel its last.
      out[col] = n == 0 ? palette[0] : palette[densest > 1 ? 1 + static_cast<int>(std::log(static_cast<double>(n)) * scale) : 255];
    }
  }
  painter.drawImage(area.topLeft(), density_);
}

void DotPlot::draw_axes(QPainter& painter, const QRect& area, const PlotView& view) const {
  const Mapping map(area, view);
  const QFontMetrics metrics(painter.font());
  painter.save();

  // The sequence records' boundaries and names, on the buffer's axes.
  painter.setPen(QPen(kBoundary, 1, Qt::DashLine));
  for (std::size_t r = 0; r < records_.size(); ++r) {
    const SequenceRecord& record = records_[r];
    const QString name = QString::fromStdString(record.name);
    const auto mark = [&](bool across) {
      const double low = across ? view.x0 : view.y0, high = across ? view.x1 : view.y1;
      if (record.end <= low || record.begin >= high) return;
      if (record.begin > low) {
        if (across) {
          const double x = map.at(record.begin, 0).x();
          painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        } else {
          const double y = map.at(0, record.begin).y();
          painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        }
      }
      // The name where the record's stretch has room for it.
      const double from = std::max<double>(record.begin, low), to = std::min<double>(record.end, high);
      if (across) {
        const double left = map.at(from, 0).x(), right = map.at(to, 0).x();
        if (right - left > metrics.horizontalAdvance(name) + 6)
          painter.drawText(QRectF(left, area.top() + 2, right - left, metrics.height()), Qt::AlignCenter, name);
      } else {
        const double top = map.at(0, to).y(), bottom = map.at(0, from).y();
        if (bottom - top > metrics.height() + 4)
          painter.drawText(QRectF(area.left() + 4, top, area.width() / 2.0, bottom - top), Qt::AlignLeft | Qt::AlignVCenter,
                           name);
      }
    };
    if (!plane_.pattern) mark(true);
    mark(false);
  }

  painter.setPen(kInk);
  painter.drawRect(area.adjusted(0, 0, -1, -1));
  const double x_step = tick_step(view.x1 - view.x0, std::max(area.width() / 110, 2));
  for (double x = std::ceil(view.x0 / x_step) * x_step; x <= view.x1; x += x_step) {
    const double px = map.at(x, 0).x();
    painter.drawLine(QPointF(px, area.bottom()), QPointF(px, area.bottom() + 5));
    painter.drawText(QRectF(px - 50, area.bottom() + 6, 100, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     position_text(x, x_step));
  }
  const double y_step = tick_step(view.y1 - view.y0, std::max(area.height() / 80, 2));
  for (double y = std::ceil(view.y0 / y_step) * y_step; y <= view.y1; y += y_step) {
    const double py = map.at(0, y).y();
    painter.drawLine(QPointF(area.left() - 5, py), QPointF(area.left(), py));
    painter.drawText(QRectF(0, py - metrics.height() / 2.0, area.left() - 8, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, position_text(y, y_step));
  }
  painter.drawText(QRectF(area.left(), area.bottom() + 8 + metrics.height(), area.width(), metrics.height() + 4),
                   Qt::AlignCenter,
                   plane_.pattern ? QStringLiteral("позиция в шаблоне") : QStringLiteral("первая копия"));
  painter.translate(12, area.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-area.height() / 2.0, -metrics.height() / 2.0, area.height(), metrics.height() + 2),
                   Qt::AlignCenter,
                   plane_.pattern ? QStringLiteral("позиция в последовательности") : QStringLiteral("вторая копия"));
  painter.restore();
}

void DotPlot::draw_legend(QPainter& painter, const QRect& column) const {
  const QFontMetrics metrics(painter.font());
  std::array<bool, kRepeatKinds> present{};
  for (const RepeatSegment& s : plane_.segments) present[static_cast<std::size_t>(s.kind)] = true;
  painter.save();
  painter.setPen(kInk);
  painter.drawText(QRect(column.left(), column.top(), column.width(), metrics.height()), Qt::AlignLeft,
                   QStringLiteral("Записей: ") + QString::number(plane_.segments.size()));
  int row = column.top() + 28;
  for (int k = 0; k < kRepeatKinds; ++k) {
    const auto kind = static_cast<RepeatKind>(k);
    // A pattern search reads forwards or backwards, never complemented.
    if (plane_.pattern && (kind == RepeatKind::complement || kind == RepeatKind::reverse_complement)) continue;
    painter.fillRect(QRect(column.left(), row + 2, 24, 10), kind_colour(kind));
    // The kinds the records hold in ink, the others in grey.
    painter.setPen(present[static_cast<std::size_t>(k)] ? kInk : kBoundary);
    painter.drawText(QRect(column.left() + 32, row, column.width() - 32, metrics.height() + 2), Qt::AlignLeft,
                     kind_caption(kind, plane_.pattern));
    row += 20;
  }
  painter.restore();
}

void DotPlot::draw_histogram(QPainter& painter, const QRect& box) const {
  const QFontMetrics metrics(painter.font());
  painter.save();
  painter.setPen(kInk);
  painter.drawText(QRect(box.left(), box.top(), box.width(), metrics.height()), Qt::AlignLeft,
                   QStringLiteral("Длины повторов"));
  const QRect bars(box.left() + 36, box.top() + metrics.height() + 6, std::max(box.width() - 40, 1),
                   std::max(box.height() - 2 * metrics.height() - 14, 1));
  painter.drawRect(bars.adjusted(0, 0, -1, -1));
  std::int64_t most = 1;
  for (const LengthBin& bin : lengths_) most = std::max(most, bin.count);
  // Counts on a logarithmic scale: a decade per tick, from 1.
  const double decades = std::max(std::log10(static_cast<double>(most)) + 0.3, 1.0);
  const auto height_of = [&](double count) { return count <= 0 ? 0.0 : bars.height() * (std::log10(count) + 0.3) / decades; };
  for (double tick = 1; tick <= most; tick *= 10) {
    const double y = bars.bottom() + 1 - height_of(tick);
    painter.drawLine(QPointF(bars.left() - 4, y), QPointF(bars.left(), y));
    painter.drawText(QRectF(box.left(), y - metrics.height() / 2.0, 30, metrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                     tick < 1000 ? QString::number(static_cast<long long>(tick)) : position_text(tick, tick));
  }
  if (!lengths_.empty()) {
    const double width = static_cast<double>(bars.width()) / static_cast<double>(lengths_.size());
    for (std::size_t b = 0; b < lengths_.size(); ++b) {
      const double top = height_of(static_cast<double>(lengths_[b].count));
      painter.fillRect(QRectF(bars.left() + b * width, bars.bottom() + 1 - top, std::max(width - 1, 1.0), top), kInk);
    }
    const auto length_text = [](std::int64_t length) { return QString::number(length); };
    painter.drawText(QRect(bars.left(), bars.bottom() + 4, bars.width() / 2, metrics.height()), Qt::AlignLeft,
                     length_text(lengths_.front().low));
    painter.drawText(QRect(bars.left() + bars.width() / 2, bars.bottom() + 4, bars.width() / 2, metrics.height()),
                     Qt::AlignRight, length_text(lengths_.back().high));
  }
  painter.restore();
}

QImage DotPlot::image(QSize size, const PlotView& view) const {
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
  double best = reach * reach;
  for (const RepeatSegment& s : starting_near(view, longest_ + (reach + 1) / map.sx)) {
    const Line l = line_of(s);
    const QPointF a = map.at(l.x, l.y), b = map.at(l.x + s.length - 1, l.y + l.dy * (s.length - 1));
    const QPointF ab = b - a, ap = point - a;
    const double along = QPointF::dotProduct(ab, ab) > 0
                             ? std::clamp(QPointF::dotProduct(ap, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0)
                             : 0.0;
    const QPointF off = ap - along * ab;
    const double distance = QPointF::dotProduct(off, off);
    if (distance <= best) {
      best = distance;
      nearest = &s;
    }
  }
  return nearest;
}

Status DotPlot::save(const std::string& path, QSize size, const PlotView& view) const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const bool svg = QString::fromStdString(path).endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
  if (svg) {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("Точечная диаграмма"));
    QPainter painter(&generator);
    draw(painter, size, view, true);
  } else if (!image(size, view).save(&buffer, "PNG")) {
    return {Status::Code::write_failed, "Cannot write file \"" + path + "\". The picture could not be encoded"};
  }
  return write_whole_file(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace rovalta::plot
