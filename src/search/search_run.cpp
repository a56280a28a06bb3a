#include "search/search_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>

#include "search/chunk_loop.h"
#include "search/kernel_core.h"
#include "search/progress.h"
#include "search/registry.h"
#include "search/pattern_seeds.h"
#include "search/seeded_search.h"
#include "store/conversion.h"

namespace rovalta {

namespace {

constexpr const char* kRangeTooLarge = "Диапазон проверки больше чем загруженная последовательность! Максимум:";
constexpr const char* kLengthBelowOne = "Длина повтора должна быть не меньше 1!";
// The run-time library's words for a division by a step of 0.
constexpr const char* kDivisionByZero = "Floating point division by zero";
constexpr const char* kInvalidOperation = "Invalid floating point operation";
constexpr std::int32_t kPatternChunk = 500;
// Sorting the suffixes costs about as much as this many scanned calls per
// worker: shorter runs use the index only when it is there already.
constexpr std::int64_t kIndexRepaidAfter = 500;
// Chunks per worker at least, so that a short range keeps every worker busy;
// the records do not depend on how the range is cut.
constexpr std::int64_t kChunksPerWorker = 8;

// Converts every field in the given order; the first that is not an integer
// is reported and nothing is returned.
template <std::size_t N>
std::optional<std::array<std::int32_t, N>> convert_fields(SearchFrontEnd& front,
                                                          const std::array<const std::string*, N>& texts) {
  std::array<std::int32_t, N> values{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::optional<std::int32_t> value = str_to_int(*texts[i]);
    if (!value) {
      front.show_message(invalid_integer_message(*texts[i]));
      return std::nullopt;
    }
    values[i] = *value;
  }
  return values;
}

// Turns a kernel's hits into the loop's hits of one search index.
struct IndexSink {
  HitCollector& hits;
  std::int32_t sdvig;
  void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) { hits.hit({sdvig, key, f2, f3, f4}); }
};

// Looks up the index of the loaded data before the loop: builds it when
// `build` says the run repays it, else takes it only when it is there; and
// marks the words of `turn` when the run looks for turned copies.
std::function<void(int, const std::atomic<bool>&)> index_preparation(
    const Store& store, SequenceIndex& index, std::shared_ptr<const SuffixIndex*> suffixes, bool build,
    std::optional<SuffixIndex::Turn> turn = std::nullopt) {
  return [&store, &index, suffixes, build, turn](int workers, const std::atomic<bool>& stop) {
    *suffixes = build ? index.build_for(store, workers, stop) : index.current(store);
    if (*suffixes && turn) index.mark_turned_words(store, *turn, workers);
  };
}

// The chunk size for `iterations` on `workers`: at most `limit`, and small
// enough to give every worker several chunks.
std::int64_t stride_for(std::int64_t iterations, int workers, std::int64_t limit) {
  return std::clamp<std::int64_t>(iterations / (kChunksPerWorker * workers), 1, limit);
}

void prepare_search(Store& store, SearchFrontEnd& front, std::int32_t leng_test, bool exclude_duplicates,
                    SearchShape shape) {
  front.reset_progress(leng_test);
  store.global_log = exclude_duplicates;
  store.last_search = shape;
  store.reset_search_arrays();
}

void finish_search(SearchFrontEnd& front, const std::string& failure) {
  front.update_progress();
  front.leave_running_state();
  front.show_message(failure.empty() ? kSearchFinished : failure);
}

// Iterations I whose mark position I * shag lies in [0, bound): the others
// of a tandem run do nothing at all, so the loop need not visit them.
std::pair<std::int64_t, std::int64_t> marked_iterations(std::int64_t low, std::int64_t high, std::int64_t shag,
                                                        std::int64_t bound) {
  if (bound <= 0 || shag == 0) return {low, shag == 0 ? high : low - 1};
  if (shag > 0) return {std::max<std::int64_t>(low, 0), std::min(high, (bound - 1) / shag)};
  return {std::max(low, -((bound - 1) / -shag)), std::min<std::int64_t>(high, 0)};
}

}  // namespace

std::int64_t round_half_even(double value) {
  // The default rounding mode rounds halves to the even neighbour.
  return static_cast<std::int64_t>(std::nearbyint(value));
}

std::int32_t check_range(Store& store, SearchFrontEnd& front, std::int32_t leng_test, std::int32_t shag) {
  store.real_len2 = std::int64_t{leng_test} * shag;
  if (store.real_len >= store.real_len2 && store.real_len2 >= 0) return leng_test;
  const auto maximum = static_cast<std::int32_t>(store.real_len / shag);  // shag is not 0 here
  front.show_message(kRangeTooLarge + std::to_string(maximum));
  front.set_count_field(maximum);
  return maximum;
}

// Everything a started run needs in the background.
struct SearchRun::Plan {
  std::int64_t low = 0, high = -1;  // iterations, inclusive
  std::int64_t chunk_limit = 1;     // the largest chunk
  // Runs in the background before the loop, for what the iterations look
  // up (the index, a pattern's candidates). May throw std::bad_alloc.
  std::function<void(int workers, const std::atomic<bool>& stop)> prepare;
  IterationFn iteration;
  RecordWriter writer;
};

struct SearchRun::Shared {
  Shared(SearchFrontEnd& front, std::function<void(int, const std::atomic<bool>&)> prepare)
      : front(front), prepare(std::move(prepare)) {}

  SearchFrontEnd& front;
  std::function<void(int, const std::atomic<bool>&)> prepare;
  std::unique_ptr<ChunkLoop> loop;
  std::atomic<bool> stop_requested{false};
  bool stopped = false;  // set and read on the front end's thread only

  // Empty on success, else what went wrong.
  std::string run(int workers) {
    try {
      if (prepare) prepare(workers, stop_requested);
    } catch (const std::bad_alloc&) {
      return "Out of memory";
    }
    return stop_requested.load(std::memory_order_relaxed) ? std::string() : loop->run();
  }
};

std::unique_ptr<SearchRun> SearchRun::launch(SearchFrontEnd& front, Plan plan, int workers) {
  const std::int64_t iterations = std::max<std::int64_t>(plan.high - plan.low + 1, 0);
  std::unique_ptr<SearchRun> run(new SearchRun);
  run->shared_ = std::make_shared<Shared>(front, std::move(plan.prepare));
  const ChunkLoopConfig loop{plan.low, plan.high, stride_for(iterations, workers, plan.chunk_limit), workers,
                             plan.writer.global_log};
  ApplyFn apply = [writer = plan.writer](const Hit& hit) { writer.write(hit.sdvig, hit.key, hit.f2, hit.f3, hit.f4); };
  PrefetchFn prefetch = [&store = plan.writer.store](const Hit& hit) { prefetch_tandem(store, hit.key); };
  run->shared_->loop =
      std::make_unique<ChunkLoop>(loop, std::move(plan.iteration), std::move(apply), std::move(prefetch));
  const auto complete = [shared = run->shared_](const std::string& failure) {
    shared->front.post([shared, failure] {
      if (!shared->stopped) finish_search(shared->front, failure);
    });
  };
  try {
    run->background_ = std::thread([shared = run->shared_, workers, complete] { complete(shared->run(workers)); });
  } catch (const std::system_error&) {
    complete("Out of memory");  // not even the run's own thread could start
  }
  return run;
}

SearchRun::~SearchRun() {
  stop();
  if (background_.joinable()) background_.join();
}

void SearchRun::stop() {
  shared_->stopped = true;
  shared_->stop_requested.store(true, std::memory_order_relaxed);
  shared_->loop->stop();
}

std::unique_ptr<SearchRun> start_tandem_search(Store& store, SearchFrontEnd& front, const TandemFields& fields,
                                               int workers, SequenceIndex* index) {
  const auto values = convert_fields<5>(front, {&fields.mismatches, &fields.start, &fields.step, &fields.length,
                                                &fields.count});
  if (!values) return nullptr;
  // Plain variables rather than a structured binding: the iteration captures them.
  const std::int32_t budget = (*values)[0], sdvig_t = (*values)[1], shag = (*values)[2], min_length = (*values)[3];
  std::int32_t leng_test = (*values)[4];
  if (shag == 0) {
    front.show_message(leng_test == sdvig_t ? kInvalidOperation : kDivisionByZero);
    return nullptr;
  }
  if (min_length < 1) {
    front.show_message(kLengthBelowOne);
    return nullptr;
  }
  const std::int64_t ckl_po = round_half_even(static_cast<double>(std::int64_t{leng_test} - sdvig_t) / shag);

  front.enter_running_state();
  store.err_count = budget;
  store.start_num = min_length;
  const std::int32_t limit_cou = ckl_po <= 10'000'000 ? 10'000 : 100'000;
  leng_test = check_range(store, front, leng_test, shag);
  prepare_search(store, front, leng_test, fields.exclude_duplicates,
                 {SearchShape::Search::tandem, fields.inverted, fields.complement});

  const bool errors_mode = fields.allow_mismatches;
  const SelfComparison kernel{.array_length = min_length,
                              .budget = errors_mode ? budget : 0,
                              .inverted = fields.inverted,
                              .complement = fields.complement};
  const auto [low, high] = marked_iterations(errors_mode ? sdvig_t : 0, errors_mode ? std::int64_t{leng_test} + 1 : ckl_po,
                                             shag, store.real_len - min_length);
  workers = std::clamp(workers, 1, kMaxWorkers);
  // Set before the loop starts, read by every iteration.
  auto suffixes = std::make_shared<const SuffixIndex*>(nullptr);
  SearchRun::Plan plan{low, high, limit_cou, {}, {}, RecordWriter{store, shag, store.global_log}};
  if (index) {
    // A turned search's pieces of a word or more are ruled out in text order.
    const bool words_pay = kernel.array_length / (std::max(kernel.budget, 0) + 1) >= SuffixIndex::kTurnedWordLetters;
    const std::optional<SuffixIndex::Turn> turn = words_pay ? turn_of(kernel) : std::nullopt;
    plan.prepare = index_preparation(store, *index, suffixes, high - low + 1 >= kIndexRepaidAfter * workers, turn);
  }
  plan.iteration = [&store, kernel, shag, sdvig_t, errors_mode, suffixes](std::int64_t i, HitCollector& hits) {
    const std::int64_t p = i * shag;
    if (p < 0 || p >= store.real_len - kernel.array_length) return;
    mark_progress(store, p);
    const std::int64_t sdvig = errors_mode ? p : p + sdvig_t;
    if (sdvig < 0 || sdvig > store.real_len) return;
    SelfComparison options = kernel;
    options.sdvig = static_cast<std::int32_t>(sdvig);
    IndexSink sink{hits, options.sdvig};
    find_self_hits(store.sequence(), *suffixes, options, sink);
  };
  return SearchRun::launch(front, std::move(plan), workers);
}

void take_pattern_letters(std::string_view text, std::string& letters) {
  for (const char x : text) {
    if (letters.size() == kQueryCapacity) return;
    if (x == 'A' || x == 'C' || x == 'G' || x == 'T') letters += x;
  }
}

std::unique_ptr<SearchRun> start_pattern_search(Store& store, SearchFrontEnd& front, const PatternFields& fields,
                                                int workers, SequenceIndex* index) {
  const auto values = convert_fields<4>(front, {&fields.mismatches, &fields.step, &fields.length, &fields.count});
  if (!values) return nullptr;
  const std::int32_t budget = (*values)[0], shag = (*values)[1], min_length = (*values)[2];
  std::int32_t leng_test = (*values)[3];
  if (min_length < 1) {
    front.show_message(kLengthBelowOne);
    return nullptr;
  }

  std::string letters;
  take_pattern_letters(fields.pattern_text, letters);
  std::memcpy(store.xrom_m.data(), letters.data(), letters.size());
  store.count_array_manual = static_cast<std::int32_t>(letters.size());

  front.enter_running_state();
  store.err_count = budget;
  store.start_num = min_length;
  leng_test = check_range(store, front, leng_test, shag);
  prepare_search(store, front, leng_test, fields.exclude_duplicates, {SearchShape::Search::pattern, fields.inverted});

  const PatternComparison kernel{.array_length = min_length,
                                 .budget = fields.allow_mismatches ? budget : 0,
                                 .backward = fields.inverted};
  // Offset I writes slot I + 1; only a store far smaller than the
  // application's has fewer slots than a pattern has offsets.
  const std::int64_t last_slot_offset = static_cast<std::int64_t>(store.tandem_array.size()) - 2;
  const std::int64_t last_offset = std::min<std::int64_t>(store.count_array_manual - min_length, last_slot_offset);
  workers = std::clamp(workers, 1, kMaxWorkers);
  // Set before the loop starts, read by every iteration: the candidates of
  // one pass over the buffer, or else the index.
  auto candidates = std::make_shared<std::optional<PatternCandidates>>();
  auto suffixes = std::make_shared<const SuffixIndex*>(nullptr);
  SearchRun::Plan plan{0, last_offset, kPatternChunk, {}, {}, RecordWriter{store, 1, store.global_log}};
  if (index) {
    auto fallback = index_preparation(store, *index, suffixes, last_offset + 1 >= kIndexRepaidAfter * workers);
    plan.prepare = [&store, kernel, last_offset, candidates, fallback](int threads, const std::atomic<bool>& stop) {
      *candidates = PatternCandidates::find(store.sequence(), store.query(), kernel, last_offset, threads, stop);
      if (!*candidates && !stop.load(std::memory_order_relaxed)) fallback(threads, stop);
    };
  }
  plan.iteration = [&store, kernel, shag, candidates, suffixes](std::int64_t i, HitCollector& hits) {
    const std::int64_t p = i * shag;
    if (p >= 0 && p < store.real_len) mark_progress(store, p);
    PatternComparison options = kernel;
    options.sdvig = static_cast<std::int32_t>(i);
    IndexSink sink{hits, options.sdvig};
    if (*candidates) {
      compare_pattern_candidates(store.sequence(), store.query(), options, (*candidates)->starts_of(i), sink);
    } else {
      find_pattern_hits(store.sequence(), store.query(), *suffixes, options, sink);
    }
  };
  return SearchRun::launch(front, std::move(plan), workers);
}

}  // namespace rovalta
