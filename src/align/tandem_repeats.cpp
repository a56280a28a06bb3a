#include "align/tandem_repeats.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <map>
#include <set>

#include "store/in_parallel.h"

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
// The letters that one alignment takes at most; a longer run is cut into
// windows that overlap, whose arrays are joined again.
constexpr std::int64_t kWindowLetters = 4000;
// The letters of one part of the seeds' scan.
constexpr std::int64_t kChunkLetters = 1 << 20;

int code_of(char letter) {
  switch (letter) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'T': return 3;
    default: return -1;
  }
}

// The seeds of a run at one distance may pause this long and still be one
// array: copies 80 % alike leave gaps between equal words.
std::int64_t seed_pause(std::int32_t distance) { return 24 + distance / 2; }

struct Candidate {
  std::int64_t start, end;  // the letters the seeds span, both copies
  std::int32_t period;
};

struct SeedRun {
  std::int64_t first = -1, last = -1;
  std::int32_t seeds = 0;
};

// The runs of seeds of `pass` whose first seed lies in [begin, end) of
// `letters`; a run open at `end` is followed to its close.
void collect_candidates(std::string_view letters, std::int64_t begin, std::int64_t end, const SeedPass& pass,
                        std::vector<Candidate>& candidates) {
  const std::int64_t size = static_cast<std::int64_t>(letters.size());
  const std::int64_t warm = std::max<std::int64_t>(0, begin - pass.max_distance - pass.word);
  const std::uint32_t mask = (1u << (2 * pass.word)) - 1;
  std::vector<std::int64_t> latest(std::size_t{1} << (2 * pass.word), -1);
  std::vector<std::int64_t> earlier;  // per position from `warm`: the word's previous place
  std::vector<SeedRun> runs(static_cast<std::size_t>(pass.max_distance) + 1);
  std::int64_t horizon = -1;  // where the last run owned by this part may still take a seed

  const auto close = [&](SeedRun& run, std::int32_t distance) {
    if (run.seeds >= kMinSeeds && run.first >= begin && run.first < end) {
      const std::int64_t span = run.last + pass.word - run.first;
      if (2 * span >= distance) candidates.push_back({run.first - distance, run.last + pass.word, distance});
    }
    run = {};
  };

  std::uint32_t word = 0;
  int valid = 0;
  for (std::int64_t i = warm; i < size; ++i) {
    const int code = code_of(letters[static_cast<std::size_t>(i)]);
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
      SeedRun& run = runs[static_cast<std::size_t>(distance)];
      if (run.seeds > 0 && at - run.last > seed_pause(distance)) close(run, distance);
      if (run.seeds == 0) {
        if (at >= end) continue;  // past the part: only runs already open go on
        run.first = at;
      }
      run.last = at;
      ++run.seeds;
      if (run.first >= begin) horizon = std::max(horizon, at + seed_pause(distance));
    }
    earlier[static_cast<std::size_t>(at - warm)] = latest[word];
    latest[word] = at;
  }
  for (std::int32_t distance = 1; distance <= pass.max_distance; ++distance)
    if (runs[static_cast<std::size_t>(distance)].seeds > 0) close(runs[static_cast<std::size_t>(distance)], distance);
}

bool divides(std::int32_t a, std::int32_t b) { return b % a == 0; }

std::int64_t shared_letters(const TandemRepeat& a, const TandemRepeat& b) {
  return std::max<std::int64_t>(0, std::min(a.end, b.end) - std::max(a.start, b.start));
}

// The unit as its own shortest rotation, so that arrays of one unit in any
// phase compare equal.
std::string rotation_key(std::string_view unit) {
  std::string best(unit);
  std::string turned(unit);
  for (std::size_t k = 1; k < unit.size(); ++k) {
    std::rotate(turned.begin(), turned.begin() + 1, turned.end());
    best = std::min(best, turned);
  }
  return best;
}

class ArrayFinder {
 public:
  ArrayFinder(std::string_view letters, const TandemRepeatSettings& settings)
      : letters_(letters), settings_(settings), aligner_(settings.scoring) {}

  // Aligns a candidate's letters and a flank on each side, window by window.
  void extend(const Candidate& candidate, std::vector<TandemRepeat>& found) {
    const std::int64_t size = static_cast<std::int64_t>(letters_.size());
    const std::int64_t flank = candidate.period + 20;
    const std::int64_t from = std::max<std::int64_t>(0, candidate.start - flank);
    const std::int64_t to = std::min(size, candidate.end + flank);
    const std::int64_t overlap = 2 * candidate.period + 50;
    for (std::int64_t window = from; window < to;) {
      const std::int64_t window_end = std::min(to, window + std::max(kWindowLetters, 3 * overlap));
      align_part(window, window_end, std::max(window, candidate.start), candidate.period, found);
      if (window_end == to) break;
      window = window_end - overlap;
    }
  }

 private:
  // The best array of [from, to) at `period`, then those of what it leaves
  // on either side, where the seeds showed a repeat too.
  void align_part(std::int64_t from, std::int64_t to, std::int64_t seeded_from, std::int32_t period,
                  std::vector<TandemRepeat>& found) {
    if (to - from < 2 * period || seeded_from + period > to) return;
    const std::string_view piece = letters_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    const std::string_view first_unit =
        letters_.substr(static_cast<std::size_t>(seeded_from), static_cast<std::size_t>(period));
    UnitAlignment alignment = aligner_.align(piece, first_unit);
    if (alignment.score <= 0) return;
    std::string unit = consensus_of(alignment, first_unit);
    if (unit != first_unit) {
      UnitAlignment again = aligner_.align(piece, unit);
      if (again.score >= alignment.score) {
        alignment = std::move(again);
        unit = consensus_of(alignment, unit);
      }
    }
    const std::int64_t array_start = from + alignment.begin, array_end = from + alignment.end;
    std::rotate(unit.begin(), unit.begin() + alignment.phase, unit.end());
    const std::string_view primitive = primitive_unit(unit);
    TandemRepeat array{.start = array_start,
                       .end = array_end,
                       .period = static_cast<std::int32_t>(primitive.size()),
                       .unit = std::string(primitive),
                       .score = alignment.score,
                       .matches = alignment.matches,
                       .mismatches = alignment.mismatches,
                       .indels = alignment.insertions + alignment.deletions};
    if (array.score >= settings_.min_score && array.copies() >= settings_.min_copies &&
        array.period >= settings_.min_period && array.period <= settings_.max_period)
      found.push_back(std::move(array));
    // What the array leaves: its neighbours of another unit at this period.
    const std::int64_t least = std::max<std::int64_t>(2 * period, settings_.min_score / settings_.scoring.match);
    if (array_start - from >= least) align_part(from, array_start, std::max(from, seeded_from), period, found);
    if (to - array_end >= least) align_part(array_end, to, array_end, period, found);
  }

  std::string_view letters_;
  const TandemRepeatSettings& settings_;
  UnitAligner aligner_;
};

// One array a place: the best-scoring first, and then every array that
// shares no more than half of the shorter with one kept.
std::vector<TandemRepeat> one_array_a_place(std::vector<TandemRepeat> arrays) {
  std::sort(arrays.begin(), arrays.end(), [](const TandemRepeat& a, const TandemRepeat& b) {
    if (a.score != b.score) return a.score > b.score;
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
      if (2 * shared_letters(*it, array) > std::min(it->length(), array.length())) {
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

// Arrays of one unit that overlap or touch, as the windows of a long array
// leave them, made one; the counts of the letters they share are counted once.
std::vector<TandemRepeat> joined(std::vector<TandemRepeat> arrays) {
  std::vector<TandemRepeat> out;
  for (TandemRepeat& array : arrays) {
    if (!out.empty()) {
      TandemRepeat& last = out.back();
      if (last.period == array.period && array.start <= last.end && rotation_key(last.unit) == rotation_key(array.unit)) {
        const std::int64_t overlap = std::max<std::int64_t>(0, last.end - array.start);
        const double kept_share = array.length() > 0 ? 1.0 - static_cast<double>(overlap) / array.length() : 0.0;
        if (array.end > last.end) {
          last.end = array.end;
          last.score += static_cast<std::int32_t>(array.score * kept_share);
          last.matches += static_cast<std::int32_t>(array.matches * kept_share);
          last.mismatches += static_cast<std::int32_t>(array.mismatches * kept_share);
          last.indels += static_cast<std::int32_t>(array.indels * kept_share);
        }
        continue;
      }
    }
    out.push_back(std::move(array));
  }
  return out;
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
  struct Part {
    std::size_t record;
    std::int64_t begin, end;
  };
  std::vector<Part> parts;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const auto size = static_cast<std::int64_t>(records[r].size());
    for (std::int64_t begin = 0; begin < size; begin += kChunkLetters)
      parts.push_back({r, begin, std::min(size, begin + kChunkLetters)});
  }
  std::vector<SeedPass> passes;
  if (settings.min_period <= kShortPeriods) passes.push_back({kShortWord, 0, std::min(kShortPeriods, settings.max_period)});
  if (settings.max_period > kShortPeriods) passes.push_back({kLongWord, kShortPeriods, settings.max_period});

  std::vector<std::vector<TandemRepeat>> per_part(parts.size());
  run_parts(static_cast<std::int64_t>(parts.size()), workers, [&](std::int64_t k) {
    const Part& part = parts[static_cast<std::size_t>(k)];
    std::vector<Candidate> candidates;
    for (const SeedPass& pass : passes) collect_candidates(records[part.record], part.begin, part.end, pass, candidates);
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
        inside = divides(array.period, candidate.period) && array.end >= candidate.end;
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
    of_record = one_array_a_place(joined(std::move(of_record)));
  }
  return arrays;
}

}  // namespace rovalta
