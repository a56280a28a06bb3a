// Drawing the dot plot: a whole-genome picture of 10,000 and of a million
// records, and a redraw of a zoomed view, as the window's wheel asks for.
// The records are random segments over a bacterium-sized plane, lengths
// spread over two orders of magnitude as real repeats' are.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "plot/dot_plot.h"

namespace rovalta::plot {
namespace {

constexpr std::int32_t kGenome = 4'641'652;
const QSize kPicture(1200, 1200);

const DotPlot& plot_of(std::int64_t records) {
  static std::map<std::int64_t, std::unique_ptr<DotPlot>> made;
  auto& plot = made[records];
  if (!plot) {
    std::mt19937 random(1);
    RepeatPlane plane;
    plane.width = plane.height = kGenome;
    std::uniform_int_distribution<std::int32_t> position(0, kGenome - 3'000);
    std::lognormal_distribution<double> length(3.5, 1.0);
    for (std::int64_t r = 0; r < records; ++r) {
      const std::int32_t x = position(random), l = std::clamp(static_cast<std::int32_t>(20 + length(random)), 20, 3'000);
      plane.segments.push_back({x, std::max(x, position(random)), l, RepeatKind::direct, {}});
    }
    plot = std::make_unique<DotPlot>(std::move(plane), std::vector<SequenceRecord>{{"chromosome", 0, kGenome}});
  }
  return *plot;
}

void BM_DrawWhole(benchmark::State& state) {
  const DotPlot& plot = plot_of(state.range(0));
  QImage picture(kPicture, QImage::Format_RGB32);  // kept, as the window keeps it
  for (auto _ : state) plot.render(picture, plot.whole());
}
BENCHMARK(BM_DrawWhole)->ArgName("records")->Arg(0)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A quarter of each axis, as about six notches of the wheel show.
void BM_DrawZoomed(benchmark::State& state) {
  const DotPlot& plot = plot_of(state.range(0));
  const PlotView view{kGenome * 0.25, kGenome * 0.5, kGenome * 0.5, kGenome * 0.75};
  QImage picture(kPicture, QImage::Format_RGB32);
  for (auto _ : state) plot.render(picture, view);
}
BENCHMARK(BM_DrawZoomed)->ArgName("records")->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_SaveSvg(benchmark::State& state) {
  const DotPlot& plot = plot_of(state.range(0));
  const std::string path = std::filesystem::temp_directory_path() / "rovalta-plot-bench.svg";
  for (auto _ : state) benchmark::DoNotOptimize(plot.save(path, kPicture, plot.whole()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_SaveSvg)->ArgName("records")->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rovalta::plot

int main(int argc, char** argv) {
  // Text needs a GUI application; this one needs no screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
