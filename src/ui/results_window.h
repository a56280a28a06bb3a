// The results window: the list of filled result slots and the buttons that
// refresh it and save the results, and above them a menu bar with the
// commands that have no button. The commands are the main window's: the
// window asks for them through its signals.
#pragma once

#include <QWidget>

#include "run/search_request.h"

class QAction;
class QFrame;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;

namespace rovalta::ui {

class ResultsWindow : public QWidget {
  Q_OBJECT

 public:
  // Hidden until a search starts; closing it only hides it. With the main
  // window as `owner` it stays in front of it and has no task bar button.
  // The menu bar sits above the list and the buttons, which keep their
  // 668 x 212, as a menu bar sits above a window's client area.
  explicit ResultsWindow(QWidget* owner = nullptr);

  // The list's context menu: the editor's own entries, then those of the
  // menu bar but "Начать заново…": the same actions, enabled alike.
  QMenu* make_list_menu();

  // Shows the window; the first time, placed on main's screen beside `main`
  // where it fits, else where it covers the least of it (see place_window).
  void show_beside(const QWidget& main);

  // The list, one line per filled slot.
  void clear_list();
  void set_list(const QString& lines);
  // The bounds that the next tandem search takes, as the menu shows them.
  void set_gap_bounds(const GapBounds& gap);
  // Which summaries the menu offers: those of the results now kept; the
  // families and the coverage, of a tandem search that has ended.
  // `of_records`: the finders that take the loaded records alone (tandem
  // repeats, gapped hairpins), whatever the search.
  void offer_summaries(bool tandem_arrays, bool hairpins, bool families, bool of_records);

 signals:
  void refresh_clicked();
  void save_records_clicked();
  void save_nucleotides_clicked();
  void dot_plot_requested();
  void gap_bounds_requested();
  void save_tandem_arrays_requested();
  void save_hairpins_requested();
  void save_tandem_repeats_requested();
  void save_gapped_hairpins_requested();
  void families_requested();
  void coverage_requested();
  void start_over_requested();

 private:
  // The commands that have no button, made once: the menu bar and the
  // list's context menu list these same actions.
  void create_commands();
  // "Файл": the summaries' saves and "Начать заново…"; "Результаты": the
  // windows of the results; "Поиск": the bounds of the next tandem searches.
  void create_menu_bar();

  QMenuBar* menu_bar_;
  QAction* dot_plot_action_;
  QAction* families_action_;
  QAction* coverage_action_;
  QAction* tandem_arrays_action_;
  QAction* hairpins_action_;
  QAction* tandem_repeats_action_;
  QAction* gapped_hairpins_action_;
  QAction* gap_bounds_action_;
  QAction* start_over_action_;
  QPlainTextEdit* list_memo_;
  QFrame* button_panel_;
  QPushButton* refresh_button_;
  QPushButton* save_records_button_;
  QPushButton* save_nucleotides_button_;
};

}  // namespace rovalta::ui
