// The index: how long it takes to build on E. coli K-12 and human chromosome
// 20, how many bytes per letter it takes, and where a seeded kernel call
// stops paying against the scan. "seeded_share" is the share of calls that
// the index takes; the others fall back to the scan, as a run does. Also
// the one pass that finds the candidates of a whole pattern run, and what a
// later process pays to map chromosome 20's saved index and check it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "genomes.h"
#include "index/suffix_index.h"
#include "seeded/pattern_seeds.h"
#include "seeded/seeded_search.h"
#include "store/fingerprint.h"

namespace rovalta {
namespace {

constexpr int kWorkers = 10;
constexpr std::int32_t kIndices = 512;  // search indices spread evenly over the genome

const std::atomic<bool> never{false};

Store& ecoli() {
  static Store* const store = [] {
    auto* loaded = new Store();
    bench::load_genome(*loaded, bench::ecoli_path());
    return loaded;
  }();
  return *store;
}

const SuffixIndex& ecoli_index() {
  static const SuffixIndex index = *SuffixIndex::build(ecoli().sequence(), kWorkers, never);
  return index;
}

// range(0) is the number of workers.
void BM_Build(benchmark::State& state, bool chromosome) {
  Store store;
  bench::load_genome(store, chromosome ? bench::chr20_path() : bench::ecoli_path());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const SuffixIndex index = *SuffixIndex::build(store.sequence(), static_cast<int>(state.range(0)), never);
    bytes = index.bytes();
  }
  state.counters["bytes_per_letter"] = static_cast<double>(bytes) / store.sequence().c;
  state.counters["letters"] = store.sequence().c;
}
BENCHMARK_CAPTURE(BM_Build, ecoli, false)->Arg(1)->Arg(kWorkers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Build, chr20, true)->Arg(1)->Arg(kWorkers)->Unit(benchmark::kMillisecond)->Iterations(1);

// The build on the FASTA file that ROVALTA_BENCH_FASTA names, such as the
// large genomes of scripts/make-genome: the sort's cost per letter as the
// buffer grows.
void BM_BuildFile(benchmark::State& state) {
  const char* path = std::getenv("ROVALTA_BENCH_FASTA");
  if (!path) {
    state.SkipWithError("ROVALTA_BENCH_FASTA names no file");
    return;
  }
  Store store;
  bench::load_genome(store, path);
  for (auto _ : state) benchmark::DoNotOptimize(*SuffixIndex::build(store.sequence(), kWorkers, never));
  state.counters["letters"] = store.sequence().c;
}
BENCHMARK(BM_BuildFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A saved index of chromosome 20 mapped again and checked against its
// digests, and the fingerprint of the letters that precedes it; range(0)
// is the number of workers. The file is in the page cache, as for a run
// that follows the one that saved it.
void BM_MapSaved(benchmark::State& state) {
  static Store* const store = [] {
    auto* loaded = new Store();
    bench::load_genome(*loaded, bench::chr20_path());
    return loaded;
  }();
  const int workers = static_cast<int>(state.range(0));
  const std::string path = (std::filesystem::temp_directory_path() / "rovalta-bench-chr20.rvi").string();
  static const bool saved = [&] {
    const std::uint64_t fingerprint = letters_fingerprint(store->sequence(), kWorkers);
    return SuffixIndex::build(store->sequence(), kWorkers, never)->save(path, fingerprint, kWorkers).ok();
  }();
  if (!saved) {
    state.SkipWithError("cannot save the index");
    return;
  }
  for (auto _ : state) {
    const std::uint64_t fingerprint = letters_fingerprint(store->sequence(), workers);
    StatusOr<SuffixIndex> mapped = SuffixIndex::load(path, store->sequence(), fingerprint, workers);
    if (!mapped.ok()) state.SkipWithError(mapped.status().message().c_str());
    benchmark::DoNotOptimize(mapped);
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_MapSaved)->Arg(1)->Arg(2)->Arg(kWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

struct CountingSink {
  std::int64_t hits = 0;
  void hit(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { ++hits; }
};

// One kernel call per iteration; range(0) is the minimum length, range(1)
// the budget, range(2) 1 for the index, 0 for the scan.
void BM_Call(benchmark::State& state, bool inverted, bool complement) {
  const Store& store = ecoli();
  const SuffixIndex& index = ecoli_index();
  const SequenceView sequence = store.sequence();
  SelfComparison options{.min_length = static_cast<std::int32_t>(state.range(0)),
                         .budget = static_cast<std::int32_t>(state.range(1)),
                         .inverted = inverted,
                         .complement = complement};
  const bool seeded = state.range(2) != 0;
  CountingSink sink;
  std::int64_t calls = 0, taken = 0;
  for (auto _ : state) {
    options.search_index = static_cast<std::int32_t>(calls++ % kIndices * (store.sequence().c / kIndices));
    if (!seeded) {
      compare_self(sequence, options, sink);
    } else if (seeded_self_hits(sequence, index, options, sink)) {
      ++taken;
    } else {
      compare_self(sequence, options, sink);
    }
  }
  state.counters["seeded_share"] = seeded ? static_cast<double>(taken) / static_cast<double>(calls) : 0;
  state.counters["hits_per_call"] = static_cast<double>(sink.hits) / static_cast<double>(calls);
}

void crossover_lengths(benchmark::internal::Benchmark* b) {
  for (int budget : {0, 1, 2, 3}) {
    for (int length : {4, 8, 12, 16, 20, 24, 32}) {
      if (length / (budget + 1) < 2) continue;
      for (int seeded : {1, 0}) b->Args({length, budget, seeded});
    }
  }
}
BENCHMARK_CAPTURE(BM_Call, direct, false, false)->Apply(crossover_lengths)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Call, reverse_complement, true, true)
    ->Apply(crossover_lengths)
    ->Unit(benchmark::kMicrosecond);

// A long exact copy in random letters: every search index inside the first
// copy has the second as a hit. time_per_hit (seconds) stays flat in the
// copy's length only if a hit costs less than comparing its whole length;
// range(0) is the copy's length.
void BM_LongCopy(benchmark::State& state) {
  constexpr std::int32_t kAround = 1'000'000, kFrom = 100'000, kTo = 600'000;
  const auto length = static_cast<std::int32_t>(state.range(0));
  Store store(kAround + length);
  if (const Status allocated = store.allocate_store(); !allocated.ok()) bench::fail(allocated.message());
  std::mt19937 random(7);
  std::string letters(kAround, 'A');
  for (char& x : letters) x = "ACGT"[random() % 4];
  letters.insert(kTo, letters, kFrom, static_cast<std::size_t>(length));
  if (!store.append_letters(letters).ok()) std::abort();  // the store is made for them
  const SuffixIndex index = *SuffixIndex::build(store.sequence(), kWorkers, never);
  SelfComparison options{.min_length = 20};
  CountingSink sink;
  for (auto _ : state) {
    for (std::int32_t p = kFrom; p < kFrom + length; ++p) {
      options.search_index = p;
      seeded_self_hits(store.sequence(), index, options, sink);
    }
  }
  state.counters["time_per_hit"] =
      benchmark::Counter(static_cast<double>(sink.hits), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongCopy)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

// The candidates of every offset of a 1,000-letter stretch of the genome as
// the pattern, minimum length 20, in one call; range(0) is the budget,
// range(1) 1 for backward readings.
void BM_PatternCandidates(benchmark::State& state) {
  constexpr std::int32_t kPatternLength = 1000, kMinLength = 20;
  static Store& store = []() -> Store& {
    Store& genome = ecoli();
    const std::int32_t from = genome.sequence().c / 3;
    const auto* letters = reinterpret_cast<const char*>(genome.sequence().data);
    genome.set_query(std::string_view(letters + from, kPatternLength));
    return genome;
  }();
  const PatternComparison kernel{.min_length = kMinLength,
                                 .budget = static_cast<std::int32_t>(state.range(0)),
                                 .backward = state.range(1) != 0};
  constexpr std::int64_t kLastOffset = kPatternLength - kMinLength;
  std::int64_t candidates = 0;
  for (auto _ : state) {
    const auto found = PatternCandidates::find(store.sequence(), store.query(), kernel, kLastOffset, kWorkers, never);
    if (!found) {
      state.SkipWithError("the seeds are not selective enough for one pass");
      break;
    }
    candidates = 0;
    for (std::int64_t offset = 0; offset <= kLastOffset; ++offset)
      candidates += static_cast<std::int64_t>(found->starts_of(offset).size());
  }
  state.counters["candidates"] = static_cast<double>(candidates);
}
BENCHMARK(BM_PatternCandidates)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"budget", "backward"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rovalta

BENCHMARK_MAIN();
