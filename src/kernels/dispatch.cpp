// The kernels' entries: the candidate ranges of the rule, and the build of
// the scan that this processor runs best.
#include "kernels/kernels.h"

#include <algorithm>
#include <array>

#include "kernels/kernel_paths.h"

namespace rovalta {

namespace {

// Any value without a build of its own falls to the scalar path, so off x86-64 every choice lands
// there. The processor is not asked here.
const KernelPath& path_of(KernelIsa isa) {
  switch (isa) {
#if defined(__x86_64__)
    case KernelIsa::sse2:
      return kSse2Path;
    case KernelIsa::avx2:
      return kAvx2Path;
#endif
    default:
      return kScalarPath;
  }
}

// Only the first `count` entries mean anything; the rest are value-initialised filler.
struct IsaList {
  std::array<KernelIsa, 3> isas{};
  std::size_t count = 0;
};

// Goes from the narrowest build to the widest, and best_isa relies on that order. SSE2 needs no
// test because every x86-64 processor has it.
IsaList detect_isas() {
  IsaList list;
  list.isas[list.count++] = KernelIsa::scalar;
#if defined(__x86_64__)
  list.isas[list.count++] = KernelIsa::sse2;
  if (__builtin_cpu_supports("avx2")) list.isas[list.count++] = KernelIsa::avx2;
#endif
  return list;
}

}  // namespace

// The ranges are those of the letter-by-letter rule, computed in 64 bits.
StartRange self_starts(const SequenceView& sequence, const SelfComparison& options) {
  const std::int64_t c = sequence.c;
  const std::int64_t length = options.min_length;
  const std::int64_t search_index = options.search_index;
  if (length < 1 || search_index < 0 || search_index + length > c) return {};
  std::int64_t lo = search_index + 1;
  // With c = 10, min_length = 4 and search_index = 0 the starts are 1 to 5; start 5 reads
  // positions 5 to 8.
  std::int64_t hi = c - length - 1;
  if (options.inverted) {
    // Candidates 0 .. c - min_length - 1 read backwards from real_len - candidate.
    if (hi < 0) return {};
    // Reading runs downwards, so a start below length - 1 would pass position 0. With c = real_len
    // = 10 and length 4, hi = 5 becomes the range 5 to 9.
    lo = std::max(sequence.real_len - hi, length - 1);
    hi = std::min(sequence.real_len, c - 1);
  }
  // The caller's bounds can only narrow the range, so both ends stay within 0 to c - 1 and the
  // casts below lose nothing.
  lo = std::max<std::int64_t>(lo, options.starts_from);
  hi = std::min<std::int64_t>(hi, options.starts_to);
  if (lo > hi) return {};
  return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

StartRange pattern_starts(const SequenceView& sequence, const QueryView& query, const PatternComparison& options) {
  const std::int64_t c = sequence.c;
  const std::int64_t length = options.min_length;
  const std::int64_t search_index = options.search_index;
  const std::int64_t rest = std::int64_t{query.length} - search_index;
  if (length < 1 || search_index < 0 || rest < length) return {};
  // Forwards: candidates 1 .. c - 1 read from candidate - 1. Backwards: candidates
  // 0 .. c - 1 read from real_len - candidate.
  const std::int64_t lo = options.backward ? std::max(sequence.real_len - c + 1, length - 1) : 0;
  // Forwards, c - 2 is the tighter bound only for length 1: with c = 10, length 1 ends at 8 and
  // length 4 at 6.
  const std::int64_t hi = options.backward ? std::min(sequence.real_len, c - 1) : std::min(c - 2, c - length);
  if (lo > hi) return {};
  return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

// Detection runs once, on the first call; the span stays valid because the list is static.
std::span<const KernelIsa> available_isas() {
  static const IsaList list = detect_isas();
  return {list.isas.data(), list.count};
}

KernelIsa best_isa() { return available_isas().back(); }

// `isa` should come from available_isas, since nothing here stops a build the processor cannot
// run. The null list means every start in the range is tried.
void compare_self(const SequenceView& sequence, const SelfComparison& options, HitSink sink, KernelIsa isa) {
  path_of(isa).compare_self(sequence, options, nullptr, sink);
}

void compare_pattern(const SequenceView& sequence, const QueryView& query, const PatternComparison& options,
                     HitSink sink, KernelIsa isa) {
  path_of(isa).compare_pattern(sequence, query, options, nullptr, sink);
}

// An empty `starts` compares nothing, unlike the null list. Starts outside the range of
// self_starts are skipped, and the others keep their given order.
void compare_self_candidates(const SequenceView& sequence, const SelfComparison& options,
                             std::span<const std::int32_t> starts, HitSink sink, KernelIsa isa) {
  path_of(isa).compare_self(sequence, options, &starts, sink);
}

void compare_pattern_candidates(const SequenceView& sequence, const QueryView& query,
                                const PatternComparison& options, std::span<const std::int32_t> starts, HitSink sink,
                                KernelIsa isa) {
  path_of(isa).compare_pattern(sequence, query, options, &starts, sink);
}

}  // namespace rovalta
