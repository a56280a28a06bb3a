#include "run/probe_set_run.h"

#include <algorithm>
#include <atomic>

#include "kernels/kernels.h"
#include "kernels/letters.h"
#include "records/registry.h"
#include "run/chunk_loop.h"
#include "run/run_steps.h"
#include "seeded/seed_pieces.h"
#include "seeded/seeded_search.h"
#include "store/in_parallel.h"
#include "store/sharded_counter.h"

namespace rovalta {

namespace {

// Offsets a worker takes at a time at most, as a pattern run's.
constexpr std::int64_t kProbeChunk = 500;

bool is_nucleotide(char x) { return x == 'A' || x == 'C' || x == 'G' || x == 'T'; }

// The suffixes that begin with `letters` as the buffer holds them: read
// backwards when the buffer is. `scratch` keeps the turned letters.
std::int64_t occurrences(const SuffixIndex& index, std::string_view letters, bool backward, std::string& scratch) {
  if (letters.empty()) return index.size();
  scratch.assign(letters);
  if (backward) std::reverse(scratch.begin(), scratch.end());
  const auto* text = reinterpret_cast<const std::uint8_t*>(scratch.data());
  return index.interval_of(text, static_cast<std::int32_t>(scratch.size())).size();
}

// At most the hits of an offset whose minimum-length window is `window`. A
// hit has at most `budget` mismatches there, so of budget + 1 pieces of the
// window (seed_pieces.h) one has none: it holds no N (a certain mismatch),
// and the data holds its longest stretch of A, C, G and T where the hit
// puts it. The stretches' occurrences bound the hits.
std::int64_t hits_bound(const SuffixIndex& index, std::string_view window, std::int32_t budget, bool backward,
                        std::string& scratch) {
  const auto length = static_cast<std::int32_t>(window.size());
  if (std::count(window.begin(), window.end(), 'N') > budget) return 0;
  const std::int32_t pieces = budget + 1;
  if (pieces > length) return index.size();  // some piece has no letter: any start
  std::int64_t bound = 0;
  for (std::int32_t k = 0; k < pieces; ++k) {
    const std::int32_t from = piece_start(length, k, pieces);
    const std::string_view piece = window.substr(from, piece_start(length, k + 1, pieces) - from);
    if (piece.find('N') != std::string_view::npos) continue;
    std::string_view longest;
    for (std::size_t at = 0; at < piece.size();) {
      const std::size_t end = std::find_if_not(piece.begin() + at, piece.end(), is_nucleotide) - piece.begin();
      if (end - at > longest.size()) longest = piece.substr(at, end - at);
      at = end + 1;
    }
    bound += occurrences(index, longest, backward, scratch);
  }
  return std::min<std::int64_t>(bound, index.size());
}

// Whether the records of `letters` are counted rather than bounded.
bool counted_exactly(std::string_view letters, const ProbeSet& set) {
  return set.budget == 0 && std::all_of(letters.begin(), letters.end(), is_nucleotide);
}

// The letters of a probe's match: the whole probe, or the pieces' least.
std::int64_t match_length(std::string_view letters, const ProbeSet& set) {
  return set.pieces ? set.min_length : static_cast<std::int64_t>(letters.size());
}

// The records of the run of one probe's `letters` on one strand.
std::int64_t records_of(const SuffixIndex& index, std::string_view letters, const ProbeSet& set, std::string& scratch) {
  const std::int64_t length = match_length(letters, set);
  const std::int64_t offsets = letters.empty() ? 0 : static_cast<std::int64_t>(letters.size()) - length + 1;
  const bool exact = counted_exactly(letters, set);
  std::int64_t records = 0;
  for (std::int64_t offset = 0; offset < offsets; ++offset) {
    const std::string_view window = letters.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    if (!exact) {
      records += hits_bound(index, window, set.budget, set.backward, scratch);
      continue;
    }
    records += occurrences(index, window, set.backward, scratch);
    // A match that the letter before the window extends is the hit of the
    // offset before, one letter in: a duplicate, which is not written.
    if (offset > 0 && set.pieces && set.exclude_duplicates)
      records -= occurrences(index, letters.substr(static_cast<std::size_t>(offset - 1), window.size() + 1),
                             set.backward, scratch);
  }
  return records;
}

// One probe on one strand: its letters as the kernels read them, and where
// its offsets lie in the run's loop and in the registry's search indices.
struct ProbeItem {
  std::int32_t probe = 0;
  bool other_strand = false;
  bool degenerate = false;  // the letters are nucleotide sets, for Rule::degenerate
  std::size_t letters_at = 0;
  std::int32_t length = 0;
  std::int64_t first_iteration = 0;  // of its offset 0
  // The registry reads a key that a search index less than three before
  // claimed as a duplicate: two unused search indices between two items
  // keep each item's duplicates its own.
  std::int64_t first_index = 0;
};

// Counts the hits of one offset but those whose match the letter before the
// window extends: those are the hit of the offset before, one letter in,
// which the registry drops as duplicates.
struct FirstsOfChains {
  const SequenceView& sequence;
  const PatternComparison& options;
  const std::uint8_t* letter_before;  // the probe's, as the kernel reads it; null at offset 0
  std::int64_t count = 0;

  void hit(std::int32_t, std::int32_t f2, std::int32_t, std::int32_t) {
    // Where the reading of the offset before would start: a start its range holds.
    const std::int64_t before = options.backward ? std::int64_t{f2} + 1 : std::int64_t{f2} - 1;
    const std::int64_t last_start = options.backward ? std::min<std::int64_t>(sequence.real_len, sequence.c - 1)
                                                     : sequence.c - 1;
    bool extended = letter_before && before >= 0 && before <= last_start;
    if (extended) {
      const std::uint8_t y = sequence.data[before];
      extended = options.degenerate ? set_holds(*letter_before, y) : *letter_before == y;
    }
    count += !extended;
  }
};

}  // namespace

ProbeRecordEstimate estimated_probe_records(const SuffixIndex& index, const ProbeSet& set, int workers) {
  std::atomic<std::int64_t> records{0};
  in_parallel(static_cast<std::int64_t>(set.probes.size()), workers, [&](std::int64_t begin, std::int64_t end) {
    std::string scratch, other_strand;
    std::int64_t found = 0;
    for (std::int64_t k = begin; k < end; ++k) {
      const std::string& probe = set.probes[static_cast<std::size_t>(k)];
      found += records_of(index, probe, set, scratch);
      if (set.both_strands) {
        other_strand = reverse_complement(probe);
        found += records_of(index, other_strand, set, scratch);
      }
    }
    records.fetch_add(found, std::memory_order_relaxed);
  });
  const bool bound = std::any_of(set.probes.begin(), set.probes.end(),
                                 [&set](const std::string& probe) { return !counted_exactly(probe, set); });
  return {records.load(std::memory_order_relaxed), bound};
}

std::string reverse_complement(std::string_view letters) {
  std::string turned(letters.rbegin(), letters.rend());
  for (char& x : turned) x = static_cast<char>(complement_code(static_cast<std::uint8_t>(x)));
  return turned;
}

// What the run's iterations and its applying share: the set, every item's
// letters and place, and how far the offsets have come.
struct ProbeSetRun::Layout {
  ProbeSet set;
  std::vector<SequenceRecord> records;  // that a whole probe's hit lies inside; none: no bound
  std::vector<std::uint8_t> letters;  // the items', one after another
  std::vector<ProbeItem> items;       // by probe, each strand after the other
  std::int64_t iterations = 0;        // offsets of all items
  ShardedCounter searched;            // by the pass under way
  std::atomic<bool> counting{false};  // the pass counts the records, writing none

  const ProbeItem& item_at_iteration(std::int64_t iteration) const {
    return *std::prev(std::upper_bound(items.begin(), items.end(), iteration,
                                       [](std::int64_t i, const ProbeItem& item) { return i < item.first_iteration; }));
  }
  const ProbeItem& item_at_index(std::int64_t index) const {
    return *std::prev(std::upper_bound(items.begin(), items.end(), index,
                                       [](std::int64_t i, const ProbeItem& item) { return i < item.first_index; }));
  }

  QueryView query_of(const ProbeItem& item) const { return {letters.data() + item.letters_at, item.length}; }
  PatternComparison comparison_of(const ProbeItem& item, std::int64_t offset) const {
    return {.min_length = set.pieces ? set.min_length : item.length,
            .search_index = static_cast<std::int32_t>(offset),
            .budget = set.budget,
            .backward = set.backward,
            .degenerate = item.degenerate};
  }

  // The records of the run, counted on `workers` threads without writing
  // them (FirstsOfChains): the records', but for the rare chain of
  // duplicates that another's key cuts short. Once the count passes `bound`
  // the offsets left are not searched, and the count is scaled to them.
  std::int64_t counted_records(const SequenceView& sequence, const SuffixIndex* suffixes, std::int64_t bound,
                               int workers, const std::atomic<bool>& stop) {
    counting.store(true, std::memory_order_relaxed);
    std::atomic<std::int64_t> counted{0}, done{0}, next{0};
    const auto count = [&] {
      for (std::int64_t from; (from = next.fetch_add(kProbeChunk, std::memory_order_relaxed)) < iterations;) {
        if (stop.load(std::memory_order_relaxed) || counted.load(std::memory_order_relaxed) > bound) return;
        const std::int64_t to = std::min(iterations, from + kProbeChunk);
        std::int64_t found = 0;
        for (std::int64_t i = from; i < to; ++i) {
          const ProbeItem& item = item_at_iteration(i);
          const std::int64_t offset = i - item.first_iteration;
          const PatternComparison options = comparison_of(item, offset);
          const QueryView query = query_of(item);
          FirstsOfChains firsts{sequence, options, offset > 0 ? query.data + offset - 1 : nullptr};
          find_pattern_hits(sequence, query, suffixes, options, firsts);
          found += firsts.count;
        }
        counted.fetch_add(found, std::memory_order_relaxed);
        done.fetch_add(to - from, std::memory_order_relaxed);
        searched.add(to - from);
      }
    };
    // A worker each, taking the offsets a chunk at a time.
    in_parallel(workers, workers, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t k = begin; k < end; ++k) count();
    });
    searched.reset();
    counting.store(false, std::memory_order_relaxed);
    if (done.load() == iterations) return counted.load();
    const double share = static_cast<double>(std::max<std::int64_t>(done.load(), 1)) / static_cast<double>(iterations);
    return static_cast<std::int64_t>(std::min(static_cast<double>(counted.load()) / share, 9e18));
  }

  void add_item(std::int32_t probe, bool other_strand, std::string_view codes) {
    ProbeItem item{probe, other_strand, !std::all_of(codes.begin(), codes.end(), is_nucleotide), letters.size(),
                   static_cast<std::int32_t>(codes.size()), iterations,
                   iterations + 2 * static_cast<std::int64_t>(items.size())};
    for (const char x : codes)
      letters.push_back(item.degenerate ? nucleotide_set(static_cast<std::uint8_t>(x)) : static_cast<std::uint8_t>(x));
    iterations += set.pieces ? std::max<std::int64_t>(item.length - set.min_length + 1, 0) : item.length > 0;
    items.push_back(item);
  }

  // Whether a match of letters first to last (either way round) lies inside
  // one sequence record, as a whole probe's hit must: the buffer holds the
  // records back to back, and a match may run from one into the next.
  bool inside_one_record(std::int32_t first, std::int32_t last) const {
    if (records.empty()) return true;
    const std::int32_t low = std::min(first, last), high = std::max(first, last);
    const auto after = std::upper_bound(records.begin(), records.end(), low,
                                        [](std::int32_t p, const SequenceRecord& r) { return p < r.begin; });
    return after != records.begin() && high < std::prev(after)->end;
  }
};

StatusOr<std::unique_ptr<ProbeSetRun>> ProbeSetRun::start(Store& store, ProbeSet set, ProbeRunOptions options) {
  if (set.min_length < 1) return Status::bad_value("the minimum length of a probe's match is at least 1");
  set.budget = mismatches_forgiven(set.budget);
  auto layout = std::make_shared<Layout>();
  for (std::size_t k = 0; k < set.probes.size(); ++k) {
    const std::string& probe = set.probes[k];
    const auto bad = std::find_if_not(probe.begin(), probe.end(),
                                      [](char x) { return is_nucleotide_code(static_cast<std::uint8_t>(x)); });
    if (bad != probe.end())
      return Status::bad_value("probe " + std::to_string(k + 1) + " holds byte " +
                               std::to_string(static_cast<unsigned char>(*bad)) + ", which is no IUPAC code");
    if (probe.size() > static_cast<std::size_t>(INT32_MAX))
      return Status::bad_value("probe " + std::to_string(k + 1) + " is longer than a pattern can be");
  }
  layout->set = std::move(set);
  if (!layout->set.pieces) layout->records = std::move(options.sequence_records);
  const ProbeSet& probes = layout->set;
  for (std::size_t k = 0; k < probes.probes.size(); ++k) {
    layout->add_item(static_cast<std::int32_t>(k), false, probes.probes[k]);
    if (probes.both_strands) layout->add_item(static_cast<std::int32_t>(k), true, reverse_complement(probes.probes[k]));
  }
  if (layout->iterations + 2 * static_cast<std::int64_t>(layout->items.size()) > INT32_MAX)
    return Status::bad_value("the probe set has more offsets than a run can number, " + std::to_string(INT32_MAX));
  store.reset_search_arrays();

  const int workers = std::clamp(options.workers, 1, kMostWorkers);
  // Set before the loop starts, read by every iteration.
  auto suffixes = std::make_shared<const SuffixIndex*>(nullptr);
  Preparation prepare;
  if (options.index) {
    // Short probes would pass over the whole buffer each for their
    // candidates: the index finds them at once.
    prepare = index_preparation(store, *options.index, suffixes, true);
    if (options.most_records > 0) {
      prepare = [indexed = std::move(prepare), &store, suffixes, layout, bound = options.most_records](
                    int threads, const std::atomic<bool>& stop) -> Status {
        if (Status ready = indexed(threads, stop); !ready.ok() || !*suffixes) return ready;
        ProbeRecordEstimate estimate = estimated_probe_records(**suffixes, layout->set, threads);
        // A bound above the caller's is no reason to refuse: the records are counted then.
        if (estimate.bound && estimate.records > bound)
          estimate.records = layout->counted_records(store.sequence(), *suffixes, bound, threads, stop);
        if (estimate.records <= bound) return {};
        return too_much_work("probe set would write about", estimate.records, "hits", bound,
                             "its hits grow with the places each probe matches, nearly everywhere for a short probe "
                             "or many mismatches. Fewer or longer probes, a longer minimum length or fewer mismatches "
                             "ask for less.");
      };
    }
  }
  IterationFn iteration = [&store, layout, suffixes](std::int64_t i, HitCollector& hits) {
    const ProbeItem& item = layout->item_at_iteration(i);
    const std::int64_t offset = i - item.first_iteration;
    IndexSink sink{hits, static_cast<std::int32_t>(item.first_index + offset)};
    find_pattern_hits(store.sequence(), layout->query_of(item), *suffixes, layout->comparison_of(item, offset), sink);
    layout->searched.add(1);
  };
  ApplyFn apply = [&store, layout, records = std::move(options.records)](const Hit& hit) {
    // A whole probe meets each place once: only pieces need the registry.
    if (layout->set.pieces ? !register_tandem(store, hit.key, hit.search_index, 1, layout->set.exclude_duplicates)
                           : !layout->inside_one_record(hit.f2, hit.f4))
      return;
    const ProbeItem& item = layout->item_at_index(hit.search_index);
    if (records)
      records({item.probe,
               item.other_strand,
               {static_cast<std::int32_t>(hit.search_index - item.first_index), hit.f2, hit.f3, hit.f4}});
  };
  PrefetchFn prefetch = [&store, layout](const Hit& hit) {
    if (layout->set.pieces) prefetch_tandem(store, hit.key);
  };
  // Ordered: each probe's hits are registered as a run of it alone registers them.
  const ChunkLoopConfig loop{0, layout->iterations - 1, stride_for(layout->iterations, workers, kProbeChunk), workers,
                             true};
  std::unique_ptr<ProbeSetRun> run(new ProbeSetRun);
  run->layout_ = layout;
  run->index_ = options.index;
  run->background_ = std::make_unique<BackgroundLoop>(
      std::make_unique<ChunkLoop>(loop, std::move(iteration), std::move(apply), std::move(prefetch)),
      std::move(prepare), index_file_check(options.index, store), workers, nullptr);
  return run;
}

ProbeSetRun::~ProbeSetRun() = default;

ProbeProgress ProbeSetRun::progress() const {
  return {index_ && index_->building(), layout_->counting.load(std::memory_order_relaxed), layout_->searched.load(),
          layout_->iterations};
}

Status ProbeSetRun::wait() { return background_->wait(); }

bool ProbeSetRun::wait_for(std::chrono::milliseconds patience) { return background_->wait_for(patience); }

void ProbeSetRun::stop() { background_->stop(); }

}  // namespace rovalta
