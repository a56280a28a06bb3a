#include "ui/results_window.h"

#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/controls.h"
#include "ui/window_placement.h"

namespace rovalta::ui {

namespace {

// Kept right of the last button when the window is made narrower.
constexpr int kButtonMargin = 8;

// "Расстояние между копиями: от 0 до 100…", naming only the bounds that are set.
QString gap_entry_caption(const GapBounds& gap) {
  QString caption = QStringLiteral("Расстояние между копиями");
  if (gap.any()) caption += u':';
  if (gap.least) caption += QStringLiteral(" от ") + QString::number(*gap.least);
  if (gap.most) caption += QStringLiteral(" до ") + QString::number(*gap.most);
  return caption + QStringLiteral("…");
}

}  // namespace

ResultsWindow::ResultsWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("Список найденных повторов"));
  setFont(window_font());
  resize(668, 212);

  list_memo_ = named("Memo1", make_memo(this));
  list_memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  button_panel_ = named("Panel1", make_panel(this, {0, 153, 668, 59}));
  button_panel_->setFixedHeight(59);
  refresh_button_ = named("Button1", make_button(button_panel_, {80, 16, 75, 25}, QStringLiteral("Обновить")));
  save_records_button_ =
      named("Button2", make_button(button_panel_, {208, 16, 170, 25}, QStringLiteral("Сохранить в файл повторы")));
  save_nucleotides_button_ = named("Button3", make_button(button_panel_, {416, 16, 233, 25},
                                                          QStringLiteral("Сохранить в файл нуклеотиды повторов")));

  // The list fills the window above the button panel.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(list_memo_);
  layout->addWidget(button_panel_);

  // Narrower, the last button would be cut off.
  setMinimumWidth(save_nucleotides_button_->geometry().right() + 1 + kButtonMargin);

  set_tab_order({list_memo_, refresh_button_, save_records_button_, save_nucleotides_button_});
  connect(refresh_button_, &QPushButton::clicked, this, &ResultsWindow::refresh_clicked);
  connect(save_records_button_, &QPushButton::clicked, this, &ResultsWindow::save_records_clicked);
  connect(save_nucleotides_button_, &QPushButton::clicked, this, &ResultsWindow::save_nucleotides_clicked);
  list_memo_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_memo_, &QPlainTextEdit::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu* menu = make_list_menu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_memo_->viewport()->mapToGlobal(at));
  });
}

QMenu* ResultsWindow::make_list_menu() {
  QMenu* menu = list_memo_->createStandardContextMenu();
  menu->addSeparator();
  menu->addAction(QStringLiteral("Показать точечную диаграмму"), this, &ResultsWindow::dot_plot_requested);
  menu->addAction(gap_entry_caption(gap_), this, &ResultsWindow::gap_bounds_requested);
  menu->addAction(QStringLiteral("Сохранить тандемные массивы…"), this, &ResultsWindow::save_tandem_arrays_requested)
      ->setEnabled(tandem_arrays_offered_);
  menu->addAction(QStringLiteral("Сохранить шпильки…"), this, &ResultsWindow::save_hairpins_requested)
      ->setEnabled(hairpins_offered_);
  menu->addAction(QStringLiteral("Семейства повторов…"), this, &ResultsWindow::families_requested)
      ->setEnabled(families_offered_);
  menu->addAction(QStringLiteral("Покрытие повторами…"), this, &ResultsWindow::coverage_requested)
      ->setEnabled(families_offered_);
  return menu;
}

void ResultsWindow::show_beside(const QWidget& main) {
  place_before_first_show(*this, main);
  show();
}

void ResultsWindow::clear_list() { list_memo_->clear(); }

void ResultsWindow::set_list(const QString& lines) { list_memo_->setPlainText(lines); }

void ResultsWindow::set_gap_bounds(const GapBounds& gap) { gap_ = gap; }

void ResultsWindow::offer_summaries(bool tandem_arrays, bool hairpins, bool families) {
  tandem_arrays_offered_ = tandem_arrays;
  hairpins_offered_ = hairpins;
  families_offered_ = families;
}

}  // namespace rovalta::ui
