// A search run: a request carried out on the loaded data in the background,
// on the workers the caller asks for, while the caller's thread goes on. The run
// writes its records into the store's result slots; its results value reads
// them, during the run and after it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "index/sequence_index.h"
#include "io/status.h"
#include "records/registry.h"
#include "run/chunk_loop.h"
#include "run/search_request.h"
#include "run/search_results.h"
#include "store/store.h"

namespace rovalta {

// The most workers a run starts: a bound on a caller's mistake, not a
// choice; the front ends choose (the window 10, the command line the CPUs
// it may use).
inline constexpr int kMostWorkers = 1024;
// What the front ends bound a probe set's records by unless asked not to
// (ProbeRunOptions::most_records).
inline constexpr std::int64_t kMostPairs = 10'000'000'000;
// What they bound RunOptions::most_pairs by: about what the seeds of a
// minute's search on fifteen workers propose (2.3 * 10^10 for E. coli at
// length 20 with 5 mismatches, 26 to 34 s; bench/GUARD.md), far below what
// a repetitive stretch asks for (2 * 10^16 for 50 M letters of A).
inline constexpr std::int64_t kMostComparisons = 50'000'000'000;
// What the front ends show when a run has found everything.
inline constexpr const char* kSearchFinished = "Поиск повторов завершен!";

// The iterations of a run's loop, inclusive: the whole loop's, and the part
// this run does (the whole loop unless it runs a shard).
struct LoopRange {
  std::int64_t low = 0, high = -1;
  std::int64_t first = 0, last = -1;
};

// Where a run's loop is cut for part `part` (0-based) of `count`
// consecutive parts, each run alone (loop_range_of).
struct ShardCut {
  int part = 0;  // below count
  int count = 1;
  // The index of the loaded data, for a search whose parts it weighs
  // (parts_weighed_by_index): the parts are then of about equal estimated
  // work (run/shard_cut.h). Null, or another search: equal iterations.
  // Every shard of one run must agree on it.
  const SuffixIndex* weights = nullptr;
};

// Whether the index estimates the work of the search's iterations, and so
// cuts its shards: a tandem search of the data itself, without a bound on
// the gap (the turned searches would need the index of the turned data, a
// bounded gap asks for far fewer pairs), seeded by at least one letter.
bool parts_weighed_by_index(const SearchRequest& request);

// A part of a run's loop, run alone. Its hits go to `hit`, one after
// another in the order the whole run would apply them, and neither to the
// registry nor to the slots: the parts of one request, merged, apply them
// as the whole run does (run/shard_file.h).
struct ShardPart {
  LoopRange range;  // the whole loop and the part's iterations, as loop_range_of cut them
  std::function<void(const Hit&)> hit;
};

struct RunOptions {
  int workers = 1;  // 1 to kMostWorkers; others are brought into that range
  // With an index owner, a run long enough to repay it builds the index of
  // the loaded data first (or reuses it) and lets it propose the
  // candidates; the records are the same as without.
  SequenceIndex* index = nullptr;
  // A tandem run that builds or reuses the index ends before its search,
  // with too_much_work, when the index says it would compare more pairs of
  // copies than this (the output grows with their number, with the square
  // of a repetitive stretch); 0 for no bound.
  std::int64_t most_pairs = 0;
  // Called once on the run's own thread when the run has ended, with ok or
  // what went wrong; not called for a run that was stopped.
  std::function<void(const Status&)> on_finished = {};
  // Set: the run does this part of its loop only (a bound of most_pairs
  // applies to the part); a part of another loop is refused.
  std::optional<ShardPart> shard = std::nullopt;
  // Set: each record goes here as the run writes it, in the order of the
  // records file (slot after slot, ascending), and none into the result
  // slots, so that memory does not grow with the output. Only for a run
  // whose slots come in that order (writes_slots_in_order).
  RecordSink records = nullptr;
  // Without a sink: once the slots' texts take more bytes than this, those
  // that are final go to the store's spill file (SlotArray::spill_below),
  // so that memory does not grow with the output either; the run is then
  // ordered. 0 keeps them all in memory. Only for a run whose slots come in
  // order (writes_slots_in_order); others keep theirs.
  std::size_t spill_over = 0;
  // A pattern run with an index owner first looks for its candidates in one
  // pass over the buffer; false: it asks the index (built or reused) straight
  // away, which pays for many short patterns on one load, each of which
  // would otherwise pass over the whole buffer. The records are the same.
  bool one_pass_candidates = true;
};

// What the front ends give RunOptions::spill_over: 512 MiB, or an eighth of
// the machine's memory where that is less. More buys nothing: a spilled
// slot costs a read of the file when it is listed or saved.
std::size_t slot_memory_share();

// Bytes of memory that a search of all the loaded data may take beyond
// what the store holds already, at most: each search index's registry key,
// flag and slot, the index while it is still to be built, the slots' texts
// that stay in memory (slot_memory_share) and the hits in flight, which grow
// with the workers.
std::size_t search_memory_needed(const Store& store, const SequenceIndex& index, int workers);

// Whether a run of `request` writes its slots in ascending order: a
// pattern's offsets and a positive step do, a negative step goes down.
inline bool writes_slots_in_order(const SearchRequest& request) {
  return request.kind == SearchKind::pattern || request.step > 0;
}

// How far a run has come; cheap enough for a timer.
struct SearchProgress {
  bool indexing = false;       // the index is being built, before any search index
  std::int64_t processed = 0;  // positions marked as processed
  std::int64_t found = 0;      // slots that hold a record
};

// The iterations a run of `request` covers on the store's loaded data: its
// whole loop, and the part `cut` asks for (found on `workers` threads when
// the index weighs the parts). SearchRun::start runs these.
LoopRange loop_range_of(const Store& store, const SearchRequest& request,
                        const std::optional<ShardCut>& cut = std::nullopt, int workers = 1);

// The pairs of copies a direct tandem run of `request` over `range` would
// compare, as a sample of its calls prices them on `suffixes`, the index of
// the store's data: the starts that the seeds of each call's plan propose
// (self_call_cost). What RunOptions::most_pairs bounds.
std::int64_t estimated_comparisons(const Store& store, const SuffixIndex& suffixes, const SearchRequest& request,
                                   const LoopRange& range);

class BackgroundLoop;

class SearchRun {
 public:
  // Starts `request` on the store's loaded data: its range is fitted to the
  // data (fit_range), the previous results are cleared, and the workers
  // start. A request that does not validate is refused, and nothing changes.
  // Not while a load or another run works on the store.
  static StatusOr<std::unique_ptr<SearchRun>> start(Store& store, const SearchRequest& request,
                                                    RunOptions options = {});

  ~SearchRun();  // stops the run and waits for its threads
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;

  // The records so far, with the request as it runs: its range fitted to the data.
  const SearchResults& results() const { return results_; }
  SearchProgress progress() const;
  const LoopRange& loop_range() const { return range_; }

  // Waits until the run has ended and returns how (stopped, when stop() came first).
  Status wait();
  // Waits at most `patience`; false while the run still works.
  bool wait_for(std::chrono::milliseconds patience);
  // Workers stop at their next iteration; on_finished is not called then.
  // Safe from any thread.
  void stop();

 private:
  SearchRun(SearchResults results, const SequenceIndex* index);

  SearchResults results_;
  const SequenceIndex* index_;
  LoopRange range_;
  std::unique_ptr<BackgroundLoop> background_;
};

}  // namespace rovalta
