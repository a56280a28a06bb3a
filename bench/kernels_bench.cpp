// The comparison kernels on E. coli K-12 with minimum length 20: each
// iteration searches one search index (or pattern offset) against the whole
// genome. "per_candidate" is the time per candidate start tried; the
// iteration time is the time per search index. Hits go to a counting sink,
// so the registry's cost is not included.
#include <benchmark/benchmark.h>

#include <string>

#include "genomes.h"
#include "support/kernel_reference.h"
#include "kernels/kernels.h"

namespace rovalta {
namespace {

constexpr std::int32_t kMinLength = 20;
constexpr std::int32_t kBudget = 2;
constexpr std::int32_t kPatternLength = 1000;
constexpr std::int32_t kIndices = 64;  // search indices spread evenly over the genome

// Loaded on the first call and shared by both kinds of benchmark, which call it ahead of their
// timed loops. The store is never deleted, so references to it hold until the program ends.
Store& genome() {
  static Store* const store = [] {
    auto* loaded = new Store();
    bench::load_genome(*loaded, bench::ecoli_path());
    // The pattern is a stretch of the genome itself, from a third of the way in, so forward
    // searches have at least that place to find.
    const std::int32_t from = loaded->sequence().c / 3;
    const auto* letters = reinterpret_cast<const char*>(loaded->sequence().data);
    loaded->set_query(std::string_view(letters + from, kPatternLength));
    return loaded;
  }();
  return *store;
}

struct CountingSink {
  std::int64_t hits = 0;
  void hit(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { ++hits; }
};

// Candidates that the call for one search index tries.
std::int64_t self_candidates(const Store& store, const SelfComparison& options) {
  // With c = 1000 and a minimum length of 20, the last start is 979. A direct call at index 100
  // then tries 101 to 979, which is 879 starts, and an inverted one tries 0 to 979, which is 980.
  const std::int64_t last = std::int64_t{store.sequence().c} - options.min_length - 1;
  const std::int64_t first = options.inverted ? 0 : options.search_index + 1;
  // A direct index beyond the last start would give a negative count, which the clamp turns into
  // 0.
  return std::max<std::int64_t>(last - first + 1, 0);
}

void report(benchmark::State& state, std::int64_t candidates, std::int64_t hits) {
  // The rate is candidates per second, and the inversion turns it into seconds per candidate.
  state.counters["per_candidate"] =
      benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["hits_per_index"] = benchmark::Counter(static_cast<double>(hits), benchmark::Counter::kAvgIterations);
}

// isa < 0 runs the letter-by-letter reference.
void BM_Self(benchmark::State& state, SelfComparison options, int isa) {
  const Store& store = genome();
  const std::int32_t spacing = store.sequence().c / kIndices;
  std::int64_t candidates = 0;
  CountingSink sink;
  std::int32_t k = 0;
  for (auto _ : state) {
    // The same 64 positions come round again in longer runs. A direct call has fewer starts the
    // further along its index lies, so candidates are summed call by call rather than multiplied
    // out at the end.
    options.search_index = (k++ % kIndices) * spacing;
    candidates += self_candidates(store, options);
    if (isa < 0) {
      reference::self_kernel(store.sequence(), options.min_length, options.search_index, options.inverted,
                             options.budget > 0, options.budget, options.complement, sink);
    } else {
      compare_self(store.sequence(), options, sink, static_cast<KernelIsa>(isa));
    }
  }
  report(state, candidates, sink.hits);
}

void BM_Pattern(benchmark::State& state, PatternComparison options, int isa) {
  const Store& store = genome();
  std::int64_t candidates = 0;
  CountingSink sink;
  std::int32_t k = 0;
  for (auto _ : state) {
    // 1000 - 20 + 1 gives 981 offsets, 0 to 980; from the last one exactly the minimum length of
    // 20 letters remains in the pattern.
    options.search_index = k++ % (kPatternLength - kMinLength + 1);
    candidates += store.sequence().c - 1;
    if (isa < 0) {
      reference::pattern_kernel(store.sequence(), store.query(), options.min_length, options.search_index,
                                options.backward, options.budget > 0, options.budget, sink);
    } else {
      compare_pattern(store.sequence(), store.query(), options, sink, static_cast<KernelIsa>(isa));
    }
  }
  report(state, candidates, sink.hits);
}

const char* isa_name(int isa) {
  switch (isa) {
    case static_cast<int>(KernelIsa::scalar):
      return "scalar";
    case static_cast<int>(KernelIsa::sse2):
      return "sse2";
    case static_cast<int>(KernelIsa::avx2):
      return "avx2";
    default:
      return "reference";
  }
}

// The benchmarks are registered while this constant is initialized, before main runs, so they are
// known by the time main starts them.
const bool registered = [] {
  // -1 stands for the reference: the benchmarks test for isa < 0, and isa_name reaches its default
  // case.
  std::vector<int> builds{-1};
  for (KernelIsa isa : available_isas()) builds.push_back(static_cast<int>(isa));
  // Bits 0, 1 and 2 choose inverted, budget and complement. Combination 5 is binary 101, so its
  // names begin with self/inverted/exact/complement/.
  for (int combination = 0; combination < 8; ++combination) {
    const SelfComparison options{.min_length = kMinLength,
                                 .budget = (combination & 2) != 0 ? kBudget : 0,
                                 .inverted = (combination & 1) != 0,
                                 .complement = (combination & 4) != 0};
    for (int isa : builds) {
      const std::string name = std::string("self/") + (options.inverted ? "inverted" : "direct") +
                               (options.budget > 0 ? "/budget" : "/exact") +
                               (options.complement ? "/complement/" : "/plain/") + isa_name(isa);
      benchmark::RegisterBenchmark(name.c_str(), BM_Self, options, isa)->Unit(benchmark::kMillisecond)->MinTime(0.3);
    }
  }
  // Here bit 0 chooses backward and bit 1 the budget, so combination 3 gives
  // pattern/backward/budget/.
  for (int combination = 0; combination < 4; ++combination) {
    const PatternComparison options{.min_length = kMinLength,
                                    .budget = (combination & 2) != 0 ? kBudget : 0,
                                    .backward = (combination & 1) != 0};
    for (int isa : builds) {
      const std::string name = std::string("pattern/") + (options.backward ? "backward" : "forward") +
                               (options.budget > 0 ? "/budget/" : "/exact/") + isa_name(isa);
      benchmark::RegisterBenchmark(name.c_str(), BM_Pattern, options, isa)->Unit(benchmark::kMillisecond)->MinTime(0.3);
    }
  }
  return true;
}();

}  // namespace
}  // namespace rovalta
