// Cost of reset_search_arrays on a store of the application's capacity,
// after searches that touched little or much of it.
#include <benchmark/benchmark.h>

#include <memory>

#include "genomes.h"
#include "records/registry.h"
#include "store/store.h"

namespace rovalta {
namespace {

Store& full_store() {
  static const std::unique_ptr<Store> store = [] {
    auto s = std::make_unique<Store>();  // the application's capacity
    if (const Status allocated = s->allocate_store(); !allocated.ok()) bench::fail(allocated.message());
    return s;
  }();
  return *store;
}

// What a search over `indices` search indices with about one hit each writes:
// progress flags, registry entries spread over `spread` positions and slots.
void touch(Store& store, std::int64_t indices, std::int64_t spread) {
  for (std::int64_t i = 0; i < indices; ++i) {
    store.search_arrays().progress.atomic_store(i, true);
    const auto key = static_cast<std::int32_t>(i * 7919 % spread);
    if (register_tandem(store, key, static_cast<std::int32_t>(i), 1, true))
      add_tandem_record(store, static_cast<std::int32_t>(i), key, 20, key + 20);
  }
}

void BM_ResetAfterSearch(benchmark::State& state) {
  Store& store = full_store();
  const std::int64_t indices = state.range(0);
  const std::int64_t spread = state.range(1);
  for (auto _ : state) {
    state.PauseTiming();
    touch(store, indices, spread);
    state.ResumeTiming();
    store.reset_search_arrays();
  }
  state.counters["indices"] = static_cast<double>(indices);
}
// 1,000 indices with keys nearby; 1,000 with keys across an E. coli sized
// stretch; a whole E. coli search (4.6 M indices).
BENCHMARK(BM_ResetAfterSearch)
    ->Args({1'000, 2'000})
    ->Args({1'000, 4'600'000})
    ->Args({4'600'000, 4'600'000})
    ->Unit(benchmark::kMicrosecond);

void BM_ResetUnusedStore(benchmark::State& state) {
  Store& store = full_store();
  for (auto _ : state) store.reset_search_arrays();
}
BENCHMARK(BM_ResetUnusedStore)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rovalta
