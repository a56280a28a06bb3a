// The dot plot of a run's records: first copy against second copy, one
// colour per kind of copy, drawn as density where many records share a
// pixel; beside it the legend and a histogram of the repeat lengths. One
// drawing serves the window and the command line, on an image or in SVG.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/status.h"
#include "results/repeat_plane.h"
#include "store/loader.h"

class QPainter;

namespace rovalta::plot {

// The part of the plane a picture shows, in positions: x in [x0, x1), y in
// [y0, y1).
struct PlotView {
  double x0, x1, y0, y1;
};

class DotPlot {
 public:
  // `records` mark the sequence records' boundaries on the buffer's axes.
  DotPlot(RepeatPlane plane, std::vector<SequenceRecord> records);

  // The plane, its segments ordered by x: a view then draws only those
  // that can reach into it.
  const RepeatPlane& plane() const { return plane_; }
  // All of the plane, and at least one position each way.
  PlotView whole() const;
  // Where the plot itself lies in a picture of `size`.
  static QRect plot_area(QSize size);

  // The whole picture. On a raster device the records are density; on a
  // vector one (SVG) each kind is one path of its segments.
  void draw(QPainter& painter, QSize size, const PlotView& view, bool vector) const;
  QImage image(QSize size, const PlotView& view) const;
  // Draws into `picture`, at its size: a window that redraws as it zooms
  // keeps one picture, and this plot its density buffers, for every redraw.
  void render(QImage& picture, const PlotView& view) const;

  // The letters t0 to t1 of `segment` that lie in `view`, letter t at
  // (x + 0.5 + t, y + 0.5 ± t); none when no letter does.
  static std::optional<std::pair<double, double>> visible_letters(const RepeatSegment& segment, const PlotView& view);
  // The segment drawn nearest to `point` in a picture of `size`, at most
  // `reach` pixels away; null when none is.
  const RepeatSegment* segment_at(QPointF point, QSize size, const PlotView& view, double reach = 4) const;

  // Saves the picture as SVG when `path` ends in ".svg", else as PNG, whole
  // or not at all.
  Status save(const std::string& path, QSize size, const PlotView& view) const;

 private:
  struct LengthBin {
    std::int64_t low, high;  // repeat lengths [low, high]
    std::int64_t count;
  };

  // The segments that start at most `margin` positions left of the view's
  // x range, or within it: the only ones that can reach into it.
  std::span<const RepeatSegment> starting_near(const PlotView& view, double margin) const;
  void draw_records(QPainter& painter, const QRect& area, const PlotView& view, bool vector) const;
  void draw_axes(QPainter& painter, const QRect& area, const PlotView& view) const;
  void draw_legend(QPainter& painter, const QRect& column) const;
  void draw_histogram(QPainter& painter, const QRect& box) const;

  RepeatPlane plane_;
  std::int32_t longest_ = 0;  // of the segments
  std::vector<SequenceRecord> records_;
  std::vector<LengthBin> lengths_;
  // The raster drawing's buffers, kept between drawings of one size: a
  // plot draws on one thread at a time. A pixel counts up to 65,535
  // records; more count as that many.
  mutable std::vector<std::uint16_t> counts_;
  mutable QImage density_;
};

// The colour of a kind of copy, as the plot and its legend show it.
QColor kind_colour(RepeatKind kind);

}  // namespace rovalta::plot
