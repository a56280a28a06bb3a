/*
 * Turns the named search calls into options for one comparison engine and runs it on the fastest
 * scan build the processor supports. A named call fills a SelfComparison or PatternComparison, and
 * search_self or search_pattern pairs it with a RecordWriter over the store. Hits come back
 * through a WritingSink, which hands them to that writer. Callers that want the raw hits use the
 * compare_ functions with a sink of their own, and the _candidates forms add a list of starts. The
 * start ranges are worked out separately, without reading a letter.
 */
#include "search/kernels.h"

#include <algorithm>
#include <array>

#include "search/kernel_core.h"
#include "search/kernel_paths.h"
#include "search/registry.h"

namespace rovalta {

namespace {

// The hits of one named kernel call, through the same writer as the runs'.
struct WritingSink {
  // Held by reference, so the writer must outlive the sink; search_self and search_pattern keep
  // both as locals of one call.
  const RecordWriter& writer;
  std::int32_t sdvig;
  void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
    writer.write(sdvig, key, f2, f3, f4);
  }
};

const KernelPath& path_of(KernelIsa isa) {
  switch (isa) {
#if defined(__x86_64__)
    case KernelIsa::sse2:
      return kSse2Path;
    case KernelIsa::avx2:
      return kAvx2Path;
#endif
    // Scalar is also the fallback: outside x86-64 the cases above are not compiled, so any other
    // value lands here.
    default:
      return kScalarPath;
  }
}

struct IsaList {
  // detect_isas appends by index, so a further build needs a larger array as well.
  std::array<KernelIsa, 3> isas{};
  std::size_t count = 0;
};

IsaList detect_isas() {
  IsaList list;
  list.isas[list.count++] = KernelIsa::scalar;
#if defined(__x86_64__)
  // SSE2 belongs to the x86-64 baseline and needs no test, while AVX2 code on a processor without
  // it would stop on an illegal instruction. The order matters, because best_isa takes the last
  // entry.
  list.isas[list.count++] = KernelIsa::sse2;
  if (__builtin_cpu_supports("avx2")) list.isas[list.count++] = KernelIsa::avx2;
#endif
  return list;
}

void search_self(Store& store, const SelfComparison& options, std::int32_t shag, bool global_log) {
  const RecordWriter writer{store, shag, global_log};
  // A named variable, because HitSink binds to a non-const reference and keeps only a pointer to
  // the sink.
  WritingSink sink{writer, options.sdvig};
  compare_self(store.sequence(), options, sink);
}

void search_pattern(Store& store, const PatternComparison& options, bool global_log) {
  // Consecutive pattern offsets: the registry step is 1.
  const RecordWriter writer{store, 1, global_log};
  WritingSink sink{writer, options.sdvig};
  compare_pattern(store.sequence(), store.query(), options, sink);
}

}  // namespace

// The ranges are those of the letter-by-letter rule, computed in 64 bits.
StartRange self_starts(const SequenceView& sequence, const SelfComparison& options) {
  const std::int64_t c = sequence.c;
  const std::int64_t length = options.array_length;
  const std::int64_t sdvig = options.sdvig;
  // The copy at sdvig must itself fit: with c = 100 and length 10, sdvig 90 passes and 91 gives no
  // range.
  if (length < 1 || sdvig < 0 || sdvig + length > c) return {};
  std::int64_t lo = sdvig + 1;
  // With c = 100, length 10 and sdvig 5, the forward starts run from 6 to 89.
  std::int64_t hi = c - length - 1;
  if (options.inverted) {
    // Candidates 0 .. c - array_length - 1 read backwards from real_len - counts.
    if (hi < 0) return {};
    // A backward reading from p covers p down to p - length + 1, so p is at least length - 1, and
    // at most c - 1 to stay in the data. With c = 100, length 10 and real_len 95, candidates 0 to
    // 89 give 95 down to 6, cut to 9 to 95.
    lo = std::max(sequence.real_len - hi, length - 1);
    hi = std::min(sequence.real_len, c - 1);
  }
  if (lo > hi) return {};
  // Narrowing comes last, when both bounds are known to lie between 0 and c - 1.
  return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

StartRange pattern_starts(const SequenceView& sequence, const QueryView& query, const PatternComparison& options) {
  const std::int64_t c = sequence.c;
  const std::int64_t length = options.array_length;
  const std::int64_t sdvig = options.sdvig;
  // Pattern letters left from the offset on; a match of the minimum length must fit in them.
  const std::int64_t rest = std::int64_t{query.length} - sdvig;
  if (length < 1 || sdvig < 0 || rest < length) return {};
  // Forwards: candidates 1 .. c - 1 read from counts - 1. Backwards: candidates
  // 0 .. c - 1 read from real_len - counts.
  const std::int64_t lo = options.backward ? std::max(sequence.real_len - c + 1, length - 1) : 0;
  // Forwards, c - 2 is the tighter bound only for length 1: with c = 100, length 1 ends at 98 and
  // length 10 at 90.
  const std::int64_t hi = options.backward ? std::min(sequence.real_len, c - 1) : std::min(c - 2, c - length);
  if (lo > hi) return {};
  return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

std::span<const KernelIsa> available_isas() {
  // Detection runs once, on the first call, and the list is static so that the returned span stays
  // valid after the call.
  static const IsaList list = detect_isas();
  return {list.isas.data(), list.count};
}

// The list is never empty, since scalar is added unconditionally, so back() has an element to
// return.
KernelIsa best_isa() { return available_isas().back(); }

void compare_self(const SequenceView& sequence, const SelfComparison& options, HitSink sink, KernelIsa isa) {
  // The null pointer stands where the _candidates form passes its list of starts.
  path_of(isa).compare_self(sequence, options, nullptr, sink);
}

void compare_pattern(const SequenceView& sequence, const QueryView& query, const PatternComparison& options,
                     HitSink sink, KernelIsa isa) {
  path_of(isa).compare_pattern(sequence, query, options, nullptr, sink);
}

void compare_self_candidates(const SequenceView& sequence, const SelfComparison& options,
                             std::span<const std::int32_t> starts, HitSink sink, KernelIsa isa) {
  // An empty list still arrives as a non-null pointer, so it stays distinct from no list. The
  // pointer is to this call's parameter and must not be kept after it returns.
  path_of(isa).compare_self(sequence, options, &starts, sink);
}

void compare_pattern_candidates(const SequenceView& sequence, const QueryView& query,
                                const PatternComparison& options, std::span<const std::int32_t> starts, HitSink sink,
                                KernelIsa isa) {
  path_of(isa).compare_pattern(sequence, query, options, &starts, sink);
}

void finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                              bool replace_ATGC, bool global_log) {
  search_self(store, {.array_length = array_length, .sdvig = sdvig, .complement = replace_ATGC}, shag, global_log);
}

void err_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                  bool replace_ATGC, std::int32_t err_count, bool global_log) {
  // The mismatch allowance travels as the budget; the call without err_count leaves that option at
  // its default.
  search_self(store,
              {.array_length = array_length, .sdvig = sdvig, .budget = err_count, .complement = replace_ATGC},
              shag, global_log);
}

void invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                     bool replace_ATGC, bool global_log) {
  search_self(store, {.array_length = array_length, .sdvig = sdvig, .inverted = true, .complement = replace_ATGC},
              shag, global_log);
}

void err_invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                         bool replace_ATGC, std::int32_t err_count, bool global_log) {
  search_self(store,
              {.array_length = array_length,
               .sdvig = sdvig,
               .budget = err_count,
               .inverted = true,
               .complement = replace_ATGC},
              shag, global_log);
}

void manual_err_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, bool err_true,
                                         std::int32_t err_count, bool global_log) {
  // With err_true false the budget is 0, whatever err_count holds.
  search_pattern(store, {.array_length = array_length, .sdvig = sdvig, .budget = err_true ? err_count : 0},
                 global_log);
}

void manual_err_invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig,
                                                bool err_true, std::int32_t err_count, bool global_log) {
  search_pattern(store,
                 {.array_length = array_length, .sdvig = sdvig, .budget = err_true ? err_count : 0, .backward = true},
                 global_log);
}

}  // namespace rovalta
