// The dot plot of a run's records: first copy against second copy, one
// colour per kind of copy (or per class of mismatches, when the search
// forgave any), shaded by the number of records that share a pixel. Above
// it a title line names the files and the search; the axes count in each
// sequence record's own coordinates and name the records; beside it the
// keys and a histogram of the repeat lengths. One drawing serves the window
// and the command line, on an image or in SVG, in Russian or English.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/status.h"
#include "plot/plot_labels.h"
#include "plot/plot_scales.h"
#include "results/repeat_plane.h"
#include "store/loader.h"

class QPainter;

namespace rovalta::plot {

// The part of the plane a picture shows, in positions: x in [x0, x1), y in
// [y0, y1).
struct PlotView {
  double x0, x1, y0, y1;
};

// Where the parts of a picture lie; a part that does not fit is left out,
// its rectangle empty.
struct PlotLayout {
  QRect title, area, kinds, mismatch_key, density_key, histogram;
};

class DotPlot {
 public:
  // `records` mark the sequence records' boundaries on the buffer's axes;
  // `labels` give the title's files and the language of every text.
  DotPlot(RepeatPlane plane, std::vector<SequenceRecord> records, PlotLabels labels = {});

  // The plane, its segments ordered by x: a view then draws only those
  // that can reach into it.
  const RepeatPlane& plane() const { return plane_; }
  // All of the plane, and at least one position each way.
  PlotView whole() const;
  // Where the plot itself lies in a picture of `size`: a square when both
  // axes show the buffer, so that its diagonals run at 45 degrees.
  QRect plot_area(QSize size) const { return layout(size).area; }
  PlotLayout layout(QSize size) const;
  // The title line, before it is cut to the picture's width: the files,
  // then the search and its records, of a view short of the whole plane
  // those in view of all.
  QString title(const PlotView& view) const;
  QString title() const { return title(whole()); }
  // The records that reach into `view`.
  std::size_t records_in(const PlotView& view) const;
  // Whether the records are coloured by their identity (see
  // identity_classes and mismatch_colour), as they are when the search
  // forgave mismatches.
  bool colours_mismatches() const { return !identity_classes_.empty(); }
  // Whether each pixel takes the colour of its own group, of identity or of
  // kind, as it does by identity and where the records are of several kinds.
  bool colours_each_pixel() const { return colours_mismatches() || plane_.kinds.size() > 1; }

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
  QString files_text() const;
  QString search_text(const PlotView& view) const;
  // The colour group of a segment: its kind, or its class of mismatches.
  int group_of(const RepeatSegment& s) const;
  QColor group_colour(int group) const;
  void draw_records(QPainter& painter, const QRect& area, const PlotView& view, bool vector) const;
  // Each colour group's records as one path of lines.
  void draw_record_paths(QPainter& painter, const QRect& area, const PlotView& view,
                         std::span<const RepeatSegment> near) const;
  // Counts the records through each pixel of `area` into counts_, once
  // each, and the least colour group through it into groups_ when the plot
  // colours by identity; returns the kind most of them are of.
  int count_pixels(const QRect& area, const PlotView& view, std::span<const RepeatSegment> near) const;
  // density_ as the counts make it, `size` pixels: by identity a pixel
  // takes the colour of its group, else every pixel that of kind `kind`,
  // shaded by its count.
  void paint_density(QSize size, int kind) const;
  void draw_axes(QPainter& painter, const QRect& area, const QRect& column, const PlotView& view) const;
  // Where each sequence record begins, as a dashed line.
  void draw_boundaries(QPainter& painter, const QRect& area, const PlotView& view) const;
  // The ticks of the x and y axes. Both axes of the buffer count in one
  // unit, the larger of the two.
  std::pair<AxisTicks, AxisTicks> axes_ticks(const QRect& area, const PlotView& view) const;
  // Below the area: ticks, their labels, the records' names, the axis title.
  void draw_bottom_axis(QPainter& painter, const QRect& area, const QRect& column, const PlotView& view,
                        const AxisTicks& xs) const;
  // Left of the area, from the edge: the axis title, the names, the labels.
  void draw_left_axis(QPainter& painter, const QRect& area, const PlotView& view, const AxisTicks& ys) const;
  // The names of the records in view, each in the middle of its part of the
  // axis, whole or not at all: across, in the row below the area that
  // begins at `row`; or upwards, in the column left of it.
  void draw_record_names(QPainter& painter, const QRect& area, const PlotView& view, bool across, double row) const;
  void draw_kinds(QPainter& painter, const QRect& box) const;
  void draw_key(QPainter& painter, const QRect& box, const QString& caption, const std::vector<QColor>& colours,
                const QStringList& texts) const;
  void draw_histogram(QPainter& painter, const QRect& box) const;
  // Below the bars: ticks at round lengths and the labels that fit.
  void draw_length_axis(QPainter& painter, const QRect& box, const QRect& bars) const;

  RepeatPlane plane_;
  std::int32_t longest_ = 0;  // of the segments
  std::vector<SequenceRecord> records_;
  PlotLabels labels_;
  std::vector<std::string> record_names_;  // by record, as the axes name them
  std::vector<LengthBin> lengths_;
  // The classes of identity the records are coloured by; empty when the
  // plot colours by kind.
  std::vector<double> identity_classes_;
  // The raster drawing's buffers, kept between drawings of one size: a
  // plot draws on one thread at a time. A pixel counts up to 65,535
  // records; more count as that many.
  mutable std::vector<std::uint16_t> counts_;
  mutable std::vector<std::uint8_t> groups_;  // the most similar class through each pixel
  mutable QImage density_;
};

// The colour of a kind of copy, as the plot and its legend show it.
QColor kind_colour(RepeatKind kind);
// The colour of class `k` of `classes` of identity: blue for exact
// copies, to red for the least similar.
QColor mismatch_colour(int k, int classes);
// `colour` for one record in a pixel, darker for the higher classes of
// density_class, never black.
QColor shade(const QColor& colour, int density_class);

}  // namespace rovalta::plot
