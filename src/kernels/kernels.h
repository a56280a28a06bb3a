// The engine behind the comparison kernels, for callers that want the hits
// themselves: a search run that registers a chunk's hits in a fixed order, a
// test, a benchmark. A call compares one search index or pattern offset,
// either with every candidate of its range (the scan) or with a given list
// of candidates (what the index proposes), using a comparison loop
// specialised for its options, and reports every hit, in candidate order,
// to a sink.
#pragma once

#include <concepts>
#include <climits>
#include <cstdint>
#include <span>

#include "store/sequence_view.h"

namespace rovalta {

// Non-owning reference to any object with
// `void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4)`,
// called with the registry key and the record fields of each hit.
class HitSink {
 public:
  template <class Sink>
  requires(!std::same_as<Sink, HitSink>) HitSink(Sink& sink)  // NOLINT: implicit, so that any sink object can be passed
      : object_(&sink), hit_([](void* object, std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
          static_cast<Sink*>(object)->hit(key, f2, f3, f4);
        }) {}

  void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) const {
    hit_(object_, key, f2, f3, f4);
  }

 private:
  void* object_;
  void (*hit_)(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t);
};

// The mismatches a budget forgives per candidate: none for a budget of 0 or
// less. Every budget a user gives goes through this before a kernel sees it.
constexpr std::int32_t mismatches_forgiven(std::int32_t budget) { return budget > 0 ? budget : 0; }

struct SelfComparison {
  std::int32_t min_length = 1;    // of a repeat
  std::int32_t search_index = 0;  // the first letter of the first copy
  std::int32_t budget = 0;        // mismatches forgiven per candidate, 0 or more
  bool inverted = false;          // second copy read backwards from real_len - candidate
  bool complement = false;        // compare each letter with the complement of the other
  // Second-copy starts (where the reading begins) outside these are not
  // tried: a search that bounds the distance between the copies looks at a
  // band of them at a time.
  std::int32_t starts_from = INT32_MIN, starts_to = INT32_MAX;
};

struct PatternComparison {
  std::int32_t min_length = 1;    // of a match
  std::int32_t search_index = 0;  // the pattern offset
  std::int32_t budget = 0;        // mismatches forgiven per candidate, 0 or more
  bool backward = false;          // buffer read backwards from real_len - candidate
  // The pattern's bytes are sets of nucleotides (nucleotide_set of a
  // probe's codes) compared by Rule::degenerate, not letters.
  bool degenerate = false;
};

// Registry key and record fields of a self hit: `length` positions of the
// second copy, whose reading begins at `start` and runs forwards or back.
struct SelfHit {
  std::int32_t key, f2, f3, f4;
};
inline SelfHit self_hit(std::int32_t start, std::int32_t length, bool forward) {
  // Forwards the copy is [start, start + length) and the key one past the
  // stop; backwards it is [start - length + 1, start + 1), the key one below.
  if (forward) return {start + length + 1, start, length, start + length};
  return {start - length - 1, start - length + 1, length, start + 1};
}

// Second-copy starts (where the reading begins) that can be hits, lo to hi
// inclusive: the kernel's candidate range narrowed to the starts whose first
// min_length letters lie inside the data. Empty (lo > hi) when the call
// can find nothing.
struct StartRange {
  std::int32_t lo = 0, hi = -1;
  bool empty() const { return lo > hi; }
};
StartRange self_starts(const SequenceView& sequence, const SelfComparison& options);
StartRange pattern_starts(const SequenceView& sequence, const QueryView& query, const PatternComparison& options);

// Builds of the scan; the results are the same on each.
enum class KernelIsa { scalar, sse2, avx2 };

// The builds this program and processor can run, the fastest last; the
// calls below take one of them.
std::span<const KernelIsa> available_isas();
KernelIsa best_isa();

// Every candidate of the kernel's range.
void compare_self(const SequenceView& sequence, const SelfComparison& options, HitSink sink,
                  KernelIsa isa = best_isa());
void compare_pattern(const SequenceView& sequence, const QueryView& query, const PatternComparison& options,
                     HitSink sink, KernelIsa isa = best_isa());

// Only the candidates whose second copy starts at `starts` (the position
// where its reading begins), with the same rule, and hits reported in the
// order of `starts`: the kernels' own order is ascending for forward
// readings, descending for backward ones. Starts outside the kernel's range
// are passed over.
void compare_self_candidates(const SequenceView& sequence, const SelfComparison& options,
                             std::span<const std::int32_t> starts, HitSink sink, KernelIsa isa = best_isa());
void compare_pattern_candidates(const SequenceView& sequence, const QueryView& query,
                                const PatternComparison& options, std::span<const std::int32_t> starts, HitSink sink,
                                KernelIsa isa = best_isa());

}  // namespace rovalta
