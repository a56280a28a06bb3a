#include "run/search_run.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "kernels/kernels.h"
#include "records/registry.h"
#include "run/chunk_loop.h"
#include "run/progress.h"
#include "run/run_steps.h"
#include "run/shard_cut.h"
#include "seeded/gap_bands.h"
#include "seeded/pattern_seeds.h"
#include "seeded/seeded_search.h"

namespace rovalta {

namespace {

constexpr std::int64_t kPatternChunk = 500;
// Sorting the suffixes costs about as much as this many scanned calls per
// worker: shorter runs use the index only when it is there already.
constexpr std::int64_t kIndexRepaidAfter = 500;

// Rounds half to even, as the exact mode's iteration count is rounded: the
// default rounding mode does.
std::int64_t round_half_even(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

// Iterations I whose mark position I * step lies in [0, bound): the others
// of a tandem run do nothing at all, so the loop need not visit them.
std::pair<std::int64_t, std::int64_t> marked_iterations(std::int64_t low, std::int64_t high, std::int64_t step,
                                                        std::int64_t bound) {
  if (bound <= 0 || step == 0) return {low, step == 0 ? high : low - 1};
  if (step > 0) return {std::max<std::int64_t>(low, 0), std::min(high, (bound - 1) / step)};
  return {std::max(low, -((bound - 1) / -step)), std::min<std::int64_t>(high, 0)};
}

// What the loop of one run does.
struct LoopWork {
  std::int64_t low = 0, high = -1;  // iterations, inclusive
  std::int64_t chunk_limit = 1;     // the largest chunk
  Preparation prepare;
  IterationFn iteration;
};

// The whole loop [low, high] and the part of it that `cut` asks for: the
// iterations split into consecutive parts of sizes that differ by one at most.
LoopRange part_of(std::int64_t low, std::int64_t high, const std::optional<ShardCut>& cut) {
  if (!cut || high < low) return {low, high, low, high};
  const std::int64_t n = high - low + 1, count = std::max(cut->count, 1);
  const std::int64_t part = std::clamp<std::int64_t>(cut->part, 0, count - 1);
  return {low, high, low + n * part / count, low + n * (part + 1) / count - 1};
}

// The exact mode's iterations, 0 to this, rounded as the run rounds them.
std::int64_t exact_iterations(const SearchRequest& request) {
  return round_half_even(static_cast<double>(std::int64_t{request.range_end} - request.start) / request.step);
}

// Which search index each iteration of a tandem run compares.
struct TandemCalls {
  std::int64_t step = 1, start = 0;
  bool errors_mode = false;
  std::int32_t min_length = 0;
  // The position iteration i marks as processed; -1 where it does nothing.
  std::int64_t position(std::int64_t i, std::int64_t real_len) const {
    const std::int64_t p = i * step;
    return p < 0 || p >= real_len - min_length ? -1 : p;
  }
  // The search index of the iteration that marks p; -1 for none.
  std::int64_t search_index(std::int64_t p, std::int64_t real_len) const {
    const std::int64_t index = errors_mode ? p : p + start;
    return index < 0 || index > real_len ? -1 : index;
  }
};

// Calls of a long run that the estimate prices, spread evenly over its loop:
// enough that a repetitive stretch of a thousandth of the data is met
// several times, few enough to cost milliseconds.
constexpr std::int64_t kPricedCalls = 1 << 14;

// The pairs of copies a tandem run of iterations [low, high] would compare,
// as its seeded calls cost them (self_call_cost): the mean of evenly spread
// calls times the calls of the loop.
std::int64_t comparisons_of(const SequenceView& sequence, const SuffixIndex& suffixes, const SelfComparison& kernel,
                            const TandemCalls& calls, std::int64_t low, std::int64_t high) {
  const std::int64_t iterations = high - low + 1;
  if (iterations <= 0) return 0;
  const std::int64_t priced = std::min(iterations, kPricedCalls);
  double cost = 0;
  for (std::int64_t k = 0; k < priced; ++k) {
    const std::int64_t p = calls.position(low + iterations * k / priced, sequence.real_len);
    const std::int64_t search_index = p < 0 ? -1 : calls.search_index(p, sequence.real_len);
    if (search_index < 0) continue;
    SelfComparison options = kernel;
    options.search_index = static_cast<std::int32_t>(search_index);
    cost += static_cast<double>(self_call_cost(sequence, suffixes, options));
  }
  return static_cast<std::int64_t>(std::min(cost * static_cast<double>(iterations) / static_cast<double>(priced), 9e18));
}

TandemCalls tandem_calls(const SearchRequest& request) {
  return {.step = request.step,
          .start = request.start,
          .errors_mode = request.budget.has_value(),
          .min_length = request.min_length};
}

SelfComparison self_comparison(const SearchRequest& request) {
  return {.min_length = request.min_length,
          .budget = request.mismatches_forgiven(),
          .inverted = request.inverted,
          .complement = request.complement};
}

Status too_many_comparisons(std::int64_t comparisons, std::int64_t bound) {
  return too_much_work("search would compare about", comparisons, "pairs of copies", bound,
                       "its records and its time grow with the square of a repetitive stretch. A longer minimum "
                       "length, fewer mismatches or a shorter range asks for less.");
}

LoopWork tandem_work(Store& store, const SearchRequest& request, const LoopRange& range, int workers,
                     SequenceIndex* index, std::int64_t most_pairs) {
  const TandemCalls calls = tandem_calls(request);
  const SelfComparison kernel = self_comparison(request);
  const std::int64_t low = range.first, high = range.last;
  // Chunks of up to 10,000 search indices, or 100,000 in a range of more than ten million.
  LoopWork work{low, high, exact_iterations(request) <= 10'000'000 ? 10'000 : 100'000, {}, {}};
  // Set before the loop starts, read by every iteration.
  auto suffixes = std::make_shared<const SuffixIndex*>(nullptr);
  if (index) {
    // A turned search's pieces of a word or more are ruled out in text order;
    // a bounded gap asks for longer copies farther on.
    const bool words_pay =
        kernel.min_length / (kernel.budget + 1) >= SuffixIndex::kTurnedWordLetters || request.gap.most.has_value();
    // An index kept in a file repays any run: it is mapped, or built once for all.
    Preparation indexed = index_preparation(store, *index, suffixes,
                                            high - low + 1 >= kIndexRepaidAfter * workers || !index->file().empty(),
                                            words_pay ? turn_of(kernel) : std::nullopt);
    // The index counts the pairs of a search for the data itself; a turned
    // search's would need an index of the turned data,
    // nor does it count those of a bounded gap, far fewer.
    if (most_pairs > 0 && !kernel.inverted && !kernel.complement && !request.gap.most) {
      indexed = [indexed, &store, suffixes, kernel, calls, most_pairs, low, high](
                    int threads, const std::atomic<bool>& stop) -> Status {
        if (Status ready = indexed(threads, stop); !ready.ok() || !*suffixes) return ready;
        const std::int64_t comparisons = comparisons_of(store.sequence(), **suffixes, kernel, calls, low, high);
        return comparisons > most_pairs ? too_many_comparisons(comparisons, most_pairs) : Status();
      };
    }
    work.prepare = std::move(indexed);
  }
  work.iteration = [&store, kernel, calls, suffixes, gap = request.gap](std::int64_t i, HitCollector& hits) {
    const std::int64_t p = calls.position(i, store.sequence().real_len);
    if (p < 0) return;
    mark_progress(store, p);
    const std::int64_t search_index = calls.search_index(p, store.sequence().real_len);
    if (search_index < 0) return;
    SelfComparison options = kernel;
    options.search_index = static_cast<std::int32_t>(search_index);
    IndexSink sink{hits, options.search_index};
    if (gap.any()) {
      find_self_hits_within(store.sequence(), *suffixes, options, gap.least, gap.most, sink);
    } else {
      find_self_hits(store.sequence(), *suffixes, options, sink);
    }
  };
  return work;
}

// The loop of a pattern run: every offset of the pattern.
LoopWork pattern_work(Store& store, const SearchRequest& request, const LoopRange& range, int workers,
                      SequenceIndex* index, bool one_pass_candidates) {
  const PatternComparison kernel{
      .min_length = request.min_length, .budget = request.mismatches_forgiven(), .backward = request.inverted};
  const std::int32_t step = request.step;
  const std::int64_t last_offset = range.high;
  LoopWork work{range.first, range.last, kPatternChunk, {}, {}};
  // Set before the loop starts, read by every iteration: the candidates of
  // one pass over the buffer, or else the index.
  auto candidates = std::make_shared<std::optional<PatternCandidates>>();
  auto suffixes = std::make_shared<const SuffixIndex*>(nullptr);
  if (index && !one_pass_candidates) {
    work.prepare = index_preparation(store, *index, suffixes, true);
  } else if (index) {
    Preparation fallback = index_preparation(store, *index, suffixes, last_offset + 1 >= kIndexRepaidAfter * workers);
    work.prepare = [&store, kernel, last_offset, candidates, fallback](int threads, const std::atomic<bool>& stop) {
      *candidates = PatternCandidates::find(store.sequence(), store.query(), kernel, last_offset, threads, stop);
      if (*candidates || stop.load(std::memory_order_relaxed)) return Status();
      return fallback(threads, stop);
    };
  }
  work.iteration = [&store, kernel, step, candidates, suffixes](std::int64_t i, HitCollector& hits) {
    const std::int64_t p = i * step;
    if (p >= 0 && p < store.sequence().real_len) mark_progress(store, p);
    PatternComparison options = kernel;
    options.search_index = static_cast<std::int32_t>(i);
    IndexSink sink{hits, options.search_index};
    if (*candidates) {
      compare_pattern_candidates(store.sequence(), store.query(), options, (*candidates)->starts_of(i), sink);
    } else {
      find_pattern_hits(store.sequence(), store.query(), *suffixes, options, sink);
    }
  };
  return work;
}

}  // namespace

std::size_t slot_memory_share() {
  constexpr std::size_t kMost = std::size_t{512} << 20;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? std::min(static_cast<std::size_t>(pages) * static_cast<std::size_t>(page) / 8, kMost)
                               : kMost;
}

std::size_t search_memory_needed(const Store& store, const SequenceIndex& index, int workers) {
  const auto letters = static_cast<std::size_t>(std::max<std::int64_t>(store.sequence().real_len, 0));
  // The registry's two arrays, the progress flags, the slots' references.
  constexpr std::size_t kPerSearchIndex = sizeof(bool) + sizeof(std::int32_t) + sizeof(bool) + sizeof(void*);
  // The ordered loop's hits, twice for the growth of their vectors.
  const auto hits_in_flight = 2 * static_cast<std::size_t>(ChunkLoop::most_held_hits(workers)) * sizeof(Hit);
  std::size_t bytes = letters * kPerSearchIndex + slot_memory_share() + hits_in_flight;
  if (!index.current(store)) bytes += SuffixIndex::bytes_for(store.sequence().c);
  return bytes;
}

bool parts_weighed_by_index(const SearchRequest& request) {
  return request.kind == SearchKind::tandem && !request.inverted && !request.complement && !request.gap.most &&
         request.min_length / (request.mismatches_forgiven() + 1) >= 1;
}

LoopRange loop_range_of(const Store& store, const SearchRequest& request, const std::optional<ShardCut>& cut,
                        int workers) {
  SearchRequest fitted = request;
  fitted.range_end = fit_range(request, store.sequence().real_len).range_end;
  if (fitted.kind == SearchKind::pattern) {
    // Offset I writes slot I + 1; only a store far smaller than the
    // application's has fewer slots than a pattern has offsets.
    const auto letters = static_cast<std::int64_t>(std::min<std::size_t>(fitted.pattern.size(), kQueryCapacity));
    const std::int64_t last_slot_offset = static_cast<std::int64_t>(store.search_arrays().tandem_array.size()) - 2;
    return part_of(0, std::min(letters - fitted.min_length, last_slot_offset), cut);
  }
  // In the exact mode search index start + I * step for iterations 0 to the
  // rounded (range_end - start) / step, of the range as requested; in the
  // errors mode search index I * step for iterations start to the fitted
  // range_end + 1.
  const bool errors_mode = fitted.budget.has_value();
  const auto [low, high] = marked_iterations(errors_mode ? fitted.start : 0,
                                             errors_mode ? std::int64_t{fitted.range_end} + 1 : exact_iterations(request),
                                             fitted.step, store.sequence().real_len - fitted.min_length);
  if (cut && cut->weights && cut->count > 1 && parts_weighed_by_index(fitted)) {
    const SeededLoop loop{low, high, fitted.step, errors_mode ? 0 : fitted.start,
                          fitted.min_length / (fitted.mismatches_forgiven() + 1)};
    const auto [first, last] = balanced_part(*cut->weights, loop, cut->part, cut->count, workers);
    return {low, high, first, last};
  }
  return part_of(low, high, cut);
}

std::int64_t estimated_comparisons(const Store& store, const SuffixIndex& suffixes, const SearchRequest& request,
                                   const LoopRange& range) {
  return comparisons_of(store.sequence(), suffixes, self_comparison(request), tandem_calls(request), range.first,
                        range.last);
}

SearchRun::SearchRun(SearchResults results, const SequenceIndex* index) : results_(std::move(results)), index_(index) {}

StatusOr<std::unique_ptr<SearchRun>> SearchRun::start(Store& store, const SearchRequest& request, RunOptions options) {
  if (Status invalid = request.validate(); !invalid.ok()) return invalid;
  LoopRange range = loop_range_of(store, request);
  if (options.shard) {
    const LoopRange& part = options.shard->range;
    if (part.low != range.low || part.high != range.high ||
        (part.first <= part.last && (part.first < part.low || part.last > part.high)))
      return Status::bad_value("the shard's part is not of this search's loop");
    range = part;
  }
  if (options.records && !writes_slots_in_order(request))
    return Status::bad_value("a run with a negative step writes its slots downwards, not in the order of the records file");
  auto fitted = std::make_shared<SearchRequest>(request);
  fitted->range_end = fit_range(request, store.sequence().real_len).range_end;
  if (fitted->kind == SearchKind::pattern) store.set_query(fitted->pattern);
  store.reset_search_arrays();

  const int workers = std::clamp(options.workers, 1, kMostWorkers);
  std::unique_ptr<SearchRun> run(new SearchRun(SearchResults(store, fitted), options.index));
  run->range_ = range;
  LoopWork work = fitted->kind == SearchKind::tandem
                      ? tandem_work(store, request, run->range_, workers, options.index, options.most_pairs)
                      : pattern_work(store, *fitted, run->range_, workers, options.index, options.one_pass_candidates);
  // Consecutive pattern offsets: the registry step is 1.
  auto sink = std::make_shared<const RecordSink>(std::move(options.records));
  const RecordWriter writer{store, fitted->kind == SearchKind::tandem ? fitted->step : 1, fitted->exclude_duplicates,
                            *sink ? sink.get() : nullptr};
  const std::int64_t iterations = std::max<std::int64_t>(work.high - work.low + 1, 0);
  // Slots are final once the ordered application has passed them.
  const std::size_t spill_over = *sink || !writes_slots_in_order(*fitted) ? 0 : options.spill_over;
  // A shard hands on its hits in the whole run's order, a sink its records
  // and a spilling run its slots, whatever they exclude.
  const ChunkLoopConfig loop{work.low, work.high, stride_for(iterations, workers, work.chunk_limit), workers,
                             fitted->exclude_duplicates || options.shard.has_value() || *sink || spill_over > 0};
  ApplyFn apply = options.shard ? ApplyFn(options.shard->hit) : [writer, sink, spill_over, &store](const Hit& hit) {
    writer.write(hit.search_index, hit.key, hit.f2, hit.f3, hit.f4);
    // Slot search_index + 1 still takes records; the ones below are final.
    if (spill_over > 0 && store.search_arrays().tandem_array.text_bytes() > spill_over)
      store.search_arrays().tandem_array.spill_below(static_cast<std::size_t>(hit.search_index) + 1);
  };
  PrefetchFn prefetch = [&store](const Hit& hit) { prefetch_tandem(store, hit.key); };
  run->background_ = std::make_unique<BackgroundLoop>(
      std::make_unique<ChunkLoop>(loop, std::move(work.iteration), std::move(apply), std::move(prefetch)),
      std::move(work.prepare), index_file_check(options.index, store), workers, std::move(options.on_finished));
  return run;
}

SearchRun::~SearchRun() = default;

void SearchRun::stop() { background_->stop(); }

Status SearchRun::wait() { return background_->wait(); }

bool SearchRun::wait_for(std::chrono::milliseconds patience) { return background_->wait_for(patience); }

SearchProgress SearchRun::progress() const {
  const ProgressCounts counts = progress_counts(*results_.store());
  return {index_ && index_->building(), counts.processed, counts.found};
}

}  // namespace rovalta
