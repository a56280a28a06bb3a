// The results window: the list of filled result slots and the buttons that
// refresh it and save the results. The commands are the main window's: the
// window asks for them through its signals.
#pragma once

#include <QWidget>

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

  // The list's context menu: the editor's own entries, then the dot plot.
  QMenu* make_list_menu();

  // Shows the window; the first time, beside `main` where the screen has
  // room, else below it or as low as it fits, off main's first panels.
  void show_beside(const QWidget& main);

  // The list, one line per filled slot.
  void clear_list();
  void set_list(const QString& lines);

 signals:
  void refresh_clicked();
  void save_records_clicked();
  void save_nucleotides_clicked();
  void dot_plot_requested();

 private:
  QPlainTextEdit* list_memo_;
  QFrame* button_panel_;
  QPushButton* refresh_button_;
  QPushButton* save_records_button_;
  QPushButton* save_nucleotides_button_;
  bool placed_ = false;
};

}  // namespace rovalta::ui
