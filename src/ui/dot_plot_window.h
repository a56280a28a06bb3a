// The dot-plot window: the records of the last run drawn first copy against
// second copy. The wheel zooms around the pointer, dragging pans, dragging
// with the right button or with Shift zooms to the rectangle drawn, and
// Escape goes back; a click on a segment highlights it and shows its record
// and letters; a minimum length hides the shorter records; the picture
// saves as PNG or SVG.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/dot_plot.h"
#include "run/search_results.h"
#include "store/loader.h"
#include "store/store.h"

class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace rovalta::ui {

class Dialogs;

// The plot itself, redrawn only when its view or size changes; the chosen
// segment and the rubber band are drawn over it.
class PlotCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit PlotCanvas(QWidget* parent);

  // Shows `plot`; keeping the view and the chosen segment where the new plot
  // has the same plane and still holds that segment.
  void set_plot(std::shared_ptr<const plot::DotPlot> plot);
  const plot::DotPlot* plot() const { return plot_.get(); }
  const plot::PlotView& view() const { return view_; }
  // Moves the view as the wheel and panning do.
  void set_view(const plot::PlotView& view);
  // Moves the view in one step, remembering the view left for back().
  void jump_to(const plot::PlotView& view);
  void show_whole();
  // Shows the whole plane with the views jumped from forgotten.
  void start_over();
  // Zooms by `factor` (above 1: closer) around the widget point `at`.
  void zoom(double factor, QPointF at);
  // Drops the rubber band being drawn; without one, returns to the view
  // before the last jump.
  void back();
  bool can_go_back() const { return !history_.empty(); }

  // The segment highlighted, until another is chosen or it leaves the view.
  const std::optional<RepeatSegment>& chosen() const { return chosen_; }
  void choose(std::optional<RepeatSegment> segment);
  static QColor highlight_colour();

 signals:
  void segment_clicked(const RepeatSegment& segment);
  void history_changed();

 protected:
  // Over the title line, a tooltip says what its count of records counts.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // A mouse button held down over the canvas.
  struct Press {
    QPoint at;
    Qt::MouseButton button;
    plot::PlotView view;  // as it was at the press
    bool band;            // draws a rubber band rather than panning
    bool moved = false;   // beyond a click's slack
  };

  // The plane position at the widget point `at` of the current view, and
  // back.
  QPointF position_at(QPointF at) const;
  QPointF pixel_at(double x, double y) const;
  // The rubber band from `from` to `to`, within the plot area.
  QRectF band_between(QPointF from, QPointF to) const;
  // Jumps to the view the rubber band `band` spans.
  void zoom_to(const QRectF& band);
  void draw_chosen(QPainter& painter) const;

  std::shared_ptr<const plot::DotPlot> plot_;
  plot::PlotView view_{0, 1, 0, 1};
  std::vector<plot::PlotView> history_;  // the views jumped from, latest last
  std::optional<RepeatSegment> chosen_;
  QImage picture_;  // of view_ at the widget's size
  bool stale_ = true;  // picture_ is to be drawn again
  std::optional<Press> press_;
  QRectF band_;  // the rubber band as drawn; empty when none is
};

class DotPlotWindow : public QWidget {
  Q_OBJECT

 public:
  // Reads the records of `results` as they stand, and their letters from
  // `store`; `records` are the loaded sequence records, whose boundaries
  // the axes mark, `files` the loaded files, which the title names, and
  // `record_files` each record's file, which may name it on the axes.
  // Each refresh reads `results` again, whatever search they then hold.
  DotPlotWindow(const Store& store, const SearchResults& results, const std::vector<SequenceRecord>& records,
                const std::vector<std::string>& files, const std::vector<std::string>& record_files,
                Dialogs& dialogs, QWidget* owner = nullptr);

  // Reads the records again, keeping the view while they are the same
  // search's; a new search's are shown whole, the views before forgotten.
  void refresh();
  // Shows only the records at least as long as the minimum length field
  // says; the legend and the histogram count only those.
  void apply_min_length();
  // Asks for a file and a size, 1200 × 1200 pixels at first and then the
  // last one saved, and saves the view as shown at that size; a failure is
  // shown as a message.
  void save_picture();
  // The record and letters of a clicked segment.
  void show_segment(const RepeatSegment& segment);

  PlotCanvas* canvas;
  QPlainTextEdit* details;
  QPushButton* refresh_button;
  QPushButton* whole_button;
  QPushButton* back_button;
  QSpinBox* min_length;
  QPushButton* save_button;

 private:
  // The plot's texts: Russian, the title naming the loaded files.
  plot::PlotLabels labels() const {
    return {.language = plot::Language::russian, .files = files_, .record_files = record_files_};
  }

  const Store& store_;
  const SearchResults& results_;
  const std::vector<SequenceRecord>& records_;
  const std::vector<std::string>& files_;
  const std::vector<std::string>& record_files_;
  Dialogs& dialogs_;
  std::shared_ptr<const plot::DotPlot> all_;  // every record of the run
  // The results last read: their request tells a new search from the same
  // one, and is kept alive so that no new one takes its address.
  SearchResults plotted_;
  QSize picture_size_;
};

}  // namespace rovalta::ui
