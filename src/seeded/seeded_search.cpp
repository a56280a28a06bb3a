#include "seeded/seeded_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernels/letters.h"
#include "seeded/seed_pieces.h"
#include "store/nucleotides.h"

namespace rovalta {

namespace {

// One piece of the minimum-length window: a hit has at least one piece
// with no more mismatches than its share of the plan's, so its second copy
// holds a string near the piece's target letters.
struct Piece {
  std::int32_t offset = 0;  // first letter in the window
  std::int32_t length = 0;
  std::int32_t mismatches = 0;  // its share
  const std::uint8_t* target = nullptr;  // the letters the second copy holds there, in data order
};

// A letter of a piece's target that a code of several letters stands for:
// each of them is looked up in turn.
struct SeveralLetters {
  std::int32_t at = 0;    // in the target
  std::uint8_t set = 0;   // nucleotide_set bits
};

// The suffixes that begin with one string near a piece's target.
struct Seed {
  std::int32_t piece = 0;  // in Scratch::pieces
  SuffixIndex::Interval interval;
};

// The same, for a string that the prefix table holds: its code.
struct TableSeed {
  std::int32_t piece = 0;
  std::int64_t code = 0;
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
  // Where a hit's reading begins: at the second copy's last position for a
  // backward self reading, else at its first.
  bool start_after_copy;
  const SeedLimits& limits;
};

// A hit as the sink takes it, and where its reading begins, which orders
// the kernel's hits.
struct Found {
  std::int32_t reading_start;
  std::int32_t key, start, length, end;
};

// Gathers the hits of candidates taken in any order, with where their readings begin.
struct Gathering {
  std::vector<Found>& found;
  bool start_after_copy;
  void hit(std::int32_t key, std::int32_t start, std::int32_t length, std::int32_t end) {
    found.push_back({start_after_copy ? end - 1 : start, key, start, length, end});
  }
};

// A plan and what it costs a call (plan_cost).
struct PricedPlan {
  SeedPlan plan;
  double cost = 0;
};

// Reused by the calls of one worker, so that a call allocates only when a
// larger call than any before needs room.
struct Scratch {
  std::vector<Piece> pieces;
  std::vector<Seed> seeds;
  std::vector<TableSeed> table_seeds;  // asked for, not read yet
  std::vector<std::uint8_t> targets;
  std::vector<SeveralLetters> several;
  std::vector<std::int32_t> candidates;
  std::vector<std::int32_t> candidate_pieces;  // the piece that proposed each
  std::vector<std::int32_t> candidates_left;  // those that a run of the last call does not settle
  std::vector<Found> found;
};

// A worker's last exact self call through the index, and its hits. Along a
// long copy the next search index meets the same copy on the same diagonal
// (the same offset between the copies, or the same sum of their positions
// for a backward reading), and its run stops where this one stopped: its
// length needs no comparison, so a hit costs the same however long the copy.
struct LastExactCall {
  std::uint64_t index_build = 0;  // SuffixIndex::build_number(); 0 for none
  SelfComparison options;
  std::vector<std::pair<std::int32_t, std::int32_t>> runs;  // (reading start, length) of its hits, by reading start
};

// A plan chosen for a call's lengths on an index, kept for the calls that
// follow with the same.
struct ChosenPlan {
  std::uint64_t index_build = 0;  // 0 for none
  std::int32_t min_length = 0, budget = 0, min_seed_letters = 0;
  std::optional<PricedPlan> plan;
};

// A few, by the lengths, for the bands of a bounded gap, which ask for
// several lengths in turn.
using ChosenPlans = std::array<ChosenPlan, 16>;

// What one worker keeps from call to call.
struct WorkerMemory {
  Scratch scratch;
  LastExactCall last_exact;
  ChosenPlans plans;
  CallWork work;
};

// Each worker thread's own, as a call brings only a kernel call's arguments.
thread_local WorkerMemory worker_memory;

// Only exact calls keep their runs, so the budget needs no comparing.
bool same_but_search_index(const SelfComparison& a, const SelfComparison& b) {
  return a.min_length == b.min_length && a.inverted == b.inverted && a.complement == b.complement;
}

// The start of the second copy whose piece begins at data position u, and back.
std::int64_t start_of(const SeedJob& job, const Piece& piece, std::int64_t u) {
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
    // A longer piece recurs only where its first kMaxCommon letters do.
    if (job.index.repeated_prefix(job.first_position + offset) >= std::min(length, SuffixIndex::kMaxCommon))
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

// A lookup in the prefix table costs about this many candidate comparisons.
constexpr double kLookupCost = 4;

// Strings within `mismatches` substitutions of `length` letters, each
// letter replaced by one of `substitutes` others.
double strings_near(std::int32_t length, std::int32_t mismatches, double substitutes) {
  double count = 0, term = 1;  // C(length, i) * substitutes^i
  for (std::int32_t i = 0; i <= mismatches && i <= length; ++i) {
    count += term;
    term *= substitutes * (length - i) / (i + 1);
  }
  return count;
}

// What a plan costs a call on the index's data, in candidate comparisons:
// each string it looks up, and each suffix such a string is expected to
// find. A string with a byte other than a nucleotide has no table entry,
// so a bisection of the whole array looks it up.
double plan_cost(const SuffixIndex& index, std::int32_t min_length, const SeedPlan& plan) {
  const double n = index.size();
  double nucleotides = 0;
  for (const std::uint8_t letter : index.letters()) nucleotides += nucleotide_code(letter) >= 0;
  const double others = static_cast<double>(index.letters().size()) - nucleotides;
  double cost = 0;
  for (std::int32_t k = 0; k < plan.pieces; ++k) {
    const std::int32_t length = piece_start(min_length, k + 1, plan.pieces) - piece_start(min_length, k, plan.pieces);
    const double near = strings_near(length, plan.share(k), std::max(nucleotides - 1, 0.0));
    const double all = strings_near(length, plan.share(k), std::max(nucleotides + others - 1, 0.0));
    cost += near * (kLookupCost + n / std::pow(4.0, length)) + (all - near) * std::log2(n + 1);
  }
  return cost;
}

// The cheapest plan that covers the budget with pieces of the limits' least
// length; none when every piece would be shorter. A plan of budget + 1
// exact pieces wins ties, as its rule-outs in text order make it cheaper
// than its cost says.
std::optional<PricedPlan> cheapest_plan(const SuffixIndex& index, std::int32_t min_length, std::int32_t budget,
                                        std::int32_t min_seed_letters) {
  std::optional<PricedPlan> best;
  const std::int32_t most_pieces = std::min(budget + 1, min_length / std::max(min_seed_letters, 1));
  for (std::int32_t pieces = most_pieces; pieces >= 1; --pieces) {
    const SeedPlan plan{pieces, budget + 1 - pieces};
    const double cost = plan_cost(index, min_length, plan);
    if (!best || cost < best->cost) best = PricedPlan{plan, cost};
  }
  return best;
}

// The plan of a call: the one the limits give, or the cheapest, kept for
// the calls that follow with the same lengths on the same index; none when
// its lookups alone would cost more than the scan of the call's range.
std::optional<SeedPlan> plan_of(const SeedJob& job, ChosenPlans& chosen) {
  const SeedLimits& limits = job.limits;
  if (limits.plan) {
    const bool long_enough =
        piece_start(job.min_length, 1, limits.plan->pieces) >= std::max(limits.min_seed_letters, 1);
    return limits.plan->covers(job.budget) && long_enough ? limits.plan : std::nullopt;
  }
  const auto same = [&](const ChosenPlan& c) {
    return c.index_build == job.index.build_number() && c.min_length == job.min_length && c.budget == job.budget &&
           c.min_seed_letters == limits.min_seed_letters;
  };
  // From the lengths' own place on, to the first that holds them or none.
  const std::uint32_t home = (static_cast<std::uint32_t>(job.min_length) * 2654435761u + job.budget) >> 28;
  std::uint32_t at = home;
  while (chosen[at].index_build != 0 && !same(chosen[at]) && (at + 1) % chosen.size() != home)
    at = (at + 1) % chosen.size();
  ChosenPlan& kept = chosen[at];
  if (!same(kept)) {
    kept = {job.index.build_number(), job.min_length, job.budget, limits.min_seed_letters,
            cheapest_plan(job.index, job.min_length, job.budget, limits.min_seed_letters)};
  }
  if (!kept.plan) return std::nullopt;
  // Even at a scanned candidate's cost each: many mismatches in long
  // pieces near many kinds of bytes make far more strings than starts.
  if (kept.plan->cost > std::max<double>(std::int64_t{job.starts.hi} - job.starts.lo + 1, 1024)) return std::nullopt;
  return kept.plan->plan;
}

// Calls visit(changed) with `text` turned in place into each string that
// differs from it in at most `left` of the letters from `from` on, each
// replaced by another byte of the data, and restores it. A byte the data
// lacks is always replaced, as no suffix holds it.
template <class Visit>
void each_string_near(const SuffixIndex& index, std::uint8_t* text, std::int32_t length, std::int32_t from,
                      std::int32_t left, bool changed, const Visit& visit) {
  std::int32_t lacking = from;
  while (lacking < length && index.holds_letter(text[lacking])) ++lacking;
  if (lacking < length && left == 0) return;
  // The first letter replaced lies before the first lacking one, or is it.
  const std::int32_t last = lacking < length ? lacking : length - 1;
  for (std::int32_t i = from; i <= last && left > 0; ++i) {
    const std::uint8_t kept = text[i];
    for (const std::uint8_t letter : index.letters()) {
      if (letter == kept) continue;
      text[i] = letter;
      each_string_near(index, text, length, i + 1, left - 1, true, visit);
    }
    text[i] = kept;
  }
  if (lacking == length) visit(changed);
}

// Whether `at` differs from `target` in at most `mismatches` of `length` letters.
bool near(const std::uint8_t* at, const std::uint8_t* target, std::int32_t length, std::int32_t mismatches) {
  if (mismatches == 0) return std::memcmp(at, target, static_cast<std::size_t>(length)) == 0;
  for (std::int32_t i = 0; i < length; ++i) {
    if (at[i] != target[i] && mismatches-- == 0) return false;
  }
  return true;
}

// Whether the data letters `at` lie within the piece's share of its own
// letters: of its target, or for a probe's codes, of any letters they
// stand for.
bool piece_near(const SeedJob& job, const Piece& piece, const std::uint8_t* at) {
  if (job.rule != Rule::degenerate) return near(at, piece.target, piece.length, piece.mismatches);
  std::int32_t left = piece.mismatches;
  for (std::int32_t j = 0; j < piece.length; ++j) {
    const std::uint8_t set = job.first[piece.offset + (job.forward ? j : piece.length - 1 - j)];
    if (!set_holds(set, at[j]) && left-- == 0) return false;
  }
  return true;
}

// A piece whose codes stand for more strings than this together is not
// looked up: the call is scanned.
constexpr std::int64_t kMostCodeStrings = 64;

// Sets the letters of `several` in `target` to the strings' `string`-th.
void spell_codes(std::span<const SeveralLetters> several, std::int64_t string, std::uint8_t* target) {
  for (const SeveralLetters& letters : several) {
    const int count = std::popcount(letters.set);
    std::uint32_t bits = letters.set;
    for (std::int64_t pick = string % count; pick > 0; --pick) bits &= bits - 1;
    string /= count;
    target[letters.at] = "ACGT"[std::countr_zero(bits)];
  }
}

// A byte the data lacks, for the letters of the first copy that match
// nothing: no string near the target keeps it.
std::uint8_t lacking_letter(const SuffixIndex& index) {
  std::uint8_t letter = 0;
  while (index.holds_letter(letter) && letter < 255) ++letter;
  return letter;
}

std::int64_t range_of(const StartRange& starts) { return starts.empty() ? 0 : std::int64_t{starts.hi} - starts.lo + 1; }

// Cuts the window as `plan` says and finds the suffixes of the strings near
// each piece. Returns how many starts the pieces propose at most; none when
// a piece's codes stand for too many strings to look up.
std::optional<std::int64_t> find_pieces(const SeedJob& job, const SeedPlan& plan, Scratch& s) {
  const std::int32_t count = plan.pieces;
  if (plan.mismatches == 0) {
    if (job.first_position >= 0 && !any_piece_repeated(job, count)) return 0;
    if (job.turned_words && !any_turned_piece_held(job, count)) return 0;
  }
  s.pieces.clear();
  s.seeds.clear();
  s.table_seeds.clear();
  s.targets.resize(static_cast<std::size_t>(job.min_length));
  const std::uint8_t lacking = lacking_letter(job.index);
  std::int64_t proposed = 0;
  for (std::int32_t k = 0; k < count; ++k) {
    Piece piece;
    piece.offset = piece_start(job.min_length, k, count);
    piece.length = piece_start(job.min_length, k + 1, count) - piece.offset;
    std::uint8_t* target = s.targets.data() + piece.offset;
    piece.mismatches = plan.share(k);
    std::int32_t unmatched = 0;  // letters that match nothing: certain mismatches
    std::int64_t code_strings = 1;
    s.several.clear();
    for (std::int32_t j = 0; j < piece.length && unmatched <= piece.mismatches; ++j) {
      const std::uint8_t x = job.first[piece.offset + j];
      const int letter = target_of(job.rule, x);
      const std::int32_t at = job.forward ? j : piece.length - 1 - j;
      unmatched += letter == kNoTarget;
      if (letter == kSeveralTargets) {
        s.several.push_back({at, x});
        code_strings *= std::popcount(x);
        if (code_strings > kMostCodeStrings) return std::nullopt;
      }
      target[at] = static_cast<std::uint8_t>(letter < 0 ? lacking : letter);
    }
    if (unmatched > piece.mismatches) continue;
    piece.target = target;
    const auto in_pieces = static_cast<std::int32_t>(s.pieces.size());
    s.pieces.push_back(piece);
    const auto look_up = [&](bool changed) {
      if (const std::int64_t code = SuffixIndex::table_code(target, piece.length); code >= 0) {
        job.index.prefetch_table_interval(code);
        s.table_seeds.push_back({in_pieces, code});
        return;
      }
      // The first copy's own letters, where they are the target, have their place in the array.
      const SuffixIndex::Interval interval =
          !changed && unmatched == 0 && job.first_position >= 0
              ? job.index.interval_at(job.first_position + piece.offset, piece.length)
              : job.index.interval_of(target, piece.length);
      s.seeds.push_back({in_pieces, interval});
    };
    for (std::int64_t string = 0; string < code_strings; ++string) {
      spell_codes(s.several, string, target);
      each_string_near(job.index, target, piece.length, 0, piece.mismatches, false, look_up);
    }
    // Where the first copy is its own target, its piece's interval holds the
    // first copy itself, which no direct candidate range includes.
    if (job.first_position >= 0 && unmatched == 0) --proposed;
  }
  // Apart from the lookups, whose reads all over the table then overlap.
  for (const TableSeed& seed : s.table_seeds) s.seeds.push_back({seed.piece, job.index.table_interval(seed.code)});
  std::size_t kept = 0;
  for (const Seed& seed : s.seeds) {
    if (seed.interval.size() == 0) continue;
    job.index.prefetch_suffix(seed.interval.lo);
    proposed += seed.interval.size();
    s.seeds[kept++] = seed;
  }
  s.seeds.resize(kept);
  return proposed;
}

// Whether the index pays for a call whose pieces propose this many starts.
bool selective(const SeedJob& job, std::int64_t proposed) {
  const std::int64_t ratio = job.budget > 0 ? job.limits.budget_ratio : job.limits.exact_ratio;
  return proposed * ratio <= std::max<std::int64_t>(range_of(job.starts), 1024);
}

// The letters of a window that one vector test covers.
constexpr std::int32_t kTestedLetters = 32;

// Bit i set where at[i] differs from window[i], for the first `letters`
// (at most kTestedLetters); `whole` when a full vector may be read at both.
std::uint32_t window_mismatches(const std::uint8_t* at, const std::uint8_t* window, std::int32_t letters,
                                bool whole) {
  const std::uint32_t tested = letters == 32 ? ~0u : (1u << letters) - 1;
#if defined(__x86_64__)
  if (whole) {
    const auto equal = [&](int half) {
      const auto* x = reinterpret_cast<const __m128i*>(at + 16 * half);
      const auto* y = reinterpret_cast<const __m128i*>(window + 16 * half);
      return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(x), _mm_loadu_si128(y))));
    };
    return ~(equal(0) | equal(1) << 16) & tested;
  }
#endif
  std::uint32_t differ = 0;
  for (std::int32_t i = 0; i < letters; ++i) differ |= static_cast<std::uint32_t>(at[i] != window[i]) << i;
  return differ & tested;
}

// Whether more than `count` bits are set; cheaper than a count for small
// ones where the processor has no instruction for it.
bool more_than(std::uint32_t bits, std::int32_t count) {
  for (; bits != 0 && count > 0; --count) bits &= bits - 1;
  return bits != 0;
}

// The starts of the range that some piece proposes, each once, and only
// those whose first letters leave a hit possible. The starts come first,
// each one's letters asked for as it comes, so that the reads all over the
// data overlap; then one vector test of the window's first letters drops
// nearly all, and those an earlier piece proposes too go.
void propose(const SeedJob& job, Scratch& s) {
  std::size_t entries = 0;
  for (const Seed& seed : s.seeds) entries += static_cast<std::size_t>(seed.interval.size());
  s.candidates.resize(entries);
  s.candidate_pieces.resize(entries);
  const std::uint8_t* data = job.sequence.data;
  std::size_t proposed = 0;
  for (const Seed& seed : s.seeds) {
    const Piece& piece = s.pieces[static_cast<std::size_t>(seed.piece)];
    for (std::int32_t e = seed.interval.lo; e < seed.interval.hi; ++e) {
      // Every start is checked against the range here, so the entry need not be.
      const std::int64_t start = start_of(job, piece, job.index.stored_suffix(e));
      if (start < job.starts.lo || start > job.starts.hi) continue;
      __builtin_prefetch(data + start);
      s.candidates[proposed] = static_cast<std::int32_t>(start);
      s.candidate_pieces[proposed++] = seed.piece;
    }
  }
  // The window's first letters in data order, as the second copy must hold them.
  const std::int32_t tested = std::min(job.min_length, kTestedLetters);
  const std::uint8_t lacking = lacking_letter(job.index);
  std::uint8_t window[kTestedLetters] = {};
  std::uint32_t one_target = 0;  // the letters tested: a code of several letters is not
  for (std::int32_t i = 0; i < tested; ++i) {
    const int letter = target_of(job.rule, job.first[job.forward ? i : tested - 1 - i]);
    window[i] = static_cast<std::uint8_t>(letter < 0 ? lacking : letter);
    one_target |= static_cast<std::uint32_t>(letter != kSeveralTargets) << i;
  }
  std::size_t kept = 0;
  for (std::size_t c = 0; c < proposed; ++c) {
    const std::int32_t start = s.candidates[c];
    const std::int32_t begin = job.forward ? start : start - tested + 1;
    const bool whole = std::int64_t{begin} + kTestedLetters <= job.index.size();
    if (more_than(window_mismatches(data + begin, window, tested, whole) & one_target, job.budget)) continue;
    // Proposed already by an earlier piece that is near here too?
    bool earlier = false;
    for (std::int32_t j = 0; j < s.candidate_pieces[c] && !earlier; ++j) {
      const Piece& other = s.pieces[static_cast<std::size_t>(j)];
      earlier = piece_near(job, other, data + piece_position(job, other, start));
    }
    if (!earlier) s.candidates[kept++] = start;
  }
  s.candidates.resize(kept);
}

// Compares the proposed starts as they come and sorts only their hits, far
// fewer than the candidates when a budget leaves short pieces. When it
// returns true, the scratch's `found` holds the call's hits in the kernel's
// order.
template <class Compare>
bool seeded(const SeedJob& job, WorkerMemory& memory, HitSink sink, const Compare& compare) {
  Scratch& s = memory.scratch;
  s.found.clear();
  if (job.starts.empty()) return false;
  const std::optional<SeedPlan> plan = plan_of(job, memory.plans);
  if (!plan) return false;
  const std::optional<std::int64_t> proposed = find_pieces(job, *plan, s);
  if (!proposed || !selective(job, *proposed)) return false;
  memory.work.proposed += *proposed;
  if (*proposed == 0) return true;  // no candidate: no hit
  propose(job, s);
  Gathering gathering{s.found, job.start_after_copy};
  compare(std::span<const std::int32_t>(s.candidates), HitSink(gathering));
  if (job.forward) {
    std::sort(s.found.begin(), s.found.end(),
              [](const Found& a, const Found& b) { return a.reading_start < b.reading_start; });
  } else {
    std::sort(s.found.begin(), s.found.end(),
              [](const Found& a, const Found& b) { return a.reading_start > b.reading_start; });
  }
  // A code's strings near each other propose a start more than once; it is one hit.
  const auto same_start = [](const Found& a, const Found& b) { return a.reading_start == b.reading_start; };
  s.found.erase(std::unique(s.found.begin(), s.found.end(), same_start), s.found.end());
  for (const Found& hit : s.found) sink.hit(hit.key, hit.start, hit.length, hit.end);
  return true;
}

// What a run pays for a hit of the scan along a repetitive stretch, in what
// it pays for a start the index proposes: 23 ns of wall time beside 1.7 ns
// on 15 workers (40,000 letters of A; E. coli at length 20 with 4
// mismatches; bench/GUARD.md).
constexpr double kScannedHitCost = 16;

// A self call's job on the index.
SeedJob self_job(const SequenceView& sequence, const SuffixIndex& index, const SelfComparison& options,
                 const SeedLimits& limits) {
  const std::optional<SuffixIndex::Turn> turn = turn_of(options);
  return {sequence,
          index,
          sequence.data + options.search_index,
          options.min_length,
          options.budget,
          options.complement ? Rule::complement : Rule::plain,
          !options.inverted,
          turn ? -1 : options.search_index,  // with no turn the first copy is its own target
          turn ? index.turned_words(*turn) : nullptr,
          self_starts(sequence, options),
          options.inverted,
          limits};
}

}  // namespace

std::optional<SuffixIndex::Turn> turn_of(const SelfComparison& options) {
  using Turn = SuffixIndex::Turn;
  if (!options.inverted) return options.complement ? std::optional(Turn::complement) : std::nullopt;
  return options.complement ? Turn::reverse_complement : Turn::reverse;
}

std::int64_t self_call_cost(const SequenceView& sequence, const SuffixIndex& index, const SelfComparison& options,
                            const SeedLimits& limits) {
  const SeedJob job = self_job(sequence, index, options, limits);
  if (job.starts.empty()) return 0;
  WorkerMemory& memory = worker_memory;
  const std::optional<SeedPlan> plan = plan_of(job, memory.plans);
  const std::optional<std::int64_t> proposed = plan ? find_pieces(job, *plan, memory.scratch) : std::nullopt;
  if (proposed && selective(job, *proposed)) return *proposed;
  const std::int64_t range = range_of(job.starts);
  const std::int64_t scan = range / (job.budget > 0 ? limits.budget_ratio : limits.exact_ratio);
  if (job.first_position < 0) return scan;
  // The window's exact copies are hits, each read to its end, in the share
  // of the data that the range covers; the first copy is one of them.
  const std::int64_t copies = index.interval_at(job.first_position, job.min_length).size() - 1;
  const double in_range = static_cast<double>(copies) * static_cast<double>(range) / static_cast<double>(index.size());
  return scan + static_cast<std::int64_t>(kScannedHitCost * in_range);
}

CallWork& this_thread_work() { return worker_memory.work; }

bool seeded_self_hits(const SequenceView& sequence, const SuffixIndex& index, const SelfComparison& options,
                      HitSink sink, const SeedLimits& limits) {
  const SeedJob job = self_job(sequence, index, options, limits);
  WorkerMemory& memory = worker_memory;
  LastExactCall& last = memory.last_exact;
  const bool exact = options.budget == 0;
  // Steps since the last call along the diagonals, when its runs apply here.
  const std::int32_t step =
      exact && last.index_build == index.build_number() && same_but_search_index(last.options, options) &&
              last.options.search_index < options.search_index
          ? options.search_index - last.options.search_index
          : 0;
  std::vector<std::int32_t>& unknown = memory.scratch.candidates_left;
  const bool taken = seeded(job, memory, sink, [&](std::span<const std::int32_t> starts, HitSink gathering) {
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
        const auto [key, copy_start, copy_length, copy_end] = self_hit(start, length, !options.inverted);
        gathering.hit(key, copy_start, copy_length, copy_end);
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
    for (const Found& hit : memory.scratch.found) last.runs.push_back({hit.reading_start, hit.length});
    if (options.inverted) std::reverse(last.runs.begin(), last.runs.end());  // the kernel's order is descending
  }
  return taken;
}

bool seeded_pattern_hits(const SequenceView& sequence, const QueryView& query, const SuffixIndex& index,
                         const PatternComparison& options, HitSink sink, const SeedLimits& limits) {
  const Rule rule = options.degenerate ? Rule::degenerate : Rule::pattern;
  const SeedJob job{sequence,
                    index,
                    query.data + options.search_index,
                    options.min_length,
                    options.budget,
                    rule,
                    !options.backward,
                    -1,
                    nullptr,
                    pattern_starts(sequence, query, options),
                    false,
                    limits};
  return seeded(job, worker_memory, sink, [&](std::span<const std::int32_t> starts, HitSink gathering) {
    compare_pattern_candidates(sequence, query, options, starts, gathering);
  });
}

void find_self_hits(const SequenceView& sequence, const SuffixIndex* index, const SelfComparison& options,
                    HitSink sink) {
  if (index && seeded_self_hits(sequence, *index, options, sink)) return;
  worker_memory.work.scanned += range_of(self_starts(sequence, options));
  compare_self(sequence, options, sink);
}

void find_pattern_hits(const SequenceView& sequence, const QueryView& query, const SuffixIndex* index,
                       const PatternComparison& options, HitSink sink) {
  if (index && seeded_pattern_hits(sequence, query, *index, options, sink)) return;
  worker_memory.work.scanned += range_of(pattern_starts(sequence, query, options));
  compare_pattern(sequence, query, options, sink);
}

}  // namespace rovalta
