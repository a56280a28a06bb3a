// The results window: the list of filled result slots and the buttons that
// refresh it and save the results. The commands are the main window's: the
// window asks for them through its signals.
#pragma once

#include <QWidget>

#include "seeded/gap_bands.h"

class QFrame;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace rovalta::ui {

class ResultsWindow : public QWidget {
  Q_OBJECT

 public:
  // Hidden until a search starts; closing it only hides it. With the main
  // window as `owner` it stays in front of it and has no task bar button.
  explicit ResultsWindow(QWidget* owner = nullptr);

  // The list's context menu: the editor's own entries, then the dot plot,
  // the bounds on the distance between copies (with those set), the saves
  // of the summaries that the results make up, and the windows of the
  // repeat families and the repeat coverage.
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
  void offer_summaries(bool tandem_arrays, bool hairpins, bool families);

 signals:
  void refresh_clicked();
  void save_records_clicked();
  void save_nucleotides_clicked();
  void dot_plot_requested();
  void gap_bounds_requested();
  void save_tandem_arrays_requested();
  void save_hairpins_requested();
  void families_requested();
  void coverage_requested();

 private:
  QPlainTextEdit* list_memo_;
  QFrame* button_panel_;
  QPushButton* refresh_button_;
  QPushButton* save_records_button_;
  QPushButton* save_nucleotides_button_;
  GapBounds gap_;
  bool tandem_arrays_offered_ = false;
  bool hairpins_offered_ = false;
  bool families_offered_ = false;
};

}  // namespace rovalta::ui
