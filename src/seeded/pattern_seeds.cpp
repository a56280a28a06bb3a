#include "seeded/pattern_seeds.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <functional>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "seeded/seed_pieces.h"
#include "store/in_parallel.h"
#include "store/nucleotides.h"

namespace rovalta {

namespace {

constexpr std::int32_t kMinSeedLetters = 5;
// A seed's code fits 62 bits, so the all-ones code can mark an empty slot.
constexpr std::int32_t kMaxSeedLetters = 31;
constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
// Seeds of all offsets together; a longer pattern is better served by the
// index, one offset at a time.
constexpr std::size_t kMaxEntries = std::size_t{1} << 22;
// Buffer positions a worker takes at a time.
constexpr std::int64_t kBlock = std::int64_t{1} << 20;
// Costs in nanoseconds, measured on E. coli and chromosome 20: a scanned
// candidate with a budget; a buffer position of the pass; a candidate that
// the pass checks.
constexpr double kScanPerCandidate = 0.35;
constexpr double kPassPerPosition = 2;
constexpr double kPassPerCandidate = 10;

// A seed: its code and where its piece lies in which offset's window.
struct Entry {
  std::uint64_t code;
  std::int32_t offset;
  std::int32_t piece_at;  // where the seed's piece begins in the window
};

// What a lookup gives: the seed without its code, half the bytes to read.
struct Placed {
  std::int32_t offset;
  std::int32_t piece_at;
};

struct Slot {
  std::uint64_t code = kEmpty;
  std::uint32_t begin = 0, end = 0;
};

// Seeds up to this many letters are looked up in a table with a place for
// every code (at most 256 KiB, in cache); longer ones through a hash.
constexpr std::int32_t kDenseLetters = 8;

// The seeds of every offset, by code: a table by code for short seeds, an
// open-addressing table over the distinct codes for longer ones.
class SeedTable {
 public:
  SeedTable(std::vector<Entry> entries, std::int32_t letters) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.code < b.code; });
    placed_.reserve(entries.size());
    for (const Entry& entry : entries) placed_.push_back({entry.offset, entry.piece_at});
    if (letters <= kDenseLetters) {
      first_.assign((std::size_t{1} << (2 * letters)) + 1, 0);
      for (const Entry& entry : entries) ++first_[entry.code + 1];
      for (std::size_t code = 1; code < first_.size(); ++code) first_[code] += first_[code - 1];
      return;
    }
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) distinct += i == 0 || entries[i].code != entries[i - 1].code;
    bits_ = 1;
    while ((std::size_t{1} << bits_) < 2 * distinct) ++bits_;
    slots_.resize(std::size_t{1} << bits_);
    for (std::size_t i = 0; i < entries.size();) {
      std::size_t end = i;
      while (end < entries.size() && entries[end].code == entries[i].code) ++end;
      std::size_t at = slot_of(entries[i].code);
      while (slots_[at].code != kEmpty) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = {entries[i].code, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end)};
      i = end;
    }
  }

  std::span<const Placed> lookup(std::uint64_t code) const {
    if (!first_.empty()) return {placed_.data() + first_[code], placed_.data() + first_[code + 1]};
    for (std::size_t at = slot_of(code);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.code == code) return {placed_.data() + slot.begin, placed_.data() + slot.end};
      if (slot.code == kEmpty) return {};
    }
  }

 private:
  std::size_t slot_of(std::uint64_t code) const {
    return static_cast<std::size_t>((code * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }

  std::vector<Placed> placed_;        // in the order of their codes
  std::vector<std::uint32_t> first_;  // by code, where its seeds begin; empty for the hash
  std::vector<Slot> slots_;
  int bits_ = 1;
};

struct Candidate {
  std::int32_t offset;
  std::int32_t start;
};

// The pattern in reading order of the buffer, forwards for forward
// readings and reversed for backward ones, with zeros after it so that a
// window can be loaded whole: a backward reading from `start` meets the
// pattern's letters in the order of rising buffer positions.
struct OrderedPattern {
  static constexpr std::size_t kPad = 32;
  std::vector<std::uint8_t> letters;
  std::int32_t length = 0;
  bool reversed = false;

  OrderedPattern(const QueryView& query, bool reverse) : length(query.length), reversed(reverse) {
    letters.assign(static_cast<std::size_t>(length) + kPad, 0);
    for (std::int32_t k = 0; k < length; ++k)
      letters[static_cast<std::size_t>(k)] = query.data[reverse ? length - 1 - k : k];
  }
  // The `window` letters of offset `offset`, in buffer order.
  const std::uint8_t* window(std::int32_t offset, std::int32_t window) const {
    return letters.data() + (reversed ? length - offset - window : offset);
  }
};

typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));

// Bits set in x; the baseline build has no popcount instruction, and the
// library call would cost more than these few operations.
inline int bits_set(std::uint32_t x) {
  x -= (x >> 1) & 0x55555555u;
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0fu;
  return static_cast<int>((x * 0x01010101u) >> 24);
}

// Mismatches of the first `count` (at most 32) bytes of a and b.
inline int mismatches32(const std::uint8_t* a, const std::uint8_t* b, std::int32_t count) {
  Bytes16 a0, a1, b0, b1;
  std::memcpy(&a0, a, 16);
  std::memcpy(&a1, a + 16, 16);
  std::memcpy(&b0, b, 16);
  std::memcpy(&b1, b + 16, 16);
  const auto differ = [](Bytes16 x, Bytes16 y) {
#if defined(__x86_64__)
    return static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(x == y))) ^ 0xffffu;
#else
    const auto ne = x != y;
    std::uint32_t bits = 0;
    for (int k = 0; k < 16; ++k) bits |= static_cast<std::uint32_t>(ne[k] & 1) << k;
    return bits;
#endif
  };
  const std::uint32_t bits = differ(a0, b0) | differ(a1, b1) << 16;
  return bits_set(count >= 32 ? bits : bits & ((std::uint32_t{1} << count) - 1));
}

// The seeds of one length: a piece's seed is its first letters, as many as
// the piece has (at most kMaxSeedLetters), and the pieces of a window
// differ in length by one letter at most.
struct Seeds {
  std::int32_t letters = 0;
  SeedTable table{{}, kMaxSeedLetters};
};

// What the pass works with; fixed for the run.
struct Pass {
  const SequenceView& sequence;
  const OrderedPattern& pattern;
  std::int32_t min_length;
  std::int32_t budget;
  bool forward;
  const std::vector<Seeds>& seeds;  // the longer last
};

// Whether the window of `offset` read from `start` can hold the budget: a
// hit can have no more mismatches in its first min_length letters.
bool window_holds(const Pass& pass, std::int32_t offset, std::int64_t start) {
  const std::int64_t low = pass.forward ? start : start - pass.min_length + 1;  // the window's lowest position
  if (low < 0 || low + pass.min_length > pass.sequence.letter_count()) return false;
  // Both in buffer order; the buffer has zeros after the data to load past it.
  const std::uint8_t* pattern = pass.pattern.window(offset, pass.min_length);
  const std::uint8_t* at = pass.sequence.data + low;
  std::int32_t left = pass.budget;
  for (std::int32_t t = 0; t < pass.min_length; t += 32) {
    left -= mismatches32(pattern + t, at + t, std::min(pass.min_length - t, 32));
    if (left < 0) return false;
  }
  return true;
}

// The candidates whose seed begins in buffer positions [from, to).
void pass_block(const Pass& pass, std::int64_t from, std::int64_t to, std::vector<Candidate>& found) {
  const std::int64_t letter_count = pass.sequence.letter_count();
  const std::uint8_t* letters = pass.sequence.data;
  const std::int32_t longest = pass.seeds.back().letters;
  std::uint64_t code = 0;  // the last `longest` letters up to p, the latest in the low bits
  std::int32_t run = 0;    // nucleotides in a row up to p
  for (std::int64_t p = from; p < std::min(to + longest - 1, letter_count); ++p) {
    const int letter = nucleotide_code(letters[p]);
    if (letter < 0) {
      run = 0;
      continue;
    }
    code = code << 2 | static_cast<std::uint64_t>(letter);
    ++run;
    for (const Seeds& seeds : pass.seeds) {
      const std::int64_t seed_at = p - seeds.letters + 1;
      if (run < seeds.letters || seed_at >= to) continue;
      const std::uint64_t mask = (std::uint64_t{1} << (2 * seeds.letters)) - 1;
      for (const Placed& entry : seeds.table.lookup(code & mask)) {
        const std::int64_t start =
            pass.forward ? seed_at - entry.piece_at : seed_at + entry.piece_at + seeds.letters - 1;
        if (window_holds(pass, entry.offset, start)) found.push_back({entry.offset, static_cast<std::int32_t>(start)});
      }
    }
  }
}

// The letters of the seed of piece `piece` of `pieces` in a window of
// min_length letters.
std::int32_t seed_letters(std::int32_t min_length, std::int32_t piece, std::int32_t pieces) {
  return std::min(piece_start(min_length, piece + 1, pieces) - piece_start(min_length, piece, pieces),
                  kMaxSeedLetters);
}

// Whether the pass over `positions` letters costs less than the scan, in
// the costs of each.
bool pass_pays(double positions, std::int64_t offsets, std::int32_t min_length, std::int32_t pieces) {
  double proposed = 0;
  for (std::int32_t piece = 0; piece < pieces; ++piece)
    proposed += positions * static_cast<double>(offsets) / std::pow(4.0, seed_letters(min_length, piece, pieces));
  return positions * kPassPerPosition + proposed * kPassPerCandidate <=
         static_cast<double>(offsets) * positions * kScanPerCandidate;
}

// The seeds of every piece of every offset, the shorter first; nothing
// unless every seed is all nucleotides.
std::optional<std::vector<Seeds>> make_seeds(const QueryView& query, const PatternComparison& kernel,
                                             std::int64_t offsets, std::int32_t pieces, std::int32_t shortest) {
  std::vector<Entry> by_length[2];  // seeds of the shortest length, and one letter longer
  for (std::int32_t offset = 0; offset < offsets; ++offset) {
    for (std::int32_t piece = 0; piece < pieces; ++piece) {
      const std::int32_t piece_at = piece_start(kernel.min_length, piece, pieces);
      const std::int32_t letters = seed_letters(kernel.min_length, piece, pieces);
      // Backwards, the seed's letters lie in the buffer in reverse order.
      const std::int64_t code = word_code(query.data + offset + piece_at, letters, kernel.backward);
      if (code < 0) return std::nullopt;  // only a run's pattern, all nucleotides, is searched this way
      by_length[letters - shortest].push_back({static_cast<std::uint64_t>(code), offset, piece_at});
    }
  }
  std::vector<Seeds> seeds;
  for (std::int32_t k = 0; k < 2; ++k) {
    if (!by_length[k].empty()) seeds.push_back({shortest + k, SeedTable(std::move(by_length[k]), shortest + k)});
  }
  return seeds;
}

// The candidates that each of `threads` workers finds, taking blocks of the
// buffer in turn; the pass ends early when `stop` is set.
std::vector<std::vector<Candidate>> run_pass(const Pass& pass, int threads, const std::atomic<bool>& stop) {
  std::vector<std::vector<Candidate>> found(static_cast<std::size_t>(threads));
  std::atomic<std::int64_t> next{0};
  const auto work = [&](std::vector<Candidate>& mine) {
    const std::int64_t letter_count = pass.sequence.letter_count();
    for (std::int64_t from; (from = next.fetch_add(kBlock)) < letter_count;) {
      if (stop.load(std::memory_order_relaxed)) return;
      pass_block(pass, from, std::min<std::int64_t>(from + kBlock, letter_count), mine);
    }
  };
  in_parallel(threads, threads, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t k = from; k < to; ++k) work(found[static_cast<std::size_t>(k)]);
  });
  return found;
}

// The candidates of `found` offset by offset into `starts`, each offset's
// beginning in `begin`; the lists are emptied as they are read.
void group_by_offset(std::vector<std::vector<Candidate>>& found, std::int64_t offsets, std::vector<std::size_t>& begin,
                     std::vector<std::int32_t>& starts) {
  begin.assign(static_cast<std::size_t>(offsets) + 1, 0);
  for (const auto& list : found)
    for (const Candidate& candidate : list) ++begin[static_cast<std::size_t>(candidate.offset) + 1];
  for (std::size_t k = 1; k < begin.size(); ++k) begin[k] += begin[k - 1];
  starts.resize(begin.back());
  std::vector<std::size_t> fill(begin.begin(), begin.end() - 1);
  for (auto& list : found) {
    for (const Candidate& candidate : list) starts[fill[static_cast<std::size_t>(candidate.offset)]++] = candidate.start;
    list = {};
  }
}

// Each offset's starts in candidate order, each once (several pieces can
// propose one): sorted and made unique offset by offset on the workers,
// then packed.
void sort_each_offset(bool backward, int threads, std::vector<std::size_t>& begin, std::vector<std::int32_t>& starts) {
  const std::size_t offsets = begin.size() - 1;
  std::vector<std::size_t> ends(offsets);
  in_parallel(static_cast<std::int64_t>(offsets), threads, [&](std::int64_t from, std::int64_t to) {
    for (auto offset = static_cast<std::size_t>(from); offset < static_cast<std::size_t>(to); ++offset) {
      const auto first = starts.begin() + static_cast<std::ptrdiff_t>(begin[offset]);
      const auto last = starts.begin() + static_cast<std::ptrdiff_t>(begin[offset + 1]);
      if (backward) {
        std::sort(first, last, std::greater<>());
      } else {
        std::sort(first, last);
      }
      ends[offset] = static_cast<std::size_t>(std::unique(first, last) - starts.begin());
    }
  });
  std::size_t kept = 0;
  for (std::size_t offset = 0; offset < ends.size(); ++offset) {
    const auto first = starts.begin() + static_cast<std::ptrdiff_t>(begin[offset]);
    begin[offset] = kept;
    kept = static_cast<std::size_t>(
        std::copy(first, starts.begin() + static_cast<std::ptrdiff_t>(ends[offset]),
                  starts.begin() + static_cast<std::ptrdiff_t>(kept)) -
        starts.begin());
  }
  begin.back() = kept;
  starts.resize(kept);
}

}  // namespace

std::optional<PatternCandidates> PatternCandidates::find(const SequenceView& sequence, const QueryView& query,
                                                         const PatternComparison& kernel, std::int64_t last_offset,
                                                         int workers, const std::atomic<bool>& stop) {
  const std::int32_t budget = kernel.budget;
  const std::int32_t pieces = budget + 1;
  const std::int32_t shortest = std::min(kernel.min_length / pieces, kMaxSeedLetters);
  const std::int64_t offsets = last_offset + 1;
  if (shortest < kMinSeedLetters || offsets <= 0 || offsets * pieces > static_cast<std::int64_t>(kMaxEntries))
    return std::nullopt;
  if (!pass_pays(sequence.letter_count(), offsets, kernel.min_length, pieces)) return std::nullopt;
  const std::optional<std::vector<Seeds>> seeds = make_seeds(query, kernel, offsets, pieces, shortest);
  if (!seeds) return std::nullopt;
  const OrderedPattern ordered(query, kernel.backward);
  const Pass pass{sequence, ordered, kernel.min_length, budget, !kernel.backward, *seeds};

  const int threads = std::clamp(workers, 1, 64);
  std::vector<std::vector<Candidate>> found = run_pass(pass, threads, stop);
  if (stop.load(std::memory_order_relaxed)) return std::nullopt;
  PatternCandidates result;
  group_by_offset(found, offsets, result.begin_, result.starts_);
  sort_each_offset(kernel.backward, threads, result.begin_, result.starts_);
  return result;
}

}  // namespace rovalta
