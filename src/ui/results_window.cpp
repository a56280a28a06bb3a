/*
 * Shows the result lines as plain text and turns each click on a button or menu entry into a
 * signal; no command is carried out here. The buttons and the actions are connected straight to
 * the window's signals, and whoever listens answers through clear_list, set_list, set_gap_bounds
 * and offer_summaries. The menu bar and the list's context menu share one set of actions, so a
 * caption or an enabled state set once holds in both. The actions must therefore exist before
 * either menu is made.
 */
#include "ui/results_window.h"

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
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
  // The tests below ask whether a bound is set, not what it is, so a least bound of 0 is still
  // named: alone it gives "Расстояние между копиями: от 0…".
  QString caption = QStringLiteral("Расстояние между копиями");
  if (gap.any()) caption += u':';
  if (gap.least) caption += QStringLiteral(" от ") + QString::number(*gap.least);
  if (gap.most) caption += QStringLiteral(" до ") + QString::number(*gap.most);
  return caption + QStringLiteral("…");
}

}  // namespace

// Qt::Window gives it a frame of its own although it has a parent, which still deletes it.
ResultsWindow::ResultsWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("Список найденных повторов"));
  setFont(window_font());

  list_memo_ = named("Memo1", make_memo(this));
  list_memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  button_panel_ = named("Panel1", make_panel(this, {0, 153, 668, 59}));
  // The layout overrides the panel's rectangle but respects this height; the buttons, placed by
  // hand, reach down to 16 + 25 = 41 of the 59.
  button_panel_->setFixedHeight(59);
  refresh_button_ = named("Button1", make_button(button_panel_, {80, 16, 75, 25}, QStringLiteral("Обновить")));
  save_records_button_ =
      named("Button2", make_button(button_panel_, {208, 16, 170, 25}, QStringLiteral("Сохранить в файл повторы")));
  save_nucleotides_button_ = named("Button3", make_button(button_panel_, {416, 16, 233, 25},
                                                          QStringLiteral("Сохранить в файл нуклеотиды повторов")));

  // In this order: the menu bar lists the actions made here, and the layout below takes the menu
  // bar.
  create_commands();
  create_menu_bar();

  // The list fills the window between the menu bar and the button panel.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menu_bar_);
  layout->addWidget(list_memo_);
  layout->addWidget(button_panel_);
  // 212 is 153 for the list and 59 for the panel; a menu bar 22 high makes the window 234. An
  // explicit size is also what place_before_first_show keeps, in place of the size hint.
  resize(668, menu_bar_->sizeHint().height() + 212);

  // Narrower, the last button would be cut off.
  setMinimumWidth(save_nucleotides_button_->geometry().right() + 1 + kButtonMargin);

  set_tab_order({list_memo_, refresh_button_, save_records_button_, save_nucleotides_button_});
  connect(refresh_button_, &QPushButton::clicked, this, &ResultsWindow::refresh_clicked);
  connect(save_records_button_, &QPushButton::clicked, this, &ResultsWindow::save_records_clicked);
  connect(save_nucleotides_button_, &QPushButton::clicked, this, &ResultsWindow::save_nucleotides_clicked);
  // Without this policy the editor would pop up its own menu and the signal would not come.
  list_memo_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_memo_, &QPlainTextEdit::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu* menu = make_list_menu();
    // popup() returns at once, so the menu can't be deleted here; it deletes itself when closed,
    // or one more would pile up with each request.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_memo_->viewport()->mapToGlobal(at));
  });
}

void ResultsWindow::create_commands() {
  const auto command = [this](const QString& caption, void (ResultsWindow::*requested)()) {
    auto* action = new QAction(caption, this);
    // Signal to signal: the checked flag that triggered carries is dropped, as the window's
    // signals take no arguments.
    connect(action, &QAction::triggered, this, requested);
    return action;
  };
  dot_plot_action_ = command(QStringLiteral("Показать точечную диаграмму"), &ResultsWindow::dot_plot_requested);
  families_action_ = command(QStringLiteral("Семейства повторов…"), &ResultsWindow::families_requested);
  coverage_action_ = command(QStringLiteral("Покрытие повторами…"), &ResultsWindow::coverage_requested);
  tandem_arrays_action_ =
      command(QStringLiteral("Сохранить тандемные массивы…"), &ResultsWindow::save_tandem_arrays_requested);
  hairpins_action_ = command(QStringLiteral("Сохранить шпильки…"), &ResultsWindow::save_hairpins_requested);
  tandem_repeats_action_ =
      command(QStringLiteral("Сохранить тандемные повторы (как TRF)…"), &ResultsWindow::save_tandem_repeats_requested);
  tandem_repeats_action_->setToolTip(
      QStringLiteral("Найти во всех загруженных записях тандемные повторы с заменами и вставками, как их находит TRF"));
  gapped_hairpins_action_ = command(QStringLiteral("Сохранить шпильки с пропусками (как einverted)…"),
                                    &ResultsWindow::save_gapped_hairpins_requested);
  gapped_hairpins_action_->setToolTip(QStringLiteral(
      "Найти во всех загруженных записях шпильки, плечи которых выровнены с пропусками, как их находит einverted"));
  // No bounds yet, so the bare caption stands until set_gap_bounds.
  gap_bounds_action_ = command(gap_entry_caption({}), &ResultsWindow::gap_bounds_requested);
  start_over_action_ = command(QStringLiteral("Начать заново…"), &ResultsWindow::start_over_requested);
  start_over_action_->setToolTip(
      QStringLiteral("Открыть новое окно с пустой памятью и закрыть это вместе со всем загруженным"));
  // Nothing to summarize at first. This needs the six actions that it disables; the dot plot, the
  // bounds and starting over stay enabled.
  offer_summaries(false, false, false, false);
}

void ResultsWindow::create_menu_bar() {
  menu_bar_ = named("MenuBar", new QMenuBar(this));
  QMenu* file = named("FileMenu", menu_bar_->addMenu(QStringLiteral("&Файл")));
  file->addActions({tandem_arrays_action_, hairpins_action_, tandem_repeats_action_, gapped_hairpins_action_});
  file->addSeparator();
  file->addAction(start_over_action_);
  file->setToolTipsVisible(true);  // what starting over leaves behind
  named("ResultsMenu", menu_bar_->addMenu(QStringLiteral("&Результаты")))
      ->addActions({dot_plot_action_, families_action_, coverage_action_});
  named("SearchMenu", menu_bar_->addMenu(QStringLiteral("&Поиск")))->addAction(gap_bounds_action_);
}

// Each call makes a new menu, which the caller has to get rid of. The window owns the added
// actions, so they outlive it.
QMenu* ResultsWindow::make_list_menu() {
  QMenu* menu = list_memo_->createStandardContextMenu();
  menu->addSeparator();
  menu->addActions({dot_plot_action_, families_action_, coverage_action_});
  menu->addSeparator();
  menu->addActions({tandem_arrays_action_, hairpins_action_, tandem_repeats_action_, gapped_hairpins_action_});
  menu->addSeparator();
  menu->addAction(gap_bounds_action_);
  return menu;
}

void ResultsWindow::show_beside(const QWidget& main) {
  // Must precede show(). Later calls find the placement object already among the window's children
  // and do nothing, so the window stays where the user moved it.
  place_before_first_show(*this, main);
  show();
}

void ResultsWindow::clear_list() { list_memo_->clear(); }

void ResultsWindow::set_list(const QString& lines) { list_memo_->setPlainText(lines); }

void ResultsWindow::set_gap_bounds(const GapBounds& gap) { gap_bounds_action_->setText(gap_entry_caption(gap)); }

// Leaves the list alone, so lines and offers are updated separately.
void ResultsWindow::offer_summaries(bool tandem_arrays, bool hairpins, bool families, bool of_records) {
  tandem_arrays_action_->setEnabled(tandem_arrays);
  tandem_repeats_action_->setEnabled(of_records);
  gapped_hairpins_action_->setEnabled(of_records);
  hairpins_action_->setEnabled(hairpins);
  families_action_->setEnabled(families);
  coverage_action_->setEnabled(families);
}

}  // namespace rovalta::ui
