#include "plot/plot_file.h"

#include <QGuiApplication>
#include <memory>

#include "plot/dot_plot.h"

namespace rovalta::plot {

Status save_dot_plot(RepeatPlane plane, const std::vector<SequenceRecord>& records, const PlotLabels& labels,
                     const std::string& path, int width, int height) {
  // Text needs the fonts of a GUI application; one without a screen does,
  // so that the command line draws on a server too. It lives for this call.
  std::unique_ptr<QGuiApplication> application;
  if (!QCoreApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "rovalta-cli";
    static char* argv[] = {name, nullptr};
    // Its start-up notes (no runtime folder on a server) are not the user's business.
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    application = std::make_unique<QGuiApplication>(argc, argv);
    qInstallMessageHandler(before);
  }
  const DotPlot plot(std::move(plane), records, labels);
  return plot.save(path, QSize(width, height), plot.whole());
}

}  // namespace rovalta::plot
