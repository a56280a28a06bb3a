// Rovalta's desktop application: the main window, then the hidden results
// window, then the event loop until the main window is closed.
#include <QApplication>

#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/results_window.h"

int main(int argc, char** argv) {
  using namespace rovalta::ui;
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Rovalta"));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));

  SystemDialogs dialogs;
  TForm1 form1(dialogs);  // allocates the store
  Form1 = &form1;
  TForm2 form2(&form1);
  Form2 = &form2;

  form1.show();
  return QApplication::exec();
}
