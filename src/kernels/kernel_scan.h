// The scan behind every comparison kernel, written once and built once per
// instruction set. A file that includes it first defines KERNEL_TARGET (a
// target attribute, or nothing) and then instantiates the lane counts that
// its target runs. Everything here has internal linkage, so the linker never
// swaps code built for one target into another.
//
// One call works in two stages. The candidate filter tests up to kMaxTaps
// letters of the minimum-length window at a vector of consecutive starts at
// once and drops every start that cannot reach the minimum length within the
// budget. Each start that survives runs the comparison proper, which measures
// the accepted length exactly as the letter-by-letter rule does and reports a
// hit to the sink.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernels/kernels.h"
#include "kernels/kernel_paths.h"
#include "kernels/letters.h"

#ifndef KERNEL_TARGET
#error "define KERNEL_TARGET before including search/kernel_scan.h"
#endif

namespace rovalta {
namespace {

// Alias templates drop vector attributes; typedefs in a class template keep them.
template <int Lanes>
struct LaneTypes {
  typedef std::uint8_t Bytes __attribute__((vector_size(Lanes)));
  typedef std::int8_t Counters __attribute__((vector_size(Lanes)));
};
template <int Lanes>
using Bytes = typename LaneTypes<Lanes>::Bytes;
template <int Lanes>
using Counters = typename LaneTypes<Lanes>::Counters;

template <int Lanes>
KERNEL_TARGET inline Bytes<Lanes> splat(std::uint8_t byte) {
  return Bytes<Lanes>{} + byte;
}

template <int Lanes>
KERNEL_TARGET inline Bytes<Lanes> load(const std::uint8_t* at) {
  Bytes<Lanes> v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Bit i set when lane i of the comparison result `v` is true.
template <int Lanes>
KERNEL_TARGET inline std::uint32_t lane_bits(Counters<Lanes> v) {
#if defined(__x86_64__)
  if constexpr (Lanes == 16) return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(v)));
  if constexpr (Lanes == 32) return static_cast<std::uint32_t>(_mm256_movemask_epi8(reinterpret_cast<__m256i>(v)));
#endif
  std::uint32_t bits = 0;
  for (int i = 0; i < Lanes; ++i) bits |= static_cast<std::uint32_t>(v[i] & 1) << i;
  return bits;
}

template <int Lanes>
KERNEL_TARGET inline Bytes<Lanes> reversed(Bytes<Lanes> v) {
  if constexpr (Lanes == 1) {
    return v;
  } else if constexpr (Lanes == 16) {
    // SSE2 has no byte shuffle: reverse the four words, then the bytes within each.
    using Words = std::uint32_t __attribute__((vector_size(16)));
    const Words in = reinterpret_cast<Words>(v);
    Words w = __builtin_shufflevector(in, in, 3, 2, 1, 0);
    w = (w << 16) | (w >> 16);
    w = ((w & 0x00ff00ffu) << 8) | ((w >> 8) & 0x00ff00ffu);
    return reinterpret_cast<Bytes<16>>(w);
  } else {
    static_assert(Lanes == 32);
    return __builtin_shufflevector(v, v, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                   13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  }
}

template <Rule R, int Lanes>
KERNEL_TARGET inline std::uint32_t mismatch_bits(Bytes<Lanes> x, Bytes<Lanes> y) {
  if constexpr (R == Rule::pattern) {
    return lane_bits<Lanes>(x != y);
  } else if constexpr (R == Rule::degenerate) {
    // y's bit when it is a capital nucleotide, against the set x.
    const Bytes<Lanes> bit =
        y == 'A' ? splat<Lanes>(1)
                 : (y == 'C' ? splat<Lanes>(2)
                             : (y == 'G' ? splat<Lanes>(4) : (y == 'T' ? splat<Lanes>(8) : splat<Lanes>(0))));
    return lane_bits<Lanes>((x & bit) == 0);
  } else if constexpr (R == Rule::plain) {
    return lane_bits<Lanes>((x == 'N') | (x != y));
  } else {
    const Bytes<Lanes> complement =
        y == 'A' ? splat<Lanes>('T')
                 : (y == 'T' ? splat<Lanes>('A')
                             : (y == 'C' ? splat<Lanes>('G') : (y == 'G' ? splat<Lanes>('C') : splat<Lanes>('N'))));
    return lane_bits<Lanes>((x == 'N') | (x != complement));
  }
}

// What one call compares; fixed for the call.
struct Scan {
  const std::uint8_t* data;   // xrom
  std::int32_t c;             // filled positions of xrom
  const std::uint8_t* first;  // the first copy, or the rest of the pattern
  std::int32_t first_length;  // its letters that the comparison may read
  std::int32_t min_length;    // of a hit
  std::int32_t lo, hi;        // second-copy starts that can be hits
  std::int32_t budget;        // mismatches forgiven per candidate, 0 when exact
};

// Bit i set for the first `count` lanes (1 to 32).
inline std::uint32_t low_lanes(std::int32_t count) { return ~0u >> (32 - count); }

// Lowers `left` by the mismatches it forgives and returns the rest.
inline std::uint32_t forgive(std::uint32_t mismatches, std::int32_t& left) {
  for (; mismatches != 0 && left > 0; --left) mismatches &= mismatches - 1;
  return mismatches;
}

// Mismatches of the letters j .. j + Width - 1 of the candidate at `start`.
template <Rule R, bool Forward, int Width>
KERNEL_TARGET inline std::uint32_t mismatches_at(const Scan& scan, std::int32_t start, std::int32_t j) {
  const Bytes<Width> x = load<Width>(scan.first + j);
  const Bytes<Width> y =
      Forward ? load<Width>(scan.data + start + j) : reversed<Width>(load<Width>(scan.data + start - j - (Width - 1)));
  return mismatch_bits<R, Width>(x, y);
}

// Positions accepted (matched or forgiven) by the candidate whose second copy
// starts at `start`, up to the mismatch that the budget no longer forgives or
// the end of the data or of the first copy. Reads nothing beyond either end.
template <Rule R, bool Forward, bool Budget, int Lanes>
KERNEL_TARGET std::int32_t match_length(const Scan& scan, std::int32_t start) {
  const std::int32_t limit = std::min(scan.first_length, Forward ? scan.c - start : start + 1);
  std::int32_t left = scan.budget;
  std::int32_t j = 0;
  for (; j + Lanes <= limit; j += Lanes) {
    std::uint32_t stops = mismatches_at<R, Forward, Lanes>(scan, start, j);
    if constexpr (Budget) stops = forgive(stops, left);
    if (stops != 0) return j + std::countr_zero(stops);
  }
  for (; j < limit; ++j) {
    std::uint32_t stops = mismatches_at<R, Forward, 1>(scan, start, j);
    if constexpr (Budget) stops = forgive(stops, left);
    if (stops != 0) return j;
  }
  return limit;
}

// Registry key and record fields of a hit of `length` positions at `start`.
template <Rule R, bool Forward>
inline void report(std::int32_t start, std::int32_t length, HitSink sink) {
  if constexpr (R == Rule::pattern || R == Rule::degenerate) {
    // First and last position of the match in reading order; the last is the key.
    const std::int32_t last = Forward ? start + length - 1 : start - length + 1;
    sink.hit(last, start, length, last);
  } else {
    const SelfHit hit = self_hit(start, length, Forward);
    sink.hit(hit.key, hit.f2, hit.f3, hit.f4);
  }
}

template <Rule R, bool Forward, bool Budget, int Lanes>
KERNEL_TARGET inline void compare_candidate(const Scan& scan, std::int32_t start, HitSink sink) {
  const std::int32_t length = match_length<R, Forward, Budget, Lanes>(scan, start);
  if (length >= scan.min_length) report<R, Forward>(start, length, sink);
}

inline constexpr int kMaxTaps = 32;

// Exact filters test this many taps between two looks at the survivors, so
// that a block is dropped after one well-predicted branch rather than after
// a branch per tap.
template <int Lanes>
inline constexpr int kTapGroup = Lanes == 1 ? 1 : 4;

// The letters of the minimum-length window that the filter tests: the first,
// the last, then the others from the second on, skipping letters that match
// nothing (they are counted as certain mismatches instead) and those that
// match any of several (which the filter cannot test with one letter).
template <int Lanes>
struct Window {
  int taps = 0;
  std::int32_t offset[kMaxTaps];
  Bytes<Lanes> target[kMaxTaps];
  std::int32_t certain_mismatches = 0;
  std::int8_t allowed = 0;  // mismatches a start may show at the taps, at most kMaxTaps
};

template <Rule R, bool Budget, int Lanes>
KERNEL_TARGET Window<Lanes> make_window(const Scan& scan) {
  Window<Lanes> window;
  const std::int32_t length = scan.min_length;
  for (std::int32_t i = 0; i < length; ++i) {
    const std::int32_t j = i == 0 ? 0 : (i == 1 ? length - 1 : i - 1);
    const int target = target_of(R, scan.first[j]);
    if (target == kSeveralTargets) continue;
    if (target == kNoTarget) {
      ++window.certain_mismatches;
    } else if (window.taps < kMaxTaps) {
      window.offset[window.taps] = j;
      window.target[window.taps] = splat<Lanes>(static_cast<std::uint8_t>(target));
      ++window.taps;
    }
  }
  if constexpr (Budget) {
    const std::int32_t allowed = scan.budget - window.certain_mismatches;
    // A filter that could reject nothing is not worth running.
    if (allowed >= window.taps) window.taps = 0;
    window.allowed = static_cast<std::int8_t>(std::clamp(allowed, 0, kMaxTaps));
  } else {
    // Fill the last group with repeats of the first tap, which change nothing.
    while (window.taps % kTapGroup<Lanes> != 0) {
      window.offset[window.taps] = window.offset[0];
      window.target[window.taps] = window.target[0];
      ++window.taps;
    }
  }
  return window;
}

// Bit i set when start base + i can still be a hit after the taps; `lanes`
// marks the starts of the block that belong to the call's range.
template <bool Forward, bool Budget, int Lanes>
KERNEL_TARGET inline std::uint32_t survivors(const Scan& scan, const Window<Lanes>& window, std::int32_t base,
                                             std::uint32_t lanes) {
  const std::uint8_t* at = scan.data + base;
  const auto letters = [&](int t) KERNEL_TARGET {
    return load<Lanes>(Forward ? at + window.offset[t] : at - window.offset[t]);
  };
  if constexpr (!Budget) {
    for (int t = 0; t < window.taps && lanes != 0; t += kTapGroup<Lanes>) {
      Counters<Lanes> match = letters(t) == window.target[t];
      for (int g = 1; g < kTapGroup<Lanes>; ++g) match &= letters(t + g) == window.target[t + g];
      lanes &= lane_bits<Lanes>(match);
    }
    return lanes;
  } else {
    Counters<Lanes> missed{};
    for (int t = 0; t < window.taps; ++t) {
      missed -= letters(t) != window.target[t];
      if (t % 4 == 3 && (lanes &= lane_bits<Lanes>(missed <= window.allowed)) == 0) return 0;
    }
    return lanes & lane_bits<Lanes>(missed <= window.allowed);
  }
}

// Tries every start of the range in candidate order: ascending when the second
// copy is read forwards, descending when it is read backwards.
template <Rule R, bool Forward, bool Budget, int Lanes>
KERNEL_TARGET void scan_candidates(const Scan& scan, HitSink sink) {
  const Window<Lanes> window = make_window<R, Budget, Lanes>(scan);
  if (window.certain_mismatches > scan.budget) return;
  if constexpr (Forward) {
    for (std::int32_t base = scan.lo; base <= scan.hi; base += Lanes) {
      std::uint32_t hits =
          survivors<Forward, Budget>(scan, window, base, low_lanes(std::min(Lanes, scan.hi - base + 1)));
      for (; hits != 0; hits &= hits - 1)
        compare_candidate<R, Forward, Budget, Lanes>(scan, base + std::countr_zero(hits), sink);
    }
  } else {
    // The last block starts at lo, so the taps never read below position 0.
    for (std::int32_t top = scan.hi; top >= scan.lo; top -= Lanes) {
      const std::int32_t base = std::max(top - (Lanes - 1), scan.lo);
      std::uint32_t hits = survivors<Forward, Budget>(scan, window, base, low_lanes(top - base + 1));
      for (; hits != 0; hits &= ~(0x80000000u >> std::countl_zero(hits)))
        compare_candidate<R, Forward, Budget, Lanes>(scan, base + 31 - std::countl_zero(hits), sink);
    }
  }
}

// Only the listed starts, in the order given, each inside the range.
template <Rule R, bool Forward, bool Budget, int Lanes>
KERNEL_TARGET void compare_listed(const Scan& scan, std::span<const std::int32_t> starts, HitSink sink) {
  for (const std::int32_t start : starts) {
    if (start >= scan.lo && start <= scan.hi) compare_candidate<R, Forward, Budget, Lanes>(scan, start, sink);
  }
}

template <Rule R, bool Forward, int Lanes>
KERNEL_TARGET void compare_with(const Scan& scan, const std::span<const std::int32_t>* listed, HitSink sink) {
  if (scan.budget > 0) {
    if (listed) {
      compare_listed<R, Forward, true, Lanes>(scan, *listed, sink);
    } else {
      scan_candidates<R, Forward, true, Lanes>(scan, sink);
    }
  } else {
    if (listed) {
      compare_listed<R, Forward, false, Lanes>(scan, *listed, sink);
    } else {
      scan_candidates<R, Forward, false, Lanes>(scan, sink);
    }
  }
}

template <int Lanes>
KERNEL_TARGET void compare_self_on(const SequenceView& sequence, const SelfComparison& options,
                                   const std::span<const std::int32_t>* listed, HitSink sink) {
  const StartRange starts = self_starts(sequence, options);
  if (starts.empty()) return;
  const Scan scan{sequence.data,         sequence.c,      sequence.data + options.search_index,
                  sequence.c - options.search_index, options.min_length, starts.lo,
                  starts.hi,             options.budget};
  if (options.inverted) {
    if (options.complement) {
      compare_with<Rule::complement, false, Lanes>(scan, listed, sink);
    } else {
      compare_with<Rule::plain, false, Lanes>(scan, listed, sink);
    }
  } else {
    if (options.complement) {
      compare_with<Rule::complement, true, Lanes>(scan, listed, sink);
    } else {
      compare_with<Rule::plain, true, Lanes>(scan, listed, sink);
    }
  }
}

template <int Lanes>
KERNEL_TARGET void compare_pattern_on(const SequenceView& sequence, const QueryView& query,
                                      const PatternComparison& options, const std::span<const std::int32_t>* listed,
                                      HitSink sink) {
  const StartRange starts = pattern_starts(sequence, query, options);
  if (starts.empty()) return;
  const Scan scan{sequence.data,         sequence.c,      query.data + options.search_index,
                  query.length - options.search_index, options.min_length, starts.lo,
                  starts.hi,             options.budget};
  if (options.degenerate) {
    if (options.backward) {
      compare_with<Rule::degenerate, false, Lanes>(scan, listed, sink);
    } else {
      compare_with<Rule::degenerate, true, Lanes>(scan, listed, sink);
    }
  } else if (options.backward) {
    compare_with<Rule::pattern, false, Lanes>(scan, listed, sink);
  } else {
    compare_with<Rule::pattern, true, Lanes>(scan, listed, sink);
  }
}

}  // namespace
}  // namespace rovalta
