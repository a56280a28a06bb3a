// Cost of one progress update of the main window with human chromosome 20
// (63 Mbp) loaded: the window thread pays it every 5 seconds of a run.
#include <benchmark/benchmark.h>

#include <QLabel>
#include <memory>

#include "genomes.h"
#include "ui/windows_fixture.h"

namespace rovalta::ui::testing {
namespace {

Windows& windows_with_chr20() {
  static const std::unique_ptr<Windows> windows = [] {
    auto w = std::make_unique<Windows>(kCapacity);  // the application's store
    w->load({QString::fromStdString(bench::chr20_path())});
    if (!w->dialogs.messages.isEmpty()) qFatal("%s", qPrintable(w->dialogs.messages.first()));
    return w;
  }();
  return *windows;
}

// With argument 1 the labels are emptied before each update, so that it
// sets and measures both texts anew, as when the counts have moved.
void BM_ProgressUpdate(benchmark::State& state) {
  MainWindow& form = windows_with_chr20().main;
  QLabel* processed = control<QLabel>(form, named::kProcessed);
  QLabel* found = control<QLabel>(form, named::kFound);
  const bool counts_moved = state.range(0) == 1;
  for (auto _ : state) {
    if (counts_moved) {
      processed->clear();
      found->clear();
    }
    form.show_progress();
  }
}
BENCHMARK(BM_ProgressUpdate)->ArgName("counts_moved")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rovalta::ui::testing

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
