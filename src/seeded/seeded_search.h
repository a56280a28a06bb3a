// The comparison of one search index or pattern offset through the index:
// the index proposes the candidates whose second copy holds a seed of the
// first copy without a mismatch, and the kernels' candidate entry compares
// just those with the literal rule. Where the seeds would propose too many,
// the scan does the call instead; the hits are the same either way.
#pragma once

#include <optional>

#include "index/suffix_index.h"
#include "kernels/kernels.h"
#include "seeded/seed_pieces.h"

namespace rovalta {

// One kernel call: through `index` when it is given and its seeds are
// selective, else by the scan. Hits reach `sink` in candidate order.
void find_self_hits(const SequenceView& sequence, const SuffixIndex* index, const SelfComparison& options,
                    HitSink sink);
void find_pattern_hits(const SequenceView& sequence, const QueryView& query, const SuffixIndex* index,
                       const PatternComparison& options, HitSink sink);

// When the index takes a call. The scan tries a candidate in a fraction of
// a nanosecond (exact) or about half a nanosecond (with a budget); the index
// spends tens of nanoseconds on each candidate it proposes, so it pays only
// while it proposes far fewer than the range holds (bench/index_bench shows
// where the two cross).
struct SeedLimits {
  std::int32_t min_seed_letters = 5;  // shorter seeds are shared by too many starts
  std::int64_t exact_ratio = 256;     // range / proposed candidates, at least
  std::int64_t budget_ratio = 64;
  // The cut of the window; when none is given, the one whose lookups and
  // candidates cost least on the index's data. One that does not cover the
  // budget takes no call.
  std::optional<SeedPlan> plan = {};
};

// What one self call costs, in what the index pays for a start it
// proposes: the starts the seeds of the plan it would take propose, when
// the index takes the call. When the scan takes it, the scan's starts at
// the scan's price of one, and for a direct call the hits that the exact
// copies of its window make, at the scan's price of a hit.
std::int64_t self_call_cost(const SequenceView& sequence, const SuffixIndex& index, const SelfComparison& options,
                            const SeedLimits& limits = {});

// What the calls of one thread have done so far: the starts the seeds
// proposed in the calls the index took, and those the scan compared in the
// others. A tally for the benchmarks that hold the estimate to the run.
struct CallWork {
  std::int64_t proposed = 0;
  std::int64_t scanned = 0;
};
CallWork& this_thread_work();

// How a self comparison turns the first copy into what the second holds;
// none for the direct one, whose first copy is its own target.
std::optional<SuffixIndex::Turn> turn_of(const SelfComparison& options);

// The same through the index only; false, having reported nothing, when the
// seeds are not selective enough for it. For the tests and benchmarks.
bool seeded_self_hits(const SequenceView& sequence, const SuffixIndex& index, const SelfComparison& options,
                      HitSink sink, const SeedLimits& limits = {});
bool seeded_pattern_hits(const SequenceView& sequence, const QueryView& query, const SuffixIndex& index,
                         const PatternComparison& options, HitSink sink, const SeedLimits& limits = {});

}  // namespace rovalta
