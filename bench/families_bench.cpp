// Repeat families and repeat coverage of the pairs of real searches: human
// chromosome 20 searched exactly at minimum length 50, direct and then
// reverse-complement on one load, as --kinds direct,reverse-complement
// searches (about 1.1 M pairs, Alu-rich families of many copies). The
// searches run once, untimed, before the first benchmark: half a minute on
// one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "genomes.h"
#include "index/sequence_index.h"
#include "results/repeat_families.h"
#include "run/search_run.h"

namespace rovalta {
namespace {

constexpr std::int32_t kMinLength = 50;

struct SearchedGenome {
  Store store;
  std::vector<SequenceRecord> records;
  std::vector<RepeatPair> pairs;
};

[[noreturn]] void fail(const Status& status) {
  std::fprintf(stderr, "benchmark set-up: %s\n", status.message().c_str());
  std::exit(1);
}

const SearchedGenome& chr20_pairs() {
  static const SearchedGenome* const searched = [] {
    auto* genome = new SearchedGenome();
    genome->records = bench::load_genome(genome->store, bench::chr20_path());
    SequenceIndex index;
    for (const bool reverse_complement : {false, true}) {
      SearchRequest request;
      request.min_length = kMinLength;
      request.inverted = request.complement = reverse_complement;
      request.range_end = static_cast<std::int32_t>(genome->store.sequence().real_len);
      StatusOr<std::unique_ptr<SearchRun>> run = SearchRun::start(genome->store, request, {.workers = 10, .index = &index});
      if (!run.ok()) fail(run.status());
      if (const Status ended = (*run)->wait(); !ended.ok()) fail(ended);
      StatusOr<std::vector<RepeatPair>> pairs = pairs_of((*run)->results(), genome->records);
      if (!pairs.ok()) fail(pairs.status());
      genome->pairs.insert(genome->pairs.end(), pairs->begin(), pairs->end());
    }
    return genome;
  }();
  return *searched;
}

void BM_Families(benchmark::State& state) {
  const SearchedGenome& genome = chr20_pairs();
  std::size_t families = 0;
  for (auto _ : state) {
    const RepeatFamilies found = find_families(genome.pairs, kMinLength);
    families = found.families.size();
    benchmark::DoNotOptimize(found.family_of_pair.data());
  }
  state.counters["pairs"] = static_cast<double>(genome.pairs.size());
  state.counters["families"] = static_cast<double>(families);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * genome.pairs.size()));
}
BENCHMARK(BM_Families)->Unit(benchmark::kMillisecond)->MinTime(3);

// A fresh coverage per iteration, as a run makes one: its bits for the
// whole buffer, every pair added, then the rows.
void BM_Coverage(benchmark::State& state) {
  const SearchedGenome& genome = chr20_pairs();
  std::int64_t covered = 0;
  for (auto _ : state) {
    RepeatCoverage coverage(genome.records, genome.store.sequence().c);
    for (const RepeatPair& pair : genome.pairs) coverage.add(pair);
    covered = coverage.rows().back().covered;
    benchmark::DoNotOptimize(covered);
  }
  state.counters["pairs"] = static_cast<double>(genome.pairs.size());
  state.counters["covered"] = static_cast<double>(covered);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * genome.pairs.size()));
}
BENCHMARK(BM_Coverage)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
}  // namespace rovalta
