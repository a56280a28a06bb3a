// The dot-plot window: the records of the last run drawn first copy against
// second copy. The wheel zooms around the pointer, dragging pans, a click on
// a segment shows its record and letters; the picture saves as PNG or SVG.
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

namespace rovalta::ui {

class Dialogs;

// The plot itself, redrawn only when its view or size changes.
class PlotCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit PlotCanvas(QWidget* parent);

  // Shows `plot`; keeping the view where the new plot has the same plane.
  void set_plot(std::shared_ptr<const plot::DotPlot> plot);
  const plot::DotPlot* plot() const { return plot_.get(); }
  const plot::PlotView& view() const { return view_; }
  void set_view(const plot::PlotView& view);
  void show_whole();
  // Zooms by `factor` (above 1: closer) around the widget point `at`.
  void zoom(double factor, QPointF at);

 signals:
  void segment_clicked(const RepeatSegment& segment);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<const plot::DotPlot> plot_;
  plot::PlotView view_{0, 1, 0, 1};
  QImage picture_;  // of view_ at the widget's size
  bool stale_ = true;  // picture_ is to be drawn again
  std::optional<QPoint> pressed_at_;
  plot::PlotView view_at_press_{};
  bool dragged_ = false;
};

class DotPlotWindow : public QWidget {
  Q_OBJECT

 public:
  // Reads the records of `results` as they stand, and their letters from
  // `store`; `records` are the loaded sequence records, whose boundaries
  // the axes mark, and `files` the loaded files, which the title names.
  // Each refresh reads `results` again, whatever search they then hold.
  DotPlotWindow(const Store& store, const SearchResults& results, const std::vector<SequenceRecord>& records,
                const std::vector<std::string>& files, Dialogs& dialogs, QWidget* owner = nullptr);

  // Reads the records again, keeping the view.
  void refresh();
  // Asks for a file and saves the picture as shown, at the canvas's size;
  // a failure is shown as a message.
  void save_picture();
  // The record and letters of a clicked segment.
  void show_segment(const RepeatSegment& segment);

  PlotCanvas* canvas;
  QPlainTextEdit* details;
  QPushButton* refresh_button;
  QPushButton* whole_button;
  QPushButton* save_button;

 private:
  const Store& store_;
  const SearchResults& results_;
  const std::vector<SequenceRecord>& records_;
  const std::vector<std::string>& files_;
  Dialogs& dialogs_;
};

}  // namespace rovalta::ui
