/*
 * Shows repeat records as a plot that can be panned and zoomed, with the window around it. The
 * window reads the records into one plot that it keeps whole, derives a filtered plot from it when
 * the minimum length hides something, and hands the result to the canvas. The canvas renders into
 * a cached image, so a change of view only marks that image stale and the next paint redraws it.
 * Wheel and panning replace the view directly, while jumps first put the old view on a history for
 * back(). A clicked segment returns to the window as a signal, which fills in the text below the
 * plot.
 */
#include "ui/dot_plot_window.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "plot/picture_size.h"
#include "plot/russian_words.h"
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
const QColor kHighlightRim(0, 0, 0);
const QColor kBandFill(20, 90, 200, 40);

// Whether `plot` holds `segment`; its segments are ordered by x.
bool holds(const plot::DotPlot& plot, const RepeatSegment& segment) {
  const auto& all = plot.plane().segments;
  // Binary search narrows the list to segments sharing this x, and only those are compared in
  // full. With x values 3, 7, 7, 9 and a segment at 7, two candidates remain.
  const auto [first, last] = std::equal_range(all.begin(), all.end(), segment,
                                              [](const RepeatSegment& a, const RepeatSegment& b) { return a.x < b.x; });
  return std::find(first, last, segment) != last;
}

// Positions per pixel of the view in the plot area of a widget of `size`.
QPointF positions_per_pixel(const plot::DotPlot& plot, const plot::PlotView& view, QSize size) {
  const QRect area = plot.plot_area(size);
  return {(view.x1 - view.x0) / area.width(), (view.y1 - view.y0) / area.height()};
}

// `length` is the record's full length, while `letters` arrive already cut by the caller: a record
// of 2000 letters gets no ellipsis, one of 2001 does.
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

QColor PlotCanvas::highlight_colour() { return QColor(255, 200, 0); }

void PlotCanvas::set_plot(std::shared_ptr<const plot::DotPlot> plot) {
  // Must be worked out before plot_ is replaced. Equal width, height and pattern count as the same
  // plane, which is how a plot filtered by length keeps the view.
  const bool same_plane = plot_ && plot && plot_->plane().width == plot->plane().width &&
                          plot_->plane().height == plot->plane().height && plot_->plane().pattern == plot->plane().pattern;
  plot_ = std::move(plot);
  // same_plane implies that both plots exist, so holds() may dereference plot_, by now the new
  // one.
  if (chosen_ && !(same_plane && holds(*plot_, *chosen_))) choose(std::nullopt);
  if (same_plane) {
    // The view is unchanged, but this marks the image stale so that the new plot gets drawn.
    set_view(view_);
  } else {
    start_over();
  }
}

void PlotCanvas::set_view(const plot::PlotView& view) {
  view_ = view;
  // A highlight that leaves the view is forgotten, so panning back does not bring it up again.
  if (chosen_ && !plot::DotPlot::visible_letters(*chosen_, view_)) chosen_.reset();
  stale_ = true;
  update();
}

// The old view is saved before set_view() overwrites it, and the signal comes last so that
// listeners see the history already grown.
void PlotCanvas::jump_to(const plot::PlotView& view) {
  history_.push_back(view_);
  set_view(view);
  emit history_changed();
}

// Goes through jump_to(), so unlike start_over() it can be undone with back(). Without a plot the
// view is the unit square.
void PlotCanvas::show_whole() { jump_to(plot_ ? plot_->whole() : plot::PlotView{0, 1, 0, 1}); }

void PlotCanvas::start_over() {
  history_.clear();
  emit history_changed();
  set_view(plot_ ? plot_->whole() : plot::PlotView{0, 1, 0, 1});
}

void PlotCanvas::back() {
  // Clearing the press makes the later moves and the release of that button do nothing, so a
  // cancelled band cannot zoom.
  if (press_ && press_->band) {
    press_.reset();
    band_ = {};
    update();
    return;
  }
  if (history_.empty()) return;
  // A copy, because set_view() takes a reference and pop_back() destroys the element.
  const plot::PlotView previous = history_.back();
  history_.pop_back();
  set_view(previous);
  emit history_changed();
}

void PlotCanvas::choose(std::optional<RepeatSegment> segment) {
  chosen_ = segment;
  // The highlight is painted over the cached image, so a repaint is enough and the plot need not
  // be rendered again.
  update();
}

// Needs a plot. Widget y grows downwards and plane y upwards, so y is counted from the area's
// lower edge. With the area starting at pixel 50 and 2 positions per pixel in a view from 0, pixel
// 110 is position 120.
QPointF PlotCanvas::position_at(QPointF at) const {
  const QRect area = plot_->plot_area(size());
  const QPointF scale = positions_per_pixel(*plot_, view_, size());
  return {view_.x0 + (at.x() - area.left()) * scale.x(), view_.y0 + (area.top() + area.height() - at.y()) * scale.y()};
}

// The inverse of position_at(): in the same example position 120 gives 50 + 120 / 2 = pixel 110.
QPointF PlotCanvas::pixel_at(double x, double y) const {
  const QRect area = plot_->plot_area(size());
  const QPointF scale = positions_per_pixel(*plot_, view_, size());
  return {area.left() + (x - view_.x0) / scale.x(), area.top() + area.height() - (y - view_.y0) / scale.y()};
}

void PlotCanvas::zoom(double factor, QPointF at) {
  if (!plot_) return;
  const plot::PlotView whole = plot_->whole();
  const QRect area = plot_->plot_area(size());
  // With the pointer outside the plot area there is no position to hold, so the zoom is about the
  // centre.
  if (!area.contains(at.toPoint())) at = area.center();
  // The position under the pointer stays under it.
  const QPointF p = position_at(at);
  // A span of 12 zoomed by 1.25 would be 9.6 and is held at 10. On a plane narrower than 10 the
  // lower limit drops to the plane's own size, since std::clamp needs its limits in order.
  const auto span = [&](double now, double most) {
    return std::clamp(now / factor, std::min(kFewestPositions, most), most);
  };
  const double width = span(view_.x1 - view_.x0, whole.x1 - whole.x0);
  const double height = span(view_.y1 - view_.y0, whole.y1 - whole.y0);
  // Keeps the share of the view to the left of p: in a view of 0 to 100 with p at 25, a new width
  // of 50 gives left = 25 - 25 * 50 / 100 = 12.5, and p is again a quarter of the way across.
  const double left = p.x() - (p.x() - view_.x0) * width / (view_.x1 - view_.x0);
  const double bottom = p.y() - (p.y() - view_.y0) * height / (view_.y1 - view_.y0);
  set_view({left, left + width, bottom, bottom + height});
}

void PlotCanvas::zoom_to(const QRectF& band) {
  const QPointF top_left = position_at(band.topLeft()), bottom_right = position_at(band.bottomRight());
  const plot::PlotView whole = plot_->whole();
  // No closer than the wheel goes: a tiny band widens about its centre.
  const auto widened = [](double low, double high, double most) {
    const double least = std::min(kFewestPositions, most), centre = (low + high) / 2;
    // With a least span of 10, a band from 100 to 104 becomes 97 to 107.
    return high - low >= least ? std::pair{low, high} : std::pair{centre - least / 2, centre + least / 2};
  };
  const auto [x0, x1] = widened(top_left.x(), bottom_right.x(), whole.x1 - whole.x0);
  // The band's bottom edge has the lower plane position, so it supplies the low end of y.
  const auto [y0, y1] = widened(bottom_right.y(), top_left.y(), whole.y1 - whole.y0);
  jump_to({x0, x1, y0, y1});
}

// Normalizing allows a drag in any direction: from (80, 90) to (20, 30) gives a 60 by 60 rectangle
// at (20, 30). A drag wholly outside the plot area gives an empty one, which is neither painted
// nor zoomed to.
QRectF PlotCanvas::band_between(QPointF from, QPointF to) const {
  return QRectF(from, to).normalized().intersected(QRectF(plot_->plot_area(size())));
}

void PlotCanvas::draw_chosen(QPainter& painter) const {
  const auto part = plot::DotPlot::visible_letters(*chosen_, view_);
  if (!part) return;
  // The plot's convention: letter t of a segment at (x + 0.5 + t, y + 0.5 ± t).
  const RepeatSegment& s = *chosen_;
  // A descending segment steps down in y: at x 10, y 20, its letters 0 to 4 run from (10.5, 20.5)
  // to (14.5, 16.5).
  const double dy = s.descending() ? -1 : 1;
  const QLineF line(pixel_at(s.x + 0.5 + part->first, s.y + 0.5 + dy * part->first),
                    pixel_at(s.x + 0.5 + part->second, s.y + 0.5 + dy * part->second));
  painter.save();
  // The thick pen and its round caps would otherwise spill over the axes. The save and restore
  // around it keep the clip from the band that paintEvent() draws next.
  painter.setClipRect(plot_->plot_area(size()));
  // A dark rim keeps the light core visible on white and on every kind's colour.
  painter.setPen(QPen(kHighlightRim, 5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(line);
  painter.setPen(QPen(highlight_colour(), 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(line);
  painter.restore();
}

bool PlotCanvas::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<const QHelpEvent*>(event);
  // The title's place is asked for at the present size, so the test stays right after a resize.
  if (plot_ && plot_->layout(size()).title.contains(help->pos()))
    QToolTip::showText(help->globalPos(), QString::fromUtf8(plot::russian::kRecordsTip), this);
  else
    QToolTip::hideText();
  return true;
}

void PlotCanvas::paintEvent(QPaintEvent*) {
  if (!plot_) return;
  if (picture_.size() != size()) {
    picture_ = QImage(size(), QImage::Format_RGB32);
    // A new QImage has undefined contents and must be rendered before it is shown.
    stale_ = true;
  }
  // Repaints for a new highlight or a moving band skip this and reuse the image.
  if (stale_) plot_->render(picture_, view_);
  stale_ = false;
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
  if (chosen_) draw_chosen(painter);
  if (!band_.isEmpty()) {
    painter.setPen(QPen(kHighlightRim, 1, Qt::DashLine));
    painter.setBrush(kBandFill);
    painter.drawRect(band_);
  }
}

void PlotCanvas::resizeEvent(QResizeEvent*) { stale_ = true; }

void PlotCanvas::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120 units and zooms by 1.25; two give 1.5625, and one backwards gives 0.8,
  // which undoes a notch forwards unless a limit was reached.
  zoom(std::pow(1.25, event->angleDelta().y() / 120.0), event->position());
  event->accept();
}

void PlotCanvas::mousePressEvent(QMouseEvent* event) {
  if (press_ || !plot_) return;  // another button is already held, or nothing is drawn
  const bool band = event->button() == Qt::RightButton ||
                    (event->button() == Qt::LeftButton && event->modifiers().testFlag(Qt::ShiftModifier));
  if (!band && event->button() != Qt::LeftButton) return;
  // The view at the press is kept because panning is measured from it.
  press_ = Press{event->position().toPoint(), event->button(), view_, band};
}

void PlotCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!press_) return;
  const QPoint moved = event->position().toPoint() - press_->at;
  // A move of (2, 1) is still a click and (2, 2) starts a drag. Once started, it stays a drag even
  // if the pointer returns to where it began.
  if (!press_->moved && moved.manhattanLength() < kClickSlack) return;
  press_->moved = true;
  if (press_->band) {
    band_ = band_between(press_->at, event->position());
    update();
    return;
  }
  // Each move is applied to the view at the press, not to the current one, so rounding does not
  // build up along the drag.
  const plot::PlotView& from = press_->view;
  const QPointF scale = positions_per_pixel(*plot_, from, size());
  // The plane follows the pointer; y grows upwards.
  const double dx = -moved.x() * scale.x(), dy = moved.y() * scale.y();
  set_view({from.x0 + dx, from.x1 + dx, from.y0 + dy, from.y1 + dy});
}

void PlotCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (!press_ || event->button() != press_->button) return;
  // Copied first, since the press has to end whichever way this method returns.
  const Press press = *press_;
  press_.reset();
  if (!plot_) return;
  if (press.band && press.moved) {
    const QRectF band = band_between(press.at, event->position());
    band_ = {};
    update();
    // A band too thin to zoom to is dropped.
    if (band.width() >= kClickSlack && band.height() >= kClickSlack) zoom_to(band);
    return;
  }
  // Only a left button released without a drag selects. That includes a Shift click that never
  // grew into a band.
  if (press.moved || press.button != Qt::LeftButton) return;
  if (const RepeatSegment* segment = plot_->segment_at(event->position(), size(), view_)) {
    choose(*segment);
    emit segment_clicked(*segment);
  }
}

// The store, results, record and file lists and dialogs are held by reference, so they must
// outlive the window.
DotPlotWindow::DotPlotWindow(const Store& store, const SearchResults& results,
                             const std::vector<SequenceRecord>& records, const std::vector<std::string>& files,
                             const std::vector<std::string>& record_files, Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window),
      store_(store),
      results_(results),
      records_(records),
      files_(files),
      record_files_(record_files),
      dialogs_(dialogs),
      picture_size_(plot::kPictureSide, plot::kPictureSide) {
  setWindowTitle(QStringLiteral("Точечная диаграмма"));
  setFont(window_font());
  resize(900, 760);

  canvas = new PlotCanvas(this);
  details = make_memo(this);
  details->setReadOnly(true);
  details->setFixedHeight(72);
  refresh_button = new QPushButton(QStringLiteral("Обновить"), this);
  whole_button = new QPushButton(QStringLiteral("Показать всё"), this);
  back_button = new QPushButton(QStringLiteral("Назад"), this);
  back_button->setToolTip(QStringLiteral("К предыдущему виду (Esc)"));
  back_button->setEnabled(false);
  min_length = new QSpinBox(this);
  min_length->setRange(0, std::numeric_limits<std::int32_t>::max());
  // The plot is rebuilt once the number is entered, not at every digit.
  min_length->setKeyboardTracking(false);
  auto* min_length_caption = new QLabel(QStringLiteral("Мин. длина"), this);
  min_length_caption->setBuddy(min_length);
  save_button = new QPushButton(QStringLiteral("Сохранить рисунок"), this);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(refresh_button);
  buttons->addWidget(whole_button);
  buttons->addWidget(back_button);
  buttons->addSpacing(16);
  buttons->addWidget(min_length_caption);
  buttons->addWidget(min_length);
  buttons->addStretch();
  buttons->addWidget(save_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(canvas, 1);
  layout->addWidget(details);
  layout->addLayout(buttons);

  connect(refresh_button, &QPushButton::clicked, this, &DotPlotWindow::refresh);
  connect(whole_button, &QPushButton::clicked, canvas, &PlotCanvas::show_whole);
  connect(back_button, &QPushButton::clicked, canvas, &PlotCanvas::back);
  // Escape works even while the back button is disabled, which lets it drop a band when the
  // history is empty.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, canvas, &PlotCanvas::back);
  connect(canvas, &PlotCanvas::history_changed, this, [this] { back_button->setEnabled(canvas->can_go_back()); });
  connect(min_length, &QSpinBox::valueChanged, this, &DotPlotWindow::apply_min_length);
  connect(save_button, &QPushButton::clicked, this, &DotPlotWindow::save_picture);
  connect(canvas, &PlotCanvas::segment_clicked, this, &DotPlotWindow::show_segment);
  // Comes last because it uses the canvas, the details and the length field, and its history
  // signal has to reach the back button.
  refresh();
}

void DotPlotWindow::refresh() {
  StatusOr<RepeatPlane> plane = read_repeat_plane(results_);
  if (plane.status().code() == Status::Code::too_much_work) {
    dialogs_.show_message(this, QStringLiteral("Найдено больше %1 записей: точечный график столько не рисует. "
                                               "Поиск с большей минимальной длиной найдёт меньше.")
                                    .arg(kMostPlottedRecords));
  } else if (!plane.ok()) {
    dialogs_.show_message(this, QString::fromStdString(plane.status().message()));
  }
  // A failed read gives an empty plot instead of leaving the old one up. all_ is therefore set
  // from the constructor on, as apply_min_length() requires.
  all_ = std::make_shared<const plot::DotPlot>(plane.ok() ? std::move(*plane) : RepeatPlane{}, records_, labels());
  canvas->choose(std::nullopt);
  details->clear();
  apply_min_length();
  // Compared before plotted_ is overwritten, or the two would always match.
  const bool new_search = results_.request() != plotted_.request();
  plotted_ = results_;
  // set_plot() keeps the view whenever the planes agree in size and pattern, which two different
  // searches can do, so a new search is reset here.
  if (new_search) canvas->start_over();
}

void DotPlotWindow::apply_min_length() {
  const std::int32_t least = min_length->value();
  // Filtering starts from the full set each time, so lowering the minimum brings hidden records
  // back.
  const RepeatPlane& all = all_->plane();
  const auto shorter = [least](const RepeatSegment& s) { return s.length < least; };
  if (std::none_of(all.segments.begin(), all.segments.end(), shorter)) {
    canvas->set_plot(all_);
  } else {
    // Copying the whole plane and then emptying its segments keeps the width, height and pattern
    // by which set_plot() recognises the same plane.
    RepeatPlane shown = all;
    shown.segments.clear();
    // Keeps the order by x that holds() searches by. With a minimum of 30, lengths 12, 30 and 45
    // leave 30 and 45.
    std::remove_copy_if(all.segments.begin(), all.segments.end(), std::back_inserter(shown.segments), shorter);
    canvas->set_plot(std::make_shared<const plot::DotPlot>(std::move(shown), records_, labels()));
  }
  // A hidden record is no longer the one shown.
  if (!canvas->chosen()) details->clear();
}

void DotPlotWindow::save_picture() {
  const PictureToSave chosen = dialogs_.choose_picture_to_save(this, picture_size_);
  if (chosen.path.isEmpty() || !canvas->plot()) return;
  picture_size_ = chosen.size;
  const QString path = picture_path(chosen);
  // Only the plot and view go into the file; the highlight and band belong to the canvas and are
  // left out.
  const Status saved = canvas->plot()->save(QFile::encodeName(path).toStdString(), chosen.size, canvas->view());
  if (!saved.ok()) dialogs_.show_message(this, QString::fromStdString(saved.message()));
}

void DotPlotWindow::show_segment(const RepeatSegment& segment) {
  // f3 is the length. With a pattern, f1 is its start and f2 and f4 are the two ends in the
  // sequence, in either order; otherwise f1 and f2 start the copies and f4 is one past the second.
  const auto [f1, f2, f3, f4] = segment.record;
  const std::int32_t shown = std::min(f3, kShownLetters);
  QString text = QStringLiteral("Запись: %1/%2/%3/%4\n").arg(f1).arg(f2).arg(f3).arg(f4);
  if (canvas->plot()->plane().pattern) {
    const QueryView pattern = store_.query();
    // Both ends are held within the pattern the store has now: with 50 letters, a start at 40 and
    // 20 wanted, only 10 are taken.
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
    // The end is computed in 64 bits because start plus length may pass the 32-bit limit. A start
    // of 5 and a length of 10 show as 5–14.
    text += QStringLiteral("Первая копия, ") + range_text(f1, std::int64_t{f1} + f3 - 1) + QStringLiteral(": ") +
            letters_text(fetch_subsequence(store_, f1, shown), f3) + u'\n';
    // f4 is exclusive here, so 100 and 110 show as 100–109. The letters of a descending copy stay
    // in sequence order, hence the note about reading from the end.
    text += QStringLiteral("Вторая копия, ") + range_text(f2, std::int64_t{f4} - 1) +
            (segment.descending() ? QStringLiteral(" (читается с конца)") : QString()) + QStringLiteral(": ") +
            letters_text(fetch_subsequence(store_, f2, shown), f3);
  }
  details->setPlainText(text);
}

}  // namespace rovalta::ui
