#include "ui/results_window.h"

#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/controls.h"
#include "ui/main_window.h"

namespace rovalta::ui {

TForm2* Form2 = nullptr;

TForm2::TForm2(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("Список найденных повторов"));
  setFont(window_font());
  resize(668, 212);

  Memo1 = make_memo(this);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Panel1 = make_panel(this, {0, 153, 668, 59});
  Panel1->setFixedHeight(59);
  Button1 = make_button(Panel1, {80, 16, 75, 25}, QStringLiteral("Обновить"));
  Button2 = make_button(Panel1, {208, 16, 170, 25}, QStringLiteral("Сохранить в файл повторы"));
  Button3 = make_button(Panel1, {416, 16, 233, 25}, QStringLiteral("Сохранить в файл нуклеотиды повторов"));

  // The list fills the window above the button panel.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Memo1);
  layout->addWidget(Panel1);

  set_tab_order({Memo1, Button1, Button2, Button3});
  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
  Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Memo1, &QPlainTextEdit::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu* menu = make_list_menu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(Memo1->viewport()->mapToGlobal(at));
  });
}

QMenu* TForm2::make_list_menu() {
  QMenu* menu = Memo1->createStandardContextMenu();
  menu->addSeparator();
  menu->addAction(QStringLiteral("Показать точечную диаграмму"), Form1, &TForm1::show_dot_plot);
  return menu;
}

void TForm2::show_beside(const QWidget& main) {
  if (!placed_) {
    placed_ = true;
    const QRect screen = main.screen()->availableGeometry();
    const QRect next_to = main.frameGeometry();
    const QSize size = frameGeometry().size();
    if (next_to.right() + 8 + size.width() <= screen.right()) {
      move(next_to.right() + 8, std::max(screen.top(), next_to.top()));
    } else {
      // Below the main window, or as low as the screen allows: its first
      // panels, at the top, stay in view.
      move(std::max(screen.left(), std::min(next_to.left(), screen.right() - size.width())),
           std::max(screen.top(), std::min(next_to.bottom() + 8, screen.bottom() - size.height())));
    }
  }
  show();
}

void TForm2::Button1Click() { Form1->Button2Click(); }

void TForm2::Button2Click() { Form1->Button5Click(); }

void TForm2::Button3Click() { Form1->Button6Click(); }

}  // namespace rovalta::ui
