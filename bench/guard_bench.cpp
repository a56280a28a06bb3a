// The over-work guard's estimate beside the work a run does: for one tandem
// search of a FASTA file, the pairs of copies the guard estimates and what
// that cost, then every call of the run, through the index as the run makes
// them, with the starts the seeds proposed, those the scan compared and the
// hits, counted on each worker (this_thread_work). The calls write no
// records, so their time is the search's alone.
//
//   guard_bench FASTA LENGTH [MISMATCHES] [WORKERS]   (no MISMATCHES: the exact mode)
#include <atomic>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "genomes.h"
#include "index/suffix_index.h"
#include "run/search_run.h"
#include "seeded/seeded_search.h"

namespace rovalta {
namespace {

struct CountedHits {
  std::int64_t count = 0;
  void hit(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { ++count; }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: guard_bench FASTA LENGTH [MISMATCHES] [WORKERS]\n");
    return 2;
  }
  Store store;
  bench::load_genome(store, argv[1]);
  SearchRequest request;
  request.min_length = std::atoi(argv[2]);
  if (argc > 3 && std::string(argv[3]) != "-") request.budget = std::atoi(argv[3]);
  const int workers = argc > 4 ? std::atoi(argv[4]) : static_cast<int>(std::thread::hardware_concurrency());
  // The whole data, as the command line asks without --count.
  SearchRequest whole;
  whole.range_end = INT32_MAX;
  request.range_end = fit_range(whole, store.sequence().real_len).range_end;
  const std::atomic<bool> never{false};
  const SuffixIndex index = *SuffixIndex::build(store.sequence(), workers, never);
  const LoopRange range = loop_range_of(store, request);

  auto started = std::chrono::steady_clock::now();
  const std::int64_t estimate = estimated_comparisons(store, index, request, range);
  const double estimate_seconds = seconds_since(started);
  // What the guard counted before it priced the plan: every pair sharing a
  // seed of min_length / (budget + 1) letters, once from each side.
  const std::int32_t pigeonhole = request.min_length / (request.mismatches_forgiven() + 1);
  const double pigeonhole_pairs = 2.0 * static_cast<double>(index.pairs_sharing(pigeonhole)) *
                                  static_cast<double>(range.last - range.first + 1) / index.size();

  const SelfComparison kernel{.min_length = request.min_length, .budget = request.mismatches_forgiven()};
  struct Tally {
    CallWork work;
    std::int64_t hits = 0;
  };
  std::vector<Tally> tallies(static_cast<std::size_t>(workers));
  std::atomic<std::int64_t> next{range.first};
  constexpr std::int64_t kChunk = 4096;
  started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      this_thread_work() = {};
      CountedHits hits;
      for (std::int64_t from; (from = next.fetch_add(kChunk)) <= range.last;) {
        for (std::int64_t i = from; i <= std::min(range.last, from + kChunk - 1); ++i) {
          // The direct search's indices: i itself, as both modes' range of the whole data gives.
          if (i >= store.sequence().real_len - request.min_length) continue;
          SelfComparison options = kernel;
          options.search_index = static_cast<std::int32_t>(i);
          find_self_hits(store.sequence(), &index, options, hits);
        }
      }
      tallies[static_cast<std::size_t>(w)] = {this_thread_work(), hits.count};
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double calls_seconds = seconds_since(started);
  Tally total;
  for (const Tally& t : tallies) {
    total.work.proposed += t.work.proposed;
    total.work.scanned += t.work.scanned;
    total.hits += t.hits;
  }
  std::printf(
      "estimate %lld (%.3f s)  pigeonhole %.0f  proposed %lld  scanned %lld  hits %lld  calls %.2f s on %d workers\n",
      static_cast<long long>(estimate), estimate_seconds, pigeonhole_pairs, static_cast<long long>(total.work.proposed),
              static_cast<long long>(total.work.scanned), static_cast<long long>(total.hits), calls_seconds, workers);
  return 0;
}

}  // namespace
}  // namespace rovalta

int main(int argc, char** argv) { return rovalta::run(argc, argv); }
