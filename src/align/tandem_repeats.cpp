#include "align/tandem_repeats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <span>

#include "align/record_parts.h"
#include "store/in_parallel.h"
#include "store/nucleotides.h"

namespace rovalta {

namespace {

// The seeds of one pass: words of `word` letters, equal at a distance of at
// most `max_distance` (and more than `min_distance`). Short periods get
// short words, so that copies 80 % alike still share some.
struct SeedPass {
  int word;
  std::int32_t min_distance, max_distance;
};
constexpr int kShortWord = 5, kLongWord = 8;
constexpr std::int32_t kShortPeriods = 24;
// The nearest earlier copies of a word that vote: the unit itself and a few
// of its multiples, which the primitive unit folds back.
constexpr int kVotesPerWord = 4;
// A run of seeds at one distance: at least this many, spanning at least
// half the distance (an array of 1.8 copies spans 0.8 of it).
constexpr std::int32_t kMinSeeds = 3;
// The letters that one alignment takes at most (or three periods): a longer
// stretch is aligned window by window with one unit, which keeps the cost
// of an alignment near its diagonal.
constexpr std::int64_t kWindowLetters = 1000;
// The letters aligned beside a candidate's seeds, at most: a copy's part
// that the seeds missed.
constexpr std::int32_t kFlankLetters = 50;
// The letters of one part of the seeds' scan.
constexpr std::int64_t kChunkLetters = 1 << 20;

// The seeds of a run may pause this long and still be one array: copies
// 80 % alike leave gaps between equal words. Not much longer at long
// periods, where chance seeds in a band would join runs of nothing.
std::int64_t seed_pause(std::int32_t distance) { return 24 + std::min(distance, 64) / 2; }

// The places where a run's seeds start again after a gap, at most this many:
// a gap may part two arrays of one period and different units.
constexpr int kAnchors = 8;

struct Candidate {
  std::int64_t start, end;  // the letters the seeds span, both copies
  std::int32_t period;
  std::array<std::int64_t, kAnchors> anchors;  // seeds after a gap; -1: none
};

// The seeds of a run come from distances at most this far from its band's
// lowest: a band's width and half of each neighbour's.
constexpr std::int32_t kRunDistances = 128;

struct SeedRun {
  std::int64_t first = -1, last = -1;
  std::int32_t seeds = 0;
  // Its seeds by distance from its band's lowest less 64: the run's period
  // is the commonest, the distance of most of its copies' letters.
  std::array<std::uint16_t, kRunDistances> by_distance{};
  std::array<std::int64_t, kAnchors> anchors{};
  int anchored = 0;

  std::int32_t period(std::int32_t lowest) const {
    const auto most = std::max_element(by_distance.begin(), by_distance.end()) - by_distance.begin();
    return lowest - kRunDistances / 2 + static_cast<std::int32_t>(most);
  }
};

// Indels move the seeds of two copies off one distance: above the short
// periods a run takes the seeds of a band of distances, a 32nd of them wide.
class DistanceBands {
 public:
  explicit DistanceBands(const SeedPass& pass) : band_of_(static_cast<std::size_t>(pass.max_distance) + 2) {
    std::int32_t band = 0;
    for (std::int32_t d = 1; d <= pass.max_distance + 1;) {
      const std::int32_t width = d <= kShortPeriods ? 1 : std::max(1, d / 32);
      lowest_.push_back(d);
      for (std::int32_t k = 0; k < width && d <= pass.max_distance + 1; ++k, ++d)
        band_of_[static_cast<std::size_t>(d)] = {band, k < width / 2 ? -1 : +1, width > 1};
      ++band;
    }
    bands_ = band;
  }
  std::int32_t count() const { return bands_; }
  std::int32_t band(std::int32_t distance) const { return band_of_[static_cast<std::size_t>(distance)].band; }
  std::int32_t lowest(std::int32_t band) const { return lowest_[static_cast<std::size_t>(band)]; }
  // The band beside, that a distance near the edge votes in too; -1: none.
  std::int32_t neighbour(std::int32_t distance) const {
    const Band& b = band_of_[static_cast<std::size_t>(distance)];
    if (!b.wide) return -1;
    const std::int32_t other = b.band + b.side;
    return other >= 0 && other < bands_ ? other : -1;
  }

 private:
  struct Band {
    std::int32_t band;
    std::int32_t side;  // -1: in the lower half, +1: the upper
    bool wide;
  };
  std::vector<Band> band_of_;
  std::vector<std::int32_t> lowest_;  // per band
  std::int32_t bands_ = 0;
};

// The runs of seeds of `pass` whose first seed lies in [begin, end) of
// `letters`; a run open at `end` is followed to its close.
void collect_candidates(std::string_view letters, std::int64_t begin, std::int64_t end, const SeedPass& pass,
                        const DistanceBands& bands, std::vector<Candidate>& candidates) {
  const std::int64_t size = static_cast<std::int64_t>(letters.size());
  const std::int64_t warm = std::max<std::int64_t>(0, begin - pass.max_distance - pass.word);
  const std::uint32_t mask = (1u << (2 * pass.word)) - 1;
  std::vector<std::int64_t> latest(std::size_t{1} << (2 * pass.word), -1);
  std::vector<std::int64_t> earlier;  // per position from `warm`: the word's previous place
  earlier.reserve(static_cast<std::size_t>(std::min(size, end + kChunkLetters / 16) - warm));
  std::vector<SeedRun> runs(static_cast<std::size_t>(bands.count()));
  std::int64_t horizon = -1;  // where the last run owned by this part may still take a seed

  const auto close = [&](SeedRun& run, std::int32_t band) {
    if (run.seeds >= kMinSeeds && run.first >= begin && run.first < end) {
      const std::int32_t period = run.period(bands.lowest(band));
      const std::int64_t span = run.last + pass.word - run.first;
      if (2 * span >= period) {
        Candidate candidate{std::max<std::int64_t>(0, run.first - period), run.last + pass.word, period, {}};
        candidate.anchors.fill(-1);
        std::copy_n(run.anchors.begin(), run.anchored, candidate.anchors.begin());
        candidates.push_back(candidate);
      }
    }
    run = {};
  };
  const auto vote = [&](std::int32_t band, std::int64_t at, std::int32_t distance) {
    SeedRun& run = runs[static_cast<std::size_t>(band)];
    if (run.seeds > 0 && at - run.last > seed_pause(distance)) close(run, band);
    if (run.seeds == 0) {
      if (at >= end) return;  // past the part: only runs already open go on
      run.first = at;
    }
    if (run.seeds > 0 && at - run.last > pass.word && run.anchored < kAnchors) run.anchors[run.anchored++] = at;
    run.last = at;
    ++run.seeds;
    const std::int32_t slot = distance - bands.lowest(band) + kRunDistances / 2;
    if (slot >= 0 && slot < kRunDistances) ++run.by_distance[static_cast<std::size_t>(slot)];
    if (run.first >= begin) horizon = std::max(horizon, at + seed_pause(distance));
  };

  std::uint32_t word = 0;
  int valid = 0;
  for (std::int64_t i = warm; i < size; ++i) {
    const int code = nucleotide_code(static_cast<std::uint8_t>(letters[static_cast<std::size_t>(i)]));
    valid = code < 0 ? 0 : valid + 1;
    word = ((word << 2) | static_cast<std::uint32_t>(std::max(code, 0))) & mask;
    earlier.push_back(-1);
    if (valid < pass.word) continue;
    const std::int64_t at = i - pass.word + 1;  // where the word starts
    if (at >= end && at > horizon) break;
    std::int64_t previous = latest[word];
    for (int votes = 0; previous >= 0 && at - previous <= pass.max_distance && votes < kVotesPerWord;
         previous = earlier[static_cast<std::size_t>(previous - warm)]) {
      const auto distance = static_cast<std::int32_t>(at - previous);
      if (distance <= pass.min_distance) continue;
      ++votes;
      vote(bands.band(distance), at, distance);
      if (const std::int32_t beside = bands.neighbour(distance); beside >= 0) vote(beside, at, distance);
    }
    earlier[static_cast<std::size_t>(at - warm)] = latest[word];
    latest[word] = at;
  }
  for (std::int32_t band = 0; band < bands.count(); ++band)
    if (runs[static_cast<std::size_t>(band)].seeds > 0) close(runs[static_cast<std::size_t>(band)], band);
}

// Whether a candidate at period b adds nothing inside an array of period a:
// a multiple of it, or within the band of indels of it.
bool periods_agree(std::int32_t a, std::int32_t b) {
  return b % a == 0 || (a > kShortPeriods && std::abs(a - b) <= std::max(1, a / 32));
}

std::int64_t shared_letters(const TandemRepeat& a, const TandemRepeat& b) {
  return std::max<std::int64_t>(0, std::min(a.end, b.end) - std::max(a.start, b.start));
}

class ArrayFinder {
 public:
  ArrayFinder(std::string_view letters, const TandemRepeatSettings& settings)
      : letters_(letters), settings_(settings), aligner_(settings.scoring) {}

  // Aligns a candidate's letters and a flank on each side.
  void extend(const Candidate& candidate, std::vector<TandemRepeat>& found) {
    const std::int64_t size = static_cast<std::int64_t>(letters_.size());
    const std::int64_t flank = std::min<std::int32_t>(candidate.period, kFlankLetters) + 10;
    const std::int64_t from = std::max<std::int64_t>(0, candidate.start - flank);
    const std::int64_t to = std::min(size, candidate.end + flank);
    const std::size_t before = found.size();
    align_part(from, to, std::max(from, candidate.start), candidate.period, found);
    // A seed after a gap that no array of the candidate's holds: the units
    // of another array of this period start there.
    for (const std::int64_t anchor : candidate.anchors) {
      if (anchor < 0) break;
      const std::int64_t copy = anchor - candidate.period;
      const bool held = std::any_of(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(),
                                    [&](const TandemRepeat& array) { return array.start <= copy && array.end >= anchor; });
      if (!held && copy >= from) align_part(std::max(from, copy - flank), to, copy, candidate.period, found);
    }
  }

 private:
  // A piece of an array: one window's alignment, in the letters' places.
  struct Piece {
    std::int64_t start, end;
    UnitAlignment alignment;
  };

  // The arrays of [from, to) at `period`: its first window's consensus
  // unit aligned with every window, the pieces that run across a window's
  // edge chained; then those of what the arrays leave, where a neighbour of
  // another unit may lie.
  void align_part(std::int64_t from, std::int64_t to, std::int64_t seeded_from, std::int32_t period,
                  std::vector<TandemRepeat>& found) {
    if (to - from < 2 * period || seeded_from + period > to) return;
    const std::int64_t window = std::max<std::int64_t>(kWindowLetters, 3 * period);
    const std::string_view first_unit =
        letters_.substr(static_cast<std::size_t>(seeded_from), static_cast<std::size_t>(period));
    const std::int64_t first_end = std::min(to, from + window);
    UnitAlignment first = aligner_.align(piece_of(from, first_end), first_unit);
    if (first.score <= 0) return;
    // The consensus of the copies, voted from the seed's unit.
    std::string unit = consensus_of(first, first_unit);
    if (unit != first_unit) first = aligner_.align(piece_of(from, first_end), unit);
    std::vector<Piece> pieces;
    pieces.push_back({from + first.begin, from + first.end, std::move(first)});
    for (std::int64_t at = first_end; at < to; at += window) {
      const std::int64_t end = std::min(to, at + window);
      UnitAlignment alignment = aligner_.align(piece_of(at, end), unit);
      if (alignment.score > 0) pieces.push_back({at + alignment.begin, at + alignment.end, std::move(alignment)});
    }
    // What the arrays leave is searched again, a period into each array on
    // either side: an array of another unit may share letters with this one.
    const std::int64_t least = std::max<std::int64_t>(2 * period, settings_.min_score / settings_.scoring.match);
    const auto search_between = [&](std::int64_t start, std::int64_t end) {
      start = std::max(start, from);
      end = std::min(end, to);
      if (end - start >= least && end - start < to - from) align_part(start, end, start, period, found);
    };
    std::int64_t left = from;  // where what the arrays leave begins
    bool any = false;
    for (std::size_t k = 0; k < pieces.size();) {
      std::size_t last = k;
      // A piece that ends at its window's edge goes on in the next window
      // when that one's piece starts at its own.
      while (last + 1 < pieces.size() &&
             pieces[last].end + period >= window_edge(first_end, window, pieces[last].end) &&
             pieces[last + 1].start <= pieces[last].end + period)
        ++last;
      TandemRepeat array = array_of(std::span<const Piece>(pieces).subspan(k, last - k + 1), unit);
      if (k == last && short_of_copies(array)) stretch_to_copies(array, pieces[k].alignment, unit, from, to);
      if (accepted(array)) {
        search_between(left, array.start + period);
        left = array.end - period;
        any = true;
        found.push_back(array);
      }
      k = last + 1;
    }
    if (any) {
      search_between(left, to);
    } else if (pieces.size() == 1) {
      // No array at this unit in one window: what its best piece leaves may hold one of another.
      search_between(from, pieces.front().start + period);
      search_between(pieces.front().end - period, to);
    }
  }

  std::string_view piece_of(std::int64_t from, std::int64_t to) const {
    return letters_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  }

  // The end of the window that holds position `at`: the first ends at
  // first_end, the others `window` letters apart.
  static std::int64_t window_edge(std::int64_t first_end, std::int64_t window, std::int64_t at) {
    if (at <= first_end) return first_end;
    return first_end + ((at - first_end + window - 1) / window) * window;
  }

  // The array of `pieces`, its unit read from the first piece's phase.
  static TandemRepeat array_of(std::span<const Piece> pieces, const std::string& unit) {
    std::string phased = unit;
    std::rotate(phased.begin(), phased.begin() + pieces.front().alignment.phase, phased.end());
    const std::string_view primitive = primitive_unit(phased);
    TandemRepeat array{.start = pieces.front().start,
                       .end = pieces.back().end,
                       .period = static_cast<std::int32_t>(primitive.size()),
                       .unit = std::string(primitive)};
    for (const Piece& piece : pieces) {
      const UnitAlignment& alignment = piece.alignment;
      array.score += alignment.score;
      array.matches += alignment.matches;
      array.mismatches += alignment.mismatches;
      array.indels += alignment.insertions + alignment.deletions;
    }
    return array;
  }

  // An array, one window's alignment, that scores enough in fewer copies
  // than asked for, though in one at least: a piece shorter than its unit
  // is no copy of it.
  bool short_of_copies(const TandemRepeat& array) const {
    return array.score >= settings_.min_score && array.copies() < settings_.min_copies && array.copies() >= 1.0 &&
           array.period >= settings_.min_period && array.period <= settings_.max_period;
  }

  // The best alignment of a worn array may stop short of the copies asked
  // for where another of the same score, reaching farther at one end, gets
  // there: TRF takes the longer. That one, if there is one.
  void stretch_to_copies(TandemRepeat& array, const UnitAlignment& alignment, const std::string& unit,
                         std::int64_t from, std::int64_t to) {
    const auto least = static_cast<std::int32_t>(std::ceil(settings_.min_copies * array.period));
    const auto period = static_cast<std::int64_t>(unit.size());
    const auto take = [&](UnitAlignment longer, std::int64_t offset, const std::string& aligned_unit) {
      if (longer.score < array.score || longer.end - longer.begin < least) return false;
      const Piece piece{offset + longer.begin, offset + longer.end, std::move(longer)};
      array = array_of({&piece, 1}, aligned_unit);
      return true;
    };
    std::string phased = unit;
    std::rotate(phased.begin(), phased.begin() + alignment.phase, phased.end());
    const std::int64_t end = std::min(to, array.start + least + period);
    if (end - array.start >= least &&
        take(aligner_.align_prefix(piece_of(array.start, end), phased, least, array.score), array.start, phased))
      return;
    std::string ending = unit;
    std::rotate(ending.begin(), ending.begin() + alignment.end_phase, ending.end());
    const std::int64_t start = std::max(from, array.end - least - period);
    if (array.end - start >= least) take(aligner_.align_suffix(piece_of(start, array.end), ending, least, array.score), start, ending);
  }

  bool accepted(const TandemRepeat& array) const {
    return array.score >= settings_.min_score && array.copies() >= settings_.min_copies &&
           array.period >= settings_.min_period && array.period <= settings_.max_period;
  }

  std::string_view letters_;
  const TandemRepeatSettings& settings_;
  UnitAligner aligner_;
};

// Two arrays are one place when they share half of the shorter, and either
// the shorter is more than half the longer or its period is more than half
// the longer's: a microsatellite inside a long unit's array is an array of
// its own, a stretch of nearly the long period is the long array's copies.
bool same_place(const TandemRepeat& a, const TandemRepeat& b) {
  const TandemRepeat& inner = a.length() <= b.length() ? a : b;
  const TandemRepeat& outer = &inner == &a ? b : a;
  if (2 * shared_letters(a, b) < inner.length()) return false;
  return 2 * inner.length() > outer.length() || 2 * inner.period > outer.period;
}

// One array a place: the best-scoring first, and then every array that is
// not at the place of one kept.
std::vector<TandemRepeat> one_array_a_place(std::vector<TandemRepeat> arrays) {
  // A longer unit fits a worn microsatellite's letters a little better: in
  // the ranking each letter of the unit costs half a point of its score
  // (measured against TRF, which reports the short unit).
  const auto rank = [](const TandemRepeat& array) { return 2 * array.score - array.period; };
  std::sort(arrays.begin(), arrays.end(), [&rank](const TandemRepeat& a, const TandemRepeat& b) {
    if (rank(a) != rank(b)) return rank(a) > rank(b);
    if (a.period != b.period) return a.period < b.period;
    return a.start < b.start;
  });
  const auto by_start = [](const TandemRepeat& a, const TandemRepeat& b) { return a.start < b.start; };
  std::vector<TandemRepeat> kept_arrays;
  std::multiset<TandemRepeat, decltype(by_start)> kept(by_start);
  std::int64_t longest = 0;
  for (TandemRepeat& array : arrays) {
    bool clashes = false;
    TandemRepeat probe;
    probe.start = array.start - longest;
    for (auto it = kept.lower_bound(probe); it != kept.end() && it->start < array.end; ++it) {
      if (same_place(*it, array)) {
        clashes = true;
        break;
      }
    }
    if (clashes) continue;
    longest = std::max(longest, array.length());
    kept.insert(std::move(array));
  }
  kept_arrays.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  return kept_arrays;
}

}  // namespace

Status TandemRepeatSettings::check() const {
  if (min_period < 1 || max_period < min_period || max_period > 100'000)
    return Status::bad_value("the periods must run from at least 1 to at most 100000, the first no more than the last");
  if (scoring.match < 1 || scoring.mismatch < 1 || scoring.indel < 1)
    return Status::bad_value("the weights of a match, a mismatch and an indel must each be at least 1");
  if (min_score < 1) return Status::bad_value("the minimum score must be at least 1");
  if (!(min_copies >= 1.0 && min_copies <= 1e6)) return Status::bad_value("the minimum copies must be at least 1");
  return {};
}

double TandemRepeat::identity() const {
  const std::int32_t columns = matches + mismatches + indels;
  return columns > 0 ? 100.0 * matches / columns : 0.0;
}

double TandemRepeat::indel_share() const {
  const std::int32_t columns = matches + mismatches + indels;
  return columns > 0 ? 100.0 * indels / columns : 0.0;
}

std::vector<std::vector<TandemRepeat>> find_tandem_repeats(const std::vector<std::string_view>& records,
                                                          const TandemRepeatSettings& settings, int workers) {
  const std::vector<RecordPart> parts = parts_of_records(records, kChunkLetters);
  std::vector<SeedPass> passes;
  if (settings.min_period <= kShortPeriods) passes.push_back({kShortWord, 0, std::min(kShortPeriods, settings.max_period)});
  if (settings.max_period > kShortPeriods) passes.push_back({kLongWord, kShortPeriods, settings.max_period});

  std::vector<DistanceBands> bands;
  for (const SeedPass& pass : passes) bands.emplace_back(pass);

  std::vector<std::vector<TandemRepeat>> per_part(parts.size());
  run_parts(static_cast<std::int64_t>(parts.size()), workers, [&](std::int64_t k) {
    const RecordPart& part = parts[static_cast<std::size_t>(k)];
    std::vector<Candidate> candidates;
    for (std::size_t p = 0; p < passes.size(); ++p)
      collect_candidates(records[part.record], part.begin, part.end, passes[p], bands[p], candidates);
    // Shorter periods first: a run at a multiple of an array's period
    // inside it adds nothing.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return a.period != b.period ? a.period < b.period : a.start < b.start;
    });
    ArrayFinder finder(records[part.record], settings);
    std::vector<TandemRepeat>& found = per_part[static_cast<std::size_t>(k)];
    // The arrays found so far by start, to pass over the candidates inside one.
    std::multimap<std::int64_t, std::size_t> by_start;
    std::int64_t longest = 0;
    for (const Candidate& candidate : candidates) {
      bool inside = false;
      for (auto it = by_start.lower_bound(candidate.start - longest);
           !inside && it != by_start.end() && it->first <= candidate.start; ++it) {
        const TandemRepeat& array = found[it->second];
        inside = periods_agree(array.period, candidate.period) && array.end >= candidate.end;
      }
      if (inside) continue;
      const std::size_t before = found.size();
      finder.extend(candidate, found);
      for (std::size_t i = before; i < found.size(); ++i) {
        by_start.emplace(found[i].start, i);
        longest = std::max(longest, found[i].length());
      }
    }
  });

  std::vector<std::vector<TandemRepeat>> arrays(records.size());
  for (std::size_t k = 0; k < parts.size(); ++k)
    for (TandemRepeat& array : per_part[k]) arrays[parts[k].record].push_back(std::move(array));
  for (std::vector<TandemRepeat>& of_record : arrays) {
    std::sort(of_record.begin(), of_record.end(),
              [](const TandemRepeat& a, const TandemRepeat& b) { return a.start < b.start; });
    of_record = one_array_a_place(std::move(of_record));
  }
  return arrays;
}

}  // namespace rovalta
