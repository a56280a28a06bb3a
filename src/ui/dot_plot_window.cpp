#include "ui/dot_plot_window.h"

#include <QFile>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <string>

#include "records/repeat_records.h"
#include "store/viewer.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace rovalta::ui {

namespace {

// The closest view: a few letters across; the farthest: the whole plane.
constexpr double kFewestPositions = 10;
// Letters shown of a clicked copy; a long one ends in an ellipsis.
constexpr std::int32_t kShownLetters = 2000;
// Moves shorter than this are a click, not a drag.
constexpr int kClickSlack = 4;

// Positions per pixel of the view in the plot area of a widget of `size`.
QPointF positions_per_pixel(const plot::DotPlot& plot, const plot::PlotView& view, QSize size) {
  const QRect area = plot.plot_area(size);
  return {(view.x1 - view.x0) / area.width(), (view.y1 - view.y0) / area.height()};
}

QString letters_text(std::string letters, std::int32_t length) {
  QString text = bytes_as_line(letters);
  if (length > kShownLetters) text += QStringLiteral("…");
  return text;
}

// "from–to" of positions, both included.
QString range_text(std::int64_t from, std::int64_t to) {
  return QString::number(from) + QStringLiteral("–") + QString::number(to);
}

}  // namespace

PlotCanvas::PlotCanvas(QWidget* parent) : QWidget(parent) {
  setMinimumSize(320, 240);
  setCursor(Qt::CrossCursor);
}

void PlotCanvas::set_plot(std::shared_ptr<const plot::DotPlot> plot) {
  const bool same_plane = plot_ && plot && plot_->plane().width == plot->plane().width &&
                          plot_->plane().height == plot->plane().height && plot_->plane().pattern == plot->plane().pattern;
  plot_ = std::move(plot);
  if (same_plane) {
    set_view(view_);
  } else {
    show_whole();
  }
}

void PlotCanvas::set_view(const plot::PlotView& view) {
  view_ = view;
  stale_ = true;
  update();
}

void PlotCanvas::show_whole() { set_view(plot_ ? plot_->whole() : plot::PlotView{0, 1, 0, 1}); }

void PlotCanvas::zoom(double factor, QPointF at) {
  if (!plot_) return;
  const plot::PlotView whole = plot_->whole();
  const QRect area = plot_->plot_area(size());
  if (!area.contains(at.toPoint())) at = area.center();
  const QPointF scale = positions_per_pixel(*plot_, view_, size());
  // The position under the pointer stays under it.
  const double px = view_.x0 + (at.x() - area.left()) * scale.x();
  const double py = view_.y0 + (area.top() + area.height() - at.y()) * scale.y();
  const auto span = [&](double now, double most) {
    return std::clamp(now / factor, std::min(kFewestPositions, most), most);
  };
  const double width = span(view_.x1 - view_.x0, whole.x1 - whole.x0);
  const double height = span(view_.y1 - view_.y0, whole.y1 - whole.y0);
  const double left = px - (px - view_.x0) * width / (view_.x1 - view_.x0);
  const double bottom = py - (py - view_.y0) * height / (view_.y1 - view_.y0);
  set_view({left, left + width, bottom, bottom + height});
}

void PlotCanvas::paintEvent(QPaintEvent*) {
  if (!plot_) return;
  if (picture_.size() != size()) {
    picture_ = QImage(size(), QImage::Format_RGB32);
    stale_ = true;
  }
  if (stale_) plot_->render(picture_, view_);
  stale_ = false;
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

void PlotCanvas::resizeEvent(QResizeEvent*) { stale_ = true; }

void PlotCanvas::wheelEvent(QWheelEvent* event) {
  zoom(std::pow(1.25, event->angleDelta().y() / 120.0), event->position());
  event->accept();
}

void PlotCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_at_ = event->position().toPoint();
  view_at_press_ = view_;
  dragged_ = false;
}

void PlotCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_at_) return;
  const QPoint moved = event->position().toPoint() - *pressed_at_;
  if (!plot_ || (!dragged_ && moved.manhattanLength() < kClickSlack)) return;
  dragged_ = true;
  const QPointF scale = positions_per_pixel(*plot_, view_at_press_, size());
  // The plane follows the pointer; y grows upwards.
  const double dx = -moved.x() * scale.x(), dy = moved.y() * scale.y();
  set_view({view_at_press_.x0 + dx, view_at_press_.x1 + dx, view_at_press_.y0 + dy, view_at_press_.y1 + dy});
}

void PlotCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_at_ || event->button() != Qt::LeftButton) return;
  pressed_at_.reset();
  if (dragged_ || !plot_) return;
  if (const RepeatSegment* segment = plot_->segment_at(event->position(), size(), view_)) emit segment_clicked(*segment);
}

DotPlotWindow::DotPlotWindow(const Store& store, const SearchResults& results,
                             const std::vector<SequenceRecord>& records, const std::vector<std::string>& files,
                             Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window), store_(store), results_(results), records_(records), files_(files), dialogs_(dialogs) {
  setWindowTitle(QStringLiteral("Точечная диаграмма"));
  setFont(window_font());
  resize(900, 760);

  canvas = new PlotCanvas(this);
  details = make_memo(this);
  details->setReadOnly(true);
  details->setFixedHeight(72);
  refresh_button = new QPushButton(QStringLiteral("Обновить"), this);
  whole_button = new QPushButton(QStringLiteral("Показать всё"), this);
  save_button = new QPushButton(QStringLiteral("Сохранить рисунок"), this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(refresh_button);
  buttons->addWidget(whole_button);
  buttons->addStretch();
  buttons->addWidget(save_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(canvas, 1);
  layout->addWidget(details);
  layout->addLayout(buttons);

  connect(refresh_button, &QPushButton::clicked, this, &DotPlotWindow::refresh);
  connect(whole_button, &QPushButton::clicked, canvas, &PlotCanvas::show_whole);
  connect(save_button, &QPushButton::clicked, this, &DotPlotWindow::save_picture);
  connect(canvas, &PlotCanvas::segment_clicked, this, &DotPlotWindow::show_segment);
  refresh();
}

void DotPlotWindow::refresh() {
  canvas->set_plot(std::make_shared<const plot::DotPlot>(read_repeat_plane(results_), records_,
                                                         plot::PlotLabels{.language = plot::Language::russian, .files = files_}));
  details->clear();
}

void DotPlotWindow::save_picture() {
  const QString path = dialogs_.choose_picture_to_save(this);
  if (path.isEmpty() || !canvas->plot()) return;
  const Status saved = canvas->plot()->save(QFile::encodeName(path).toStdString(), canvas->size(), canvas->view());
  if (!saved.ok()) dialogs_.show_message(this, QString::fromStdString(saved.message()));
}

void DotPlotWindow::show_segment(const RepeatSegment& segment) {
  const auto [f1, f2, f3, f4] = segment.record;
  const std::int32_t shown = std::min(f3, kShownLetters);
  QString text = QStringLiteral("Запись: %1/%2/%3/%4\n").arg(f1).arg(f2).arg(f3).arg(f4);
  if (canvas->plot()->plane().pattern) {
    const QueryView pattern = store_.query();
    const std::int32_t from = std::clamp(f1, 0, pattern.length);
    const std::int32_t to = std::clamp<std::int32_t>(from + shown, from, pattern.length);
    text += QStringLiteral("Шаблон, ") + range_text(f1, std::int64_t{f1} + f3 - 1) + QStringLiteral(": ") +
            letters_text(std::string(reinterpret_cast<const char*>(pattern.data) + from, static_cast<std::size_t>(to - from)), f3) +
            u'\n';
    // A backward reading runs from its highest position down.
    const std::int32_t low = std::min(f2, f4);
    text += QStringLiteral("Последовательность, ") + range_text(low, std::max(f2, f4)) + QStringLiteral(": ") +
            letters_text(fetch_subsequence(store_, low, shown), f3);
  } else {
    text += QStringLiteral("Первая копия, ") + range_text(f1, std::int64_t{f1} + f3 - 1) + QStringLiteral(": ") +
            letters_text(fetch_subsequence(store_, f1, shown), f3) + u'\n';
    text += QStringLiteral("Вторая копия, ") + range_text(f2, std::int64_t{f4} - 1) +
            (segment.descending() ? QStringLiteral(" (читается с конца)") : QString()) + QStringLiteral(": ") +
            letters_text(fetch_subsequence(store_, f2, shown), f3);
  }
  details->setPlainText(text);
}

}  // namespace rovalta::ui
