// Load throughput on real genomes read from the page cache.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "genomes.h"
#include "store/loader.h"

namespace rovalta {
namespace {

// Times loads of one file, each into a fresh store, so that no load meets letters left by the one
// before. Allocating and freeing the store fall into the paused parts.
void load_throughput(benchmark::State& state, const std::string& path) {
  const LoadSinks sinks{.header = [](std::string_view) {}, .statistics = [](const FileStatistics&) {}, .file_finished = [] {}};
  std::int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    if (const Status allocated = store->allocate_store(); !allocated.ok()) bench::fail(allocated.message());
    state.ResumeTiming();
    const Status result = load_sequence_files(*store, {path}, sinks);
    if (!result.ok()) state.SkipWithError(result.message().c_str());
    // The throughput is in bytes of the unpacked file, so header lines and line ends count as well
    // as letters.
    bytes += static_cast<std::int64_t>(std::filesystem::file_size(path));
    state.PauseTiming();
    store.reset();  // unmapping the touched pages is not part of a load
    state.ResumeTiming();
  }
  state.SetBytesProcessed(bytes);
}

// The path is worked out before the timed loop, so unpacking on a first run is not measured.
void BM_LoadEcoli(benchmark::State& state) { load_throughput(state, bench::ecoli_path()); }
void BM_LoadChr20(benchmark::State& state) { load_throughput(state, bench::chr20_path()); }
BENCHMARK(BM_LoadEcoli)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChr20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rovalta
