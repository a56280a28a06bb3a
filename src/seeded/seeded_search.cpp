#include "seeded/seeded_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernels/letters.h"
#include "seeded/seed_pieces.h"

namespace rovalta {

namespace {

// One piece of the minimum-length window: a hit has at least one piece
// without a mismatch, so its second copy holds that piece's target letters.
struct Piece {
  std::int32_t offset = 0;  // first letter in the window
  std::int32_t length = 0;
  const std::uint8_t* target = nullptr;  // the letters the second copy holds there, in data order
  SuffixIndex::Interval interval;
};

// What one seeded call works with; fixed for the call.
struct SeedJob {
  const SequenceView& sequence;
  const SuffixIndex& index;
  const std::uint8_t* first;  // the first copy, or the rest of the pattern
  std::int32_t min_length;
  std::int32_t budget;  // at least 0
  Rule rule;
  bool forward;
  std::int32_t first_position;  // where the first copy lies in the data when it is its own target, else -1
  // The index's marks of the first copy's turned words when it lies in the
  // data and is not its own target; null for a pattern, or when the marks
  // are not there.
  const std::uint64_t* turned_words;
  StartRange starts;
  bool start_after_copy;  // a hit's start is f4 - 1 (backward self readings), else f2
  const SeedLimits& limits;
};

struct Found {
  std::int32_t start;
  std::int32_t key, f2, f3, f4;
};

// Gathers the hits of candidates taken in any order, with their starts.
struct Gathering {
  std::vector<Found>& found;
  bool start_after_copy;
  void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
    found.push_back({start_after_copy ? f4 - 1 : f2, key, f2, f3, f4});
  }
};

// Reused by the calls of one worker, so that a call allocates only when a
// larger call than any before needs room.
struct Scratch {
  std::vector<Piece> pieces;
  std::vector<std::uint8_t> targets;
  std::vector<std::int32_t> candidates;
  std::vector<std::int32_t> candidates_left;  // those that a run of the last call does not settle
  std::vector<Found> found;
};

thread_local Scratch scratch;

// A worker's last exact self call through the index, and its hits. Along a
// long copy the next search index meets the same copy on the same diagonal
// (the same offset between the copies, or the same sum of their positions
// for a backward reading), and its run stops where this one stopped: its
// length needs no comparison, so a hit costs the same however long the copy.
struct LastExactCall {
  std::uint64_t index_build = 0;  // SuffixIndex::build_number(); 0 for none
  SelfComparison options;
  std::vector<std::pair<std::int32_t, std::int32_t>> runs;  // (start, length) of its hits, by start
};

thread_local LastExactCall last_exact;

// Only exact calls keep their runs, so the budget needs no comparing.
bool same_but_search_index(const SelfComparison& a, const SelfComparison& b) {
  return a.min_length == b.min_length && a.inverted == b.inverted && a.complement == b.complement;
}

// The start of the second copy whose piece begins at data position u, and back.
std::int32_t start_of(const SeedJob& job, const Piece& piece, std::int32_t u) {
  return job.forward ? u - piece.offset : u + piece.offset + piece.length - 1;
}
std::int32_t piece_position(const SeedJob& job, const Piece& piece, std::int32_t start) {
  return job.forward ? start + piece.offset : start - piece.offset - piece.length + 1;
}

// Where the first copy is its own target: whether any piece recurs at all.
// Most positions of a genome repeat no piece, and this finds it in text
// order, without a jump into the suffix array.
bool any_piece_repeated(const SeedJob& job, std::int32_t count) {
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t offset = piece_start(job.min_length, k, count);
    const std::int32_t length = piece_start(job.min_length, k + 1, count) - offset;
    if (length > SuffixIndex::kMaxCommon || job.index.repeated_prefix(job.first_position + offset) >= length)
      return true;
  }
  return false;
}

// Whether the marks of positions [from, to] are all set.
bool all_marked(const std::uint64_t* marks, std::int64_t from, std::int64_t to) {
  for (std::int64_t q = from; q <= to;) {
    const std::int64_t bits = std::min<std::int64_t>(64 - q % 64, to - q + 1);
    const std::uint64_t wanted = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    if ((marks[q / 64] >> (q % 64) & wanted) != wanted) return false;
    q += bits;
  }
  return true;
}

// Where the first copy is not its own target: whether any piece's target
// may occur, by the marks of the words it holds, in text order. A target
// occurs only where each of its words does, and most positions' complements
// and mirrors hold some word that occurs nowhere.
bool any_turned_piece_held(const SeedJob& job, std::int32_t count) {
  constexpr std::int32_t kWord = SuffixIndex::kTurnedWordLetters;
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t offset = piece_start(job.min_length, k, count);
    const std::int32_t length = piece_start(job.min_length, k + 1, count) - offset;
    const std::int64_t first = (job.first - job.sequence.data) + offset;
    if (length < kWord || first + length > job.index.size()) return true;  // too short, or past the data
    if (all_marked(job.turned_words, first, first + length - kWord)) return true;
  }
  return false;
}

// Cuts the window into budget + 1 pieces and finds each piece's suffixes.
// Returns how many starts the pieces propose at most, or -1 when a piece is
// too short or the pieces propose too many for the index to pay.
std::int64_t find_pieces(const SeedJob& job, Scratch& s) {
  const std::int32_t count = job.budget + 1;
  if (piece_start(job.min_length, 1, count) < std::max(job.limits.min_seed_letters, 1)) return -1;
  if (job.first_position >= 0 && !any_piece_repeated(job, count)) return 0;
  if (job.turned_words && !any_turned_piece_held(job, count)) return 0;
  s.pieces.clear();
  s.targets.resize(static_cast<std::size_t>(job.min_length));
  std::int64_t proposed = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    Piece piece;
    piece.offset = piece_start(job.min_length, k, count);
    piece.length = piece_start(job.min_length, k + 1, count) - piece.offset;
    std::uint8_t* target = s.targets.data() + piece.offset;
    bool possible = true;
    for (std::int32_t j = 0; j < piece.length && possible; ++j) {
      const int letter = target_of(job.rule, job.first[piece.offset + j]);
      possible = letter >= 0;
      target[job.forward ? j : piece.length - 1 - j] = static_cast<std::uint8_t>(letter);
    }
    if (!possible) continue;  // a letter that matches nothing: this piece always has a mismatch
    piece.target = target;
    piece.interval = job.first_position >= 0 ? job.index.interval_at(job.first_position + piece.offset, piece.length)
                                             : job.index.interval_of(target, piece.length);
    proposed += piece.interval.size();
    s.pieces.push_back(piece);
  }
  // Where the first copy is its own target, each interval holds the first
  // copy itself, which no direct candidate range includes.
  if (job.first_position >= 0) proposed -= static_cast<std::int64_t>(s.pieces.size());
  const std::int64_t range = std::int64_t{job.starts.hi} - job.starts.lo + 1;
  const std::int64_t ratio = job.budget > 0 ? job.limits.budget_ratio : job.limits.exact_ratio;
  return proposed * ratio <= std::max<std::int64_t>(range, 1024) ? proposed : -1;
}

// The starts of the range that some piece proposes, each once.
void propose(const SeedJob& job, Scratch& s) {
  s.candidates.clear();
  const std::uint8_t* data = job.sequence.data;
  for (std::size_t k = 0; k < s.pieces.size(); ++k) {
    const Piece& piece = s.pieces[k];
    for (std::int32_t e = piece.interval.lo; e < piece.interval.hi; ++e) {
      const std::int32_t start = start_of(job, piece, job.index.suffix(e));
      if (start < job.starts.lo || start > job.starts.hi) continue;
      // Proposed already by an earlier piece that also matches here?
      bool earlier = false;
      for (std::size_t j = 0; j < k && !earlier; ++j) {
        const Piece& other = s.pieces[j];
        earlier = std::memcmp(data + piece_position(job, other, start), other.target,
                              static_cast<std::size_t>(other.length)) == 0;
      }
      if (!earlier) s.candidates.push_back(start);
    }
  }
}

// Compares the proposed starts as they come and sorts only their hits, far
// fewer than the candidates when a budget leaves short pieces. When it
// returns true, scratch.found holds the call's hits in the kernel's order.
template <class Compare>
bool seeded(const SeedJob& job, HitSink sink, const Compare& compare) {
  Scratch& s = scratch;
  s.found.clear();
  if (job.starts.empty()) return false;
  const std::int64_t proposed = find_pieces(job, s);
  if (proposed < 0) return false;
  if (proposed == 0) return true;  // no candidate: no hit
  propose(job, s);
  Gathering gathering{s.found, job.start_after_copy};
  compare(std::span<const std::int32_t>(s.candidates), HitSink(gathering));
  if (job.forward) {
    std::sort(s.found.begin(), s.found.end(), [](const Found& a, const Found& b) { return a.start < b.start; });
  } else {
    std::sort(s.found.begin(), s.found.end(), [](const Found& a, const Found& b) { return a.start > b.start; });
  }
  for (const Found& hit : s.found) sink.hit(hit.key, hit.f2, hit.f3, hit.f4);
  return true;
}

}  // namespace

std::optional<SuffixIndex::Turn> turn_of(const SelfComparison& options) {
  using Turn = SuffixIndex::Turn;
  if (!options.inverted) return options.complement ? std::optional(Turn::complement) : std::nullopt;
  return options.complement ? Turn::reverse_complement : Turn::reverse;
}

bool seeded_self_hits(const SequenceView& sequence, const SuffixIndex& index, const SelfComparison& options,
                      HitSink sink, const SeedLimits& limits) {
  const Rule rule = options.complement ? Rule::complement : Rule::plain;
  const std::optional<SuffixIndex::Turn> turn = turn_of(options);
  const bool own_target = !turn;
  const SeedJob job{sequence,
                    index,
                    sequence.data + options.search_index,
                    options.min_length,
                    options.budget,
                    rule,
                    !options.inverted,
                    own_target ? options.search_index : -1,
                    turn ? index.turned_words(*turn) : nullptr,
                    self_starts(sequence, options),
                    options.inverted,
                    limits};
  LastExactCall& last = last_exact;
  const bool exact = options.budget == 0;
  // Steps since the last call along the diagonals, when its runs apply here.
  const std::int32_t step =
      exact && last.index_build == index.build_number() && same_but_search_index(last.options, options) &&
              last.options.search_index < options.search_index
          ? options.search_index - last.options.search_index
          : 0;
  std::vector<std::int32_t>& unknown = scratch.candidates_left;
  const bool taken = seeded(job, sink, [&](std::span<const std::int32_t> starts, HitSink gathering) {
    if (step == 0) {
      compare_self_candidates(sequence, options, starts, gathering);
      return;
    }
    unknown.clear();
    for (const std::int32_t start : starts) {
      // The same copy one step back: the second copy's start moved with the first.
      const std::int32_t before = options.inverted ? start + step : start - step;
      const auto run = std::lower_bound(last.runs.begin(), last.runs.end(), std::pair{before, 0});
      const std::int32_t length = run != last.runs.end() && run->first == before ? run->second - step : 0;
      if (length >= options.min_length) {
        const SelfHit hit = self_hit(start, length, !options.inverted);
        gathering.hit(hit.key, hit.f2, hit.f3, hit.f4);
      } else {
        unknown.push_back(start);
      }
    }
    compare_self_candidates(sequence, options, unknown, gathering);
  });
  last.index_build = 0;
  if (taken && exact) {
    last.index_build = index.build_number();
    last.options = options;
    last.runs.clear();
    for (const Found& hit : scratch.found) last.runs.push_back({hit.start, hit.f3});
    if (options.inverted) std::reverse(last.runs.begin(), last.runs.end());  // the kernel's order is descending
  }
  return taken;
}

bool seeded_pattern_hits(const SequenceView& sequence, const QueryView& query, const SuffixIndex& index,
                         const PatternComparison& options, HitSink sink, const SeedLimits& limits) {
  const SeedJob job{sequence,
                    index,
                    query.data + options.search_index,
                    options.min_length,
                    options.budget,
                    Rule::pattern,
                    !options.backward,
                    -1,
                    nullptr,
                    pattern_starts(sequence, query, options),
                    false,
                    limits};
  return seeded(job, sink, [&](std::span<const std::int32_t> starts, HitSink gathering) {
    compare_pattern_candidates(sequence, query, options, starts, gathering);
  });
}

void find_self_hits(const SequenceView& sequence, const SuffixIndex* index, const SelfComparison& options,
                    HitSink sink) {
  if (index && seeded_self_hits(sequence, *index, options, sink)) return;
  compare_self(sequence, options, sink);
}

void find_pattern_hits(const SequenceView& sequence, const QueryView& query, const SuffixIndex* index,
                       const PatternComparison& options, HitSink sink) {
  if (index && seeded_pattern_hits(sequence, query, *index, options, sink)) return;
  compare_pattern(sequence, query, options, sink);
}

}  // namespace rovalta
