#include "align/gapped_hairpins.h"

#include <algorithm>
#include <map>
#include <optional>

#include "align/record_parts.h"
#include "store/in_parallel.h"
#include "store/nucleotides.h"

namespace rovalta {

namespace {

// Seeds: words of kWord letters. A stem of einverted's threshold (17 pairs
// at its weights) with a mismatch every seventh pair still holds one; on
// E. coli, words of 7 found 42 of einverted's 44 hits with a spacer up to
// 100, words of 6 all but one (bench/TANDEM.md).
constexpr int kWord = 6;
// The seed nearest the spacer lies at most this far out from an arm's inner
// end: the seeds of a pair are at most the spacer and twice this apart.
constexpr std::int32_t kReach = 40;
// Each side of the centre, the first window holds this much past the
// spacer's half; it doubles while an arm runs to its edge.
constexpr std::int32_t kFirstWindow = 128;
constexpr std::int64_t kChunkLetters = std::int64_t{1} << 20;

// The word of kWord letters at each position of [begin, end) of `letters`
// and its reverse complement's, -1 where a word holds another byte.
struct Words {
  std::vector<std::int32_t> code, reverse_complement;
};

Words words_of(std::string_view letters, std::int64_t begin, std::int64_t end) {
  Words words;
  const auto count = static_cast<std::size_t>(end - begin);
  words.code.assign(count, -1);
  words.reverse_complement.assign(count, -1);
  const std::uint32_t mask = (std::uint32_t{1} << (2 * kWord)) - 1;
  std::uint32_t code = 0, reverse = 0;
  int valid = 0;  // letters of the word so far that are A, C, G or T
  const auto size = static_cast<std::int64_t>(letters.size());
  for (std::int64_t p = begin; p < std::min(size, end + kWord - 1); ++p) {
    const int letter = nucleotide_code(static_cast<std::uint8_t>(letters[static_cast<std::size_t>(p)]));
    valid = letter < 0 ? 0 : valid + 1;
    const auto bits = static_cast<std::uint32_t>(std::max(letter, 0));
    code = ((code << 2) | bits) & mask;
    reverse = (reverse >> 2) | ((3 - bits) << (2 * (kWord - 1)));
    const std::int64_t start = p - kWord + 1;
    if (valid >= kWord && start >= begin && start < end) {
      words.code[static_cast<std::size_t>(start - begin)] = static_cast<std::int32_t>(code);
      words.reverse_complement[static_cast<std::size_t>(start - begin)] = static_cast<std::int32_t>(reverse);
    }
  }
  return words;
}

bool overlap(std::int64_t a_begin, std::int64_t a_end, std::int64_t b_begin, std::int64_t b_end) {
  return a_begin < b_end && b_begin < a_end;
}

// Finds the hairpins whose right seed starts in [begin, end) of one record.
class HairpinFinder {
 public:
  HairpinFinder(std::string_view letters, const GappedHairpinSettings& settings)
      : letters_(letters), settings_(settings), aligner_(settings.scoring) {}

  void find(std::int64_t begin, std::int64_t end, std::vector<GappedHairpin>& found) {
    const std::int64_t max_seed_gap = std::int64_t{settings_.max_spacer} + 2 * kReach;
    const std::int64_t from = std::max<std::int64_t>(0, begin - kWord - max_seed_gap);
    const Words words = words_of(letters_, from, end);
    // The left words seen so far: the last of each code and, in a ring as
    // long as the seeds' reach, the one before each.
    std::vector<std::int32_t> last(std::size_t{1} << (2 * kWord), -1);
    const std::int64_t ring = kWord + max_seed_gap + 1;
    std::vector<std::int32_t> before(static_cast<std::size_t>(ring), -1);
    // The centres tried (twice the centre, from 2 * from on).
    std::vector<bool> tried(static_cast<std::size_t>(2 * (end - from) + kWord + 2), false);
    const std::size_t first_found = found.size();
    for (std::int64_t right = from; right < end; ++right) {
      if (const std::int64_t entering = right - kWord; entering >= from) {
        const std::int32_t code = words.code[static_cast<std::size_t>(entering - from)];
        if (code >= 0) {
          before[static_cast<std::size_t>(entering % ring)] = last[static_cast<std::size_t>(code)];
          last[static_cast<std::size_t>(code)] = static_cast<std::int32_t>(entering);
        }
      }
      if (right < begin) continue;
      const std::int32_t wanted = words.reverse_complement[static_cast<std::size_t>(right - from)];
      if (wanted < 0) continue;
      const std::int64_t lowest = std::max(from, right - kWord - max_seed_gap);
      for (std::int64_t left = last[static_cast<std::size_t>(wanted)]; left >= lowest;
           left = before[static_cast<std::size_t>(left % ring)]) {
        if (right - left - kWord < settings_.min_spacer) continue;
        const std::int64_t centre2 = left + right + kWord;
        if (tried[static_cast<std::size_t>(centre2 - 2 * from)]) continue;
        tried[static_cast<std::size_t>(centre2 - 2 * from)] = true;
        if (inside_found(left, right, found, first_found)) continue;
        if (std::optional<GappedHairpin> hairpin = align_at(centre2 / 2)) found.push_back(*hairpin);
      }
    }
  }

 private:
  // Whether both seed words lie in the arms of a hairpin found from this
  // part's earlier seeds: they would align to it again.
  static bool inside_found(std::int64_t left, std::int64_t right, const std::vector<GappedHairpin>& found,
                           std::size_t first) {
    for (std::size_t k = found.size(); k > first; --k) {
      const GappedHairpin& hairpin = found[k - 1];
      if (hairpin.right_end < right) break;  // the latest found lie nearest: the rest hold no later seed either
      if (left >= hairpin.left_start && left + kWord <= hairpin.left_end && right >= hairpin.right_start &&
          right + kWord <= hairpin.right_end)
        return true;
    }
    return false;
  }

  // The best pair of arms either side of `middle`, if it scores and its
  // spacer and length are within the bounds.
  std::optional<GappedHairpin> align_at(std::int64_t middle) {
    const auto size = static_cast<std::int64_t>(letters_.size());
    // Windows of half the most length keep the hairpin within it; an arm
    // that runs on past them is cut there, as einverted's are.
    const std::int64_t most_half = settings_.max_length / 2;
    std::int64_t half = std::min<std::int64_t>(kFirstWindow + settings_.max_spacer / 2, most_half);
    for (;;) {
      const std::int64_t left_from = std::max<std::int64_t>(0, middle - half);
      const std::int64_t right_to = std::min(size, middle + half);
      const ArmAlignment arms =
          aligner_.align(letters_.substr(static_cast<std::size_t>(left_from), static_cast<std::size_t>(middle - left_from)),
                         letters_.substr(static_cast<std::size_t>(middle), static_cast<std::size_t>(right_to - middle)));
      const bool at_edge = (arms.left_begin == 0 && left_from > 0) || (middle + arms.right_end == right_to && right_to < size);
      if (arms.score > 0 && at_edge && half < most_half) {
        half = std::min(2 * half, most_half);
        continue;
      }
      if (arms.score < settings_.min_score) return std::nullopt;
      GappedHairpin hairpin{left_from + arms.left_begin, left_from + arms.left_end, middle + arms.right_begin,
                            middle + arms.right_end, arms.score, arms.matches, arms.mismatches, arms.gaps};
      if (hairpin.spacer() < settings_.min_spacer || hairpin.spacer() > settings_.max_spacer) return std::nullopt;
      return hairpin;
    }
  }

  std::string_view letters_;
  const GappedHairpinSettings& settings_;
  ArmAligner aligner_;
};

// The best-scoring hairpin of those whose left arms and right arms both
// overlap, the others left out; by the left arm's start.
std::vector<GappedHairpin> one_a_place(std::vector<GappedHairpin> hairpins) {
  std::sort(hairpins.begin(), hairpins.end(), [](const GappedHairpin& a, const GappedHairpin& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.left_start != b.left_start) return a.left_start < b.left_start;
    return a.right_end > b.right_end;
  });
  std::vector<GappedHairpin> kept;
  std::multimap<std::int64_t, std::size_t> by_start;  // the kept ones by their left arm's start
  std::int64_t longest = 0;                           // the longest kept left arm
  for (const GappedHairpin& hairpin : hairpins) {
    bool taken = false;
    for (auto it = by_start.lower_bound(hairpin.left_start - longest);
         !taken && it != by_start.end() && it->first < hairpin.left_end; ++it) {
      const GappedHairpin& other = kept[it->second];
      taken = overlap(hairpin.left_start, hairpin.left_end, other.left_start, other.left_end) &&
              overlap(hairpin.right_start, hairpin.right_end, other.right_start, other.right_end);
    }
    if (taken) continue;
    by_start.emplace(hairpin.left_start, kept.size());
    longest = std::max(longest, hairpin.left_end - hairpin.left_start);
    kept.push_back(hairpin);
  }
  std::sort(kept.begin(), kept.end(), [](const GappedHairpin& a, const GappedHairpin& b) {
    return a.left_start != b.left_start ? a.left_start < b.left_start : a.right_end < b.right_end;
  });
  return kept;
}

}  // namespace

Status GappedHairpinSettings::check() const {
  if (scoring.match < 1 || scoring.mismatch < 0 || scoring.gap < 0)
    return Status::bad_value("the match must gain at least 1, a mismatch and a gap letter cost 0 or more");
  if (min_score < 1) return Status::bad_value("the minimum score must be at least 1");
  if (min_spacer < 0 || max_spacer < min_spacer)
    return Status::bad_value("the spacer's bounds must be 0 or more, the least no more than the most");
  if (max_length < 2 || max_length > 100000)
    return Status::bad_value("the most length must be from 2 to 100000");
  return {};
}

std::vector<std::vector<GappedHairpin>> find_gapped_hairpins(const std::vector<std::string_view>& records,
                                                            const GappedHairpinSettings& settings, int workers) {
  const std::vector<RecordPart> parts = parts_of_records(records, kChunkLetters);
  std::vector<std::vector<GappedHairpin>> per_part(parts.size());
  run_parts(static_cast<std::int64_t>(parts.size()), workers, [&](std::int64_t k) {
    const RecordPart& part = parts[static_cast<std::size_t>(k)];
    HairpinFinder(records[part.record], settings).find(part.begin, part.end, per_part[static_cast<std::size_t>(k)]);
  });
  std::vector<std::vector<GappedHairpin>> hairpins(records.size());
  for (std::size_t k = 0; k < parts.size(); ++k)
    for (const GappedHairpin& hairpin : per_part[k]) hairpins[parts[k].record].push_back(hairpin);
  for (std::vector<GappedHairpin>& of_record : hairpins) of_record = one_a_place(std::move(of_record));
  return hairpins;
}

}  // namespace rovalta
