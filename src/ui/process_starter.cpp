/*
 * A detached start lets the new process live on after this one exits.
 */
#include "ui/process_starter.h"

#include <QCoreApplication>
#include <QProcess>

namespace rovalta::ui {

bool SystemProcessStarter::start_window_process() {
  return QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
}

}  // namespace rovalta::ui
