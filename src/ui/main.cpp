// Rovalta's desktop application: the main window, then the hidden results
// window wired to it, then the event loop until the main window is closed.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/ending_signals.h"
#include "ui/connect_windows.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/process_starter.h"
#include "ui/results_window.h"

namespace {

// Whether Qt can find a screen: a display to connect to, or a platform
// chosen by the environment or the command line. Without one Qt aborts.
bool has_screen(int argc, char** argv) {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return true;
  }
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rovalta::ui;
  if (!has_screen(argc, argv)) {
    std::fputs("rovalta: the window needs a display; start it on a virtual one (xvfb-run -a build/rovalta) "
               "or use build/rovalta-cli\n",
               stderr);
    return 1;
  }
  rovalta::take_ending_signals_on_one_thread();  // before Qt starts threads of its own
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Rovalta"));
  QApplication::setApplicationVersion(QStringLiteral(ROVALTA_VERSION));
  install_qt_translation();
  QApplication::setWindowIcon(application_icon());

  SystemDialogs dialogs;
  SystemProcessStarter starter;
  MainWindow main_window(dialogs, starter);  // allocates the store
  ResultsWindow results_window(&main_window);
  connect_windows(main_window, results_window);

  main_window.show();
  return QApplication::exec();
}
