// The window's memory over a whole tandem search of a genome, as a person
// runs it: the file loaded with "Выбрать файлы для загрузки", "Начать поиск"
// pressed with the window's defaults (length 20), the run to its end, then
// "Обновить" in the results window. Prints the resident memory twice a
// second and the peak of each step. scripts/window-memory runs it under
// Xvfb with a window manager, as the desktop shows the windows.
//
// window_memory FASTA [STOP_MIB]: a run whose memory passes STOP_MIB
// (default 12288) is ended there, and says so.
#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "ui/windows_fixture.h"

namespace {

// VmRSS or VmHWM of this process, in MiB.
double status_mib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  double kib = 0;
  while (status >> name) {
    if (name == field + ":") {
      status >> kib;
      return kib / 1024;
    }
    status.ignore(256, '\n');
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rovalta::ui::testing;
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_memory FASTA [STOP_MIB]\n");
    return 2;
  }
  const double stop_mib = argc > 2 ? std::atof(argv[2]) : 12288;
  Windows windows(rovalta::kCapacity);
  windows.main.show();

  const auto began = std::chrono::steady_clock::now();
  const char* step = "load";
  double step_peak = 0;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    const double rss = status_mib("VmRSS");
    step_peak = std::max(step_peak, rss);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("%7.1f s  %-8s %8.0f MiB\n", seconds, step, rss);
    std::fflush(stdout);
    if (rss > stop_mib) {
      std::printf("memory passed %.0f MiB during the %s: ended\n", stop_mib, step);
      std::fflush(stdout);
      _exit(3);
    }
  });
  sampler.start(500);
  const auto next_step = [&](const char* name) {
    // A step that ends before the first sample (the load, which keeps the
    // window thread) is as large as what it leaves.
    step_peak = std::max(step_peak, status_mib("VmRSS"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("peak of the %s: %.0f MiB (at %.1f s)\n", step, step_peak, seconds);
    step = name;
    step_peak = 0;
  };

  windows.load({QString::fromLocal8Bit(argv[1])});
  next_step("search");
  windows.dialogs.messages.clear();
  click(windows.main, named::kTandemSearch);
  while (windows.dialogs.messages.isEmpty()) QTest::qWait(100);
  std::printf("the search ended: %s\n", qPrintable(windows.dialogs.messages.join(" | ")));
  std::fflush(stdout);
  next_step("refresh");
  windows.dialogs.messages.clear();
  click(windows.results, named::kRefresh);
  QTest::qWait(2000);  // the list drawn, and the memory sampled after it
  if (!windows.dialogs.messages.isEmpty()) std::printf("the refresh said: %s\n", qPrintable(windows.dialogs.messages.join(" | ")));
  next_step("end");
  std::printf("peak of the whole run (VmHWM): %.0f MiB\n", status_mib("VmHWM"));
  return 0;
}
