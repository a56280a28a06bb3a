#include "seeded/gap_bands.h"

#include <algorithm>
#include <array>

#include "seeded/seeded_search.h"

namespace rovalta {

namespace {

// Bands of starts that double in width, each asking for a copy as long as
// its nearest start needs; past them one band takes every start left, for
// copies of at least the last length, which the index finds cheaply.
constexpr int kDoublingBands = 4;
// A band of at most this many starts is scanned: the scan tries them all in
// less time than the index takes to look up the seeds of one. Except a
// farther band that nothing has ruled out yet: it asks for copies long
// enough that the index rules most first copies out in text order.
constexpr std::int64_t kScannedBand = 1024;

struct Band {
  std::int64_t from, to;    // second-copy starts, inclusive
  std::int32_t min_length;  // of the band's calls
  std::int64_t shortest;    // no hit in the band within the bound is shorter
};

struct GapFilter {
  const SelfComparison& options;
  std::optional<std::int32_t> least, most;
  HitSink out;
  void hit(std::int32_t key, std::int32_t start, std::int32_t length, std::int32_t end) {
    if (within_gap(options, least, most, start, length, end)) out.hit(key, start, length, end);
  }
};

// With the gap at most `most`, a forward hit whose second copy starts d past
// the first has a copy of at least d - most letters, and a backward reading
// that begins d past the first copy one of (d + 1 - most) / 2: the nearest
// band takes every start whose hits need up to twice the minimum length,
// each farther one those that need up to twice as long a copy as the last.
std::array<Band, kDoublingBands + 2> bands_of(const SelfComparison& options, std::int32_t most) {
  const std::int64_t s = options.search_index, length = options.min_length, d = most;
  const std::int64_t per_letter = options.inverted ? 2 : 1;  // how fast the gap grows with the start
  // The first start whose hits need more than `copy` letters.
  const auto beyond = [&](std::int64_t copy) { return s + d + per_letter * copy + (options.inverted ? 0 : 1); };
  std::array<Band, kDoublingBands + 2> bands{};
  std::int64_t copy = 2 * length;
  bands[0] = {INT32_MIN, beyond(copy) - 1, options.min_length, length};
  for (int k = 1; k <= kDoublingBands + 1; ++k) {
    const std::int64_t to = k <= kDoublingBands ? beyond(2 * copy) - 1 : INT32_MAX;
    // A copy of copy + 1 letters at least; one less keeps the kernel's last
    // starts near the ends of the data in its range.
    bands[k] = {beyond(copy), to, static_cast<std::int32_t>(std::max(length, copy - 1)), copy + 1};
    copy *= 2;
  }
  return bands;
}

}  // namespace

void find_self_hits_within(const SequenceView& sequence, const SuffixIndex* index, const SelfComparison& options,
                           std::optional<std::int32_t> least, std::optional<std::int32_t> most, HitSink sink) {
  GapFilter filter{options, least, most, sink};
  // No start below these is within the bound: a copy of the minimum length
  // already leaves too small a gap, or the second copy ends before the
  // first. Arms that run into each other leave a spacer of 0 or 1 wherever
  // their reading begins.
  std::int64_t lowest = INT32_MIN;
  if (options.inverted) lowest = options.search_index;
  if (least && (!options.inverted || *least > 1)) {
    const std::int64_t gap = *least, s = options.search_index, length = options.min_length;
    lowest = std::max(lowest, options.inverted ? s + 2 * length + gap - 1 : s + length + gap);
  }
  const auto search_band = [&](std::int64_t from, std::int64_t to, std::int32_t min_length, bool scan_if_narrow) {
    from = std::max(from, lowest);
    if (from > to || from > INT32_MAX) return;
    SelfComparison band = options;
    band.min_length = min_length;
    band.starts_from = static_cast<std::int32_t>(from);
    band.starts_to = static_cast<std::int32_t>(std::min<std::int64_t>(to, INT32_MAX));
    const StartRange starts = self_starts(sequence, band);
    if (starts.empty()) return;
    if (scan_if_narrow && std::int64_t{starts.hi} - starts.lo < kScannedBand) {
      compare_self(sequence, band, filter);
    } else {
      find_self_hits(sequence, index, band, filter);
    }
  };
  if (!most) {
    search_band(INT32_MIN, INT32_MAX, options.min_length, true);
    return;
  }
  // A copy of the data's own letters, exact, is no longer than what the
  // index says some other position repeats of them: most positions of a
  // genome rule out every band at once.
  std::int64_t longest = INT64_MAX;
  if (index && options.budget == 0 && !options.inverted && !options.complement &&
      options.search_index < index->size()) {
    const std::int32_t repeated = index->repeated_prefix(options.search_index);
    if (repeated < SuffixIndex::kMaxCommon) longest = repeated;
  }
  const auto bands = bands_of(options, *most);
  const auto search = [&](const Band& b) {
    if (b.shortest <= longest) search_band(b.from, b.to, b.min_length, &b == &bands[0] || longest != INT64_MAX);
  };
  // In the kernel's order: starts ascending forwards, descending backwards.
  if (options.inverted) {
    std::for_each(bands.rbegin(), bands.rend(), search);
  } else {
    std::for_each(bands.begin(), bands.end(), search);
  }
}

}  // namespace rovalta
