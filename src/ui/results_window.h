// The results window: the list of filled result slots and the buttons that
// refresh it and save the results. The commands are the main window's.
#pragma once

#include <QWidget>

class QFrame;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace rovalta::ui {

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  // Hidden until a search starts; closing it only hides it. With the main
  // window as `owner` it stays in front of it and has no task bar button.
  explicit TForm2(QWidget* owner = nullptr);

  QPlainTextEdit* Memo1;
  QFrame* Panel1;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;

  void Button1Click();
  void Button2Click();
  void Button3Click();

  // The list's context menu: the editor's own entries, then the dot plot.
  QMenu* make_list_menu();

  // Shows the window; the first time, beside `main` where the screen has
  // room, else below it or as low as it fits, off main's first panels.
  void show_beside(const QWidget& main);

 private:
  bool placed_ = false;
};

// The results window, set once when the application starts.
extern TForm2* Form2;

}  // namespace rovalta::ui
