// Repeat families and coverage: hand-made pairs whose families are known,
// and seeded random pairs against a deliberately naive reading of the rules.
#include "results/repeat_families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace rovalta {
namespace {

using testing::contents;

// Three records of 3000 letters.
const std::vector<SequenceRecord> kRecords = {{"one", 0, 3000}, {"two", 3000, 6000}, {"three", 6000, 9000}};

// Integer division gives the record of a place in kRecords, whose records are all 3000 letters
// long: 2999 is in record 0, 3000 in record 1. It does not hold for records laid out in another
// way.
std::int32_t record_of(std::int32_t p) { return p / 3000; }

// The records come from the starts alone, so a caller has to keep start + length within one
// record. The 0 is the mismatch count, which the track test below expects back as mismatches=0.
RepeatPair pair(RepeatKind kind, std::int32_t first, std::int32_t second, std::int32_t length) {
  return {first, second, length, record_of(first), record_of(second), 0, kind};
}

// "1: 100-200+ 500-600- | 2: ..." with each family's kinds after its copies.
std::string text_of(const std::vector<RepeatFamily>& families) {
  // No families give an empty text, which is what the tandem array case expects.
  std::string text;
  for (const RepeatFamily& family : families) {
    if (!text.empty()) text += " | ";
    text += std::to_string(family.id) + ":";
    for (const FamilyCopy& copy : family.copies)
      text += " " + std::to_string(copy.start) + "-" + std::to_string(copy.end) + copy.strand;
    text += " " + repeat_kinds_text(family.kinds);
  }
  return text;
}

constexpr auto kDirect = RepeatKind::direct, kTurned = RepeatKind::reverse_complement, kMirror = RepeatKind::mirror;

TEST(FamiliesTest, TheRulesOnPairsWhoseFamiliesAreKnown) {
  // All cases run with a gap of 20. In the backwards case the pieces 100-200 and 215-315 are 15
  // apart, while their second copies 1200-1300 and 1080-1180 leave 1200 - 1180 = 20, just within
  // the limit, so they join. In the case of pieces too far apart, 300 - 200 = 100 parts them.
  const struct {
    const char* what;
    std::vector<RepeatPair> pairs;
    std::string families;
  } cases[] = {
      {"a clique of three copies is one family",
       {pair(kDirect, 100, 1100, 200), pair(kDirect, 100, 2100, 200), pair(kDirect, 1100, 2100, 200)},
       "1: 100-300+ 1100-1300+ 2100-2300+ direct"},
      {"the other strand, through a reverse complement",
       {pair(kTurned, 100, 1100, 200), pair(kDirect, 100, 2100, 200)},
       "1: 100-300+ 1100-1300- 2100-2300+ direct,reverse-complement"},
      {"pieces parted by a change go on one pair, forwards",
       {pair(kDirect, 100, 1100, 100), pair(kDirect, 210, 1212, 90)}, "1: 100-300+ 1100-1302+ direct"},
      {"and backwards, where the second piece lies before the first",
       {pair(kTurned, 100, 1200, 100), pair(kTurned, 215, 1080, 100)}, "1: 100-315+ 1080-1300- reverse-complement"},
      {"pieces too far apart are two pairs, of one family where their copies lie together",
       {pair(kDirect, 100, 1100, 100), pair(kDirect, 300, 1300, 100)},
       "1: 100-200+ 1100-1200+ direct | 2: 300-400+ 1300-1400+ direct"},
      {"a copy that a longer one covers for 80 % is that copy",
       {pair(kDirect, 100, 1100, 500), pair(kDirect, 150, 2150, 400)},
       "1: 100-600+ 1100-1600+ 2150-2550+ direct"},
      {"one it covers for less is another, of another family",
       {pair(kDirect, 100, 1100, 500), pair(kDirect, 450, 2450, 400)},
       "1: 100-600+ 1100-1600+ direct | 2: 450-850+ 2450-2850+ direct"},
      {"copies that overlap each other are a tandem array, of no family", {pair(kDirect, 100, 150, 200)}, ""},
      {"copies of one family beside each other but in two records stay two",
       {pair(kDirect, 2900, 6100, 100), pair(kDirect, 3000, 6300, 100), pair(kDirect, 6100, 6300, 100)},
       "1: 2900-3000+ 3000-3100+ 6100-6200+ 6300-6400+ direct"},
      {"a mirrored copy has no strand", {pair(kMirror, 100, 1100, 200)}, "1: 100-300. 1100-1300. mirror"},
      {"more copies come first",
       {pair(kDirect, 100, 500, 50), pair(kDirect, 1000, 1500, 50), pair(kDirect, 1000, 2000, 50)},
       "1: 1000-1050+ 1500-1550+ 2000-2050+ direct | 2: 100-150+ 500-550+ direct"},
  };
  for (const auto& c : cases) {
    const RepeatFamilies found = find_families(c.pairs, 20);
    EXPECT_EQ(text_of(found.families), c.families) << c.what;
    for (std::size_t p = 0; p < c.pairs.size(); ++p) {
      // Family ids count from 1 and 0 stands for no family, so the family with this id sits at
      // index id - 1.
      const std::int32_t id = found.family_of_pair[p];
      if (id == 0) continue;
      const std::vector<FamilyCopy>& copies = found.families[static_cast<std::size_t>(id - 1)].copies;
      // The copy that holds the pair's start need not begin there: the pair at 150 belongs to a
      // family whose copy is 100-600, the longer one that took its place.
      EXPECT_TRUE(std::any_of(copies.begin(), copies.end(),
                              [&](const FamilyCopy& copy) {
                                return copy.start <= c.pairs[p].first && c.pairs[p].first < copy.end;
                              }))
          << c.what << ": pair " << p << " is not of family " << id;
    }
  }
}

// The rules read as plainly as they are written, each pair against every
// chain and each copy against every copy kept.
RepeatFamilies naive_families(const std::vector<RepeatPair>& pairs, std::int32_t gap) {
  // A run of pieces joined into one longer pair: [a0, a1) is the first copy, [b0, b1) the second,
  // both in buffer positions with the end left out.
  struct Chain {
    std::int32_t a0, a1, b0, b1, a_record, b_record;
    RepeatKind kind;
  };
  // In these kinds the second copy runs backwards, so a piece further on in the first copy lies
  // further back in the second.
  const auto inverted = [](RepeatKind kind) { return kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement; };
  std::vector<std::size_t> order(pairs.size());
  std::iota(order.begin(), order.end(), 0);
  // Within one kind and pair of records the pieces come by rising first start, so a chain need
  // only ever be extended at the end of its first copy.
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const RepeatPair &p = pairs[x], &q = pairs[y];
    return std::tie(p.kind, p.first_record, p.second_record, p.first, p.second) <
           std::tie(q.kind, q.first_record, q.second_record, q.first, q.second);
  });
  std::vector<Chain> chains;
  std::vector<std::size_t> chain_of(pairs.size());
  for (const std::size_t i : order) {
    const RepeatPair& q = pairs[i];
    // The oldest chain that fits takes the pair. If none does, k ends at chains.size() and the
    // pair starts a chain of its own.
    std::size_t k = 0;
    for (; k < chains.size(); ++k) {
      const Chain& c = chains[k];
      if (c.kind != q.kind || c.a_record != q.first_record || c.b_record != q.second_record) continue;
      const std::int32_t gap_a = q.first - c.a1;
      // Distance on the second copy, measured on the side where the chain grows. For 1200-1300
      // followed by 1080-1180 in an inverted kind it is 1200 - 1180 = 20.
      const std::int32_t gap_b = inverted(q.kind) ? c.b0 - (q.second + q.length) : q.second - c.b1;
      // The piece must start after the chain's start and reach past its end, so a repeated pair
      // never extends its own chain. The absolute values let pieces overlap by up to gap letters
      // as well as lie that far apart.
      if (q.first > c.a0 && q.first + q.length > c.a1 && std::abs(gap_a) <= gap && std::abs(gap_b) <= gap) break;
    }
    if (k == chains.size()) {
      chains.push_back({q.first, q.first + q.length, q.second, q.second + q.length, q.first_record, q.second_record,
                        q.kind});
    } else {
      // The test above made sure that this end lies beyond a1. Nothing of the sort is known of the
      // second copy, where a piece shorter than the allowed overlap may lie inside the chain, so
      // min and max keep that span from shrinking.
      chains[k].a1 = q.first + q.length;
      if (inverted(q.kind)) chains[k].b0 = std::min(chains[k].b0, q.second);
      else chains[k].b1 = std::max(chains[k].b1, q.second + q.length);
    }
    // Indexed by the pair's place in the input, not in the sorted order, because family_of_pair
    // answers in input order.
    chain_of[i] = k;
  }
  // Judged on the whole chain, not on its pieces. Copies 100-300 and 150-350 overlap, since 100 <
  // 350 and 150 < 300; copies that merely touch do not.
  const auto in_no_family = [](const Chain& c) { return c.a_record == c.b_record && c.a0 < c.b1 && c.b0 < c.a1; };

  std::vector<std::pair<std::int32_t, std::int32_t>> copies;  // {start, end}
  for (const Chain& c : chains) {
    if (in_no_family(c)) continue;
    copies.push_back({c.a0, c.a1});
    copies.push_back({c.b0, c.b1});
  }
  // Equal spans from different chains become one copy. The sorting also makes index order the
  // order of position, which the merging of neighbours further down relies on.
  std::sort(copies.begin(), copies.end());
  copies.erase(std::unique(copies.begin(), copies.end()), copies.end());
  // Every span asked for was put into copies by the same chain, so the search always finds it.
  const auto index_of = [&](std::int32_t start, std::int32_t end) {
    return static_cast<std::size_t>(std::find(copies.begin(), copies.end(), std::pair{start, end}) - copies.begin());
  };
  const auto length = [&](std::size_t k) { return copies[k].second - copies[k].first; };
  std::vector<std::size_t> longest_first(copies.size());
  std::iota(longest_first.begin(), longest_first.end(), 0);
  // Longest first, so that any copy long enough to stand for a shorter one has been decided before
  // it. The stable sort leaves equal lengths in order of position.
  std::stable_sort(longest_first.begin(), longest_first.end(),
                   [&](std::size_t x, std::size_t y) { return length(x) > length(y); });
  std::vector<std::size_t> kept_as(copies.size());
  std::vector<std::size_t> kept;
  for (const std::size_t c : longest_first) {
    // A copy that stands for itself is a kept one.
    kept_as[c] = c;
    for (const std::size_t k : kept) {
      // Negative when the two do not meet, which then fails the 80 % test. The 64-bit type leaves
      // room for the multiplications by 5 and 4.
      const std::int64_t covered = std::min(copies[k].second, copies[c].second) - std::max(copies[k].first, copies[c].first);
      // Where several kept copies cover this one, the one that ends last wins, and at equal ends
      // the higher index, which is the later start.
      const bool better = kept_as[c] == c || std::pair{copies[k].second, k} > std::pair{copies[kept_as[c]].second, kept_as[c]};
      // The 80 % rule in whole numbers. For a copy of 400 letters the limit is 1600: 150-550 lies
      // fully in 100-600 and gives 2000, so it is replaced; 450-850 shares 150 letters and gives
      // 750, so it stays.
      if (5 * covered >= 4 * length(c) && better) kept_as[c] = k;
    }
    // Only kept copies can replace others, so kept_as leads to a kept copy in one step and need
    // not be followed further.
    if (kept_as[c] == c) kept.push_back(c);
  }

  // Sets by relabelling, with each member's strand against its set.
  std::vector<std::size_t> family(copies.size()), strand_set(copies.size());
  // flipped tells a copy's strand relative to the others of its strand_set and means nothing
  // across sets. oriented marks copies that some direct or reverse complement chain has touched;
  // the rest have no strand.
  std::vector<bool> flipped(copies.size(), false), oriented(copies.size(), false);
  std::iota(family.begin(), family.end(), 0);
  std::iota(strand_set.begin(), strand_set.end(), 0);
  std::vector<std::uint8_t> kinds(copies.size(), 0);
  // SIZE_MAX marks the chains of no family, whose pairs get id 0 in the end.
  std::vector<std::size_t> kept_of_chain(chains.size(), SIZE_MAX);
  for (std::size_t i = 0; i < chains.size(); ++i) {
    const Chain& c = chains[i];
    if (in_no_family(c)) continue;
    const std::size_t a = kept_as[index_of(c.a0, c.a1)], b = kept_as[index_of(c.b0, c.b1)];
    kept_of_chain[i] = a;
    // Taken before the loop, which overwrites family[b] itself on the way.
    const std::size_t joined = family[b];
    for (std::size_t& f : family)
      if (f == joined) f = family[a];
    // The other kinds join families but say nothing about strands.
    if (c.kind != RepeatKind::direct && c.kind != RepeatKind::reverse_complement) continue;
    oriented[a] = oriented[b] = true;
    // Copies already in one set have their relation settled, so the chain that came first decides
    // if a later one disagrees.
    if (strand_set[a] == strand_set[b]) continue;
    const std::size_t old = strand_set[b];
    // Whether b's whole set must turn to agree with a. With neither flipped, a reverse complement
    // gives true and b's set turns; with a flipped and b not, a direct chain gives true as well,
    // and b ends up flipped like a.
    const bool turn = flipped[a] ^ flipped[b] ^ (c.kind == RepeatKind::reverse_complement);
    for (std::size_t k = 0; k < copies.size(); ++k) {
      if (strand_set[k] != old) continue;
      strand_set[k] = strand_set[a];
      flipped[k] = flipped[k] ^ turn;
    }
  }
  // Gathered after all joining, since a kind noted under a label that is later replaced would be
  // lost. Each kind sets the bit of its enum value.
  for (std::size_t i = 0; i < chains.size(); ++i)
    if (kept_of_chain[i] != SIZE_MAX) kinds[family[kept_of_chain[i]]] |= 1u << static_cast<int>(chains[i].kind);

  RepeatFamilies found;
  std::vector<std::size_t> roots;
  for (const std::size_t k : kept) roots.push_back(family[k]);
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  std::vector<std::size_t> root_of_family;
  for (const std::size_t root : roots) {
    RepeatFamily f;
    f.kinds = kinds[root];
    std::vector<std::size_t> first_oriented;
    // Copies come by rising start, so a neighbour to merge with can only be the last one added.
    for (std::size_t k = 0; k < copies.size(); ++k) {
      if (kept_as[k] != k || family[k] != root) continue;
      const std::int32_t record = record_of(copies[k].first);
      // Needs the same record besides the distance: 2900-3000 and 3000-3100 touch, but a record
      // boundary parts them and they stay two.
      if (!f.copies.empty() && f.copies.back().record == record && copies[k].first <= f.copies.back().end + gap) {
        // The later copy may end inside the earlier one, hence the maximum.
        f.copies.back().end = std::max(f.copies.back().end, copies[k].second);
        // A merged copy takes its strand from the first of its members that has one.
        if (first_oriented.back() == SIZE_MAX && oriented[k]) first_oriented.back() = k;
      } else {
        f.copies.push_back({copies[k].first, copies[k].second, record, '.'});
        first_oriented.push_back(oriented[k] ? k : SIZE_MAX);
      }
    }
    // Merging can leave a single copy: a direct pair of 100-200 and 210-310 with gap 20 becomes
    // 100-310. That is no repeat family, and its pairs keep id 0.
    if (f.copies.size() < 2) continue;
    for (std::size_t k = 0; k < f.copies.size(); ++k) {
      if (first_oriented[k] == SIZE_MAX) continue;
      std::size_t anchor = 0;
      // The first copy of the same strand set is the anchor and reads '+'; the others are compared
      // with it. The search ends at k at the latest, since k itself meets the condition.
      while (first_oriented[anchor] == SIZE_MAX || strand_set[first_oriented[anchor]] != strand_set[first_oriented[k]])
        ++anchor;
      f.copies[k].strand = flipped[first_oriented[k]] == flipped[first_oriented[anchor]] ? '+' : '-';
    }
    std::vector<std::int32_t> lengths;
    for (const FamilyCopy& copy : f.copies) lengths.push_back(copy.end - copy.start);
    std::sort(lengths.begin(), lengths.end());
    // The lower middle for an even count: of two lengths the shorter, of four the second.
    f.median_length = lengths[(lengths.size() - 1) / 2];
    found.families.push_back(f);
    root_of_family.push_back(root);
  }
  std::vector<std::size_t> by_size(found.families.size());
  std::iota(by_size.begin(), by_size.end(), 0);
  // The count is negated so that one ascending comparison puts more copies first and, at equal
  // counts, the earlier first copy. The cast comes before the minus because size() is unsigned.
  std::stable_sort(by_size.begin(), by_size.end(), [&](std::size_t x, std::size_t y) {
    const RepeatFamily &a = found.families[x], &b = found.families[y];
    return std::pair{-static_cast<std::int64_t>(a.copies.size()), a.copies[0].start} <
           std::pair{-static_cast<std::int64_t>(b.copies.size()), b.copies[0].start};
  });
  RepeatFamilies sorted;
  sorted.family_of_pair.assign(pairs.size(), 0);
  for (const std::size_t f : by_size) {
    sorted.families.push_back(found.families[f]);
    // Read after the push, so the first family gets id 1.
    sorted.families.back().id = static_cast<std::int32_t>(sorted.families.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      // From the pair to its chain, to the kept copy of the chain's first side, to the family
      // label. The second side carries the same label once joined, so one side is enough.
      const std::size_t a = kept_of_chain[chain_of[p]];
      if (a != SIZE_MAX && family[a] == root_of_family[f]) sorted.family_of_pair[p] = sorted.families.back().id;
    }
  }
  return sorted;
}

// Elements of 40 to 400 letters with 2 to 5 copies each in the three
// records, joined by pairs of every kind that may come in pieces and with
// ends a few letters off, and some pairs of nothing in particular.
std::vector<RepeatPair> random_pairs(std::uint32_t seed) {
  // The engine's numbers are fixed by the C++ standard but the distribution's are not, so a seed
  // that fails with one standard library may make other pairs with another.
  std::mt19937 random(seed);
  const auto uniform = [&random](std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
  };
  std::vector<RepeatPair> pairs;
  for (int element = 0; element < 8; ++element) {
    const std::int32_t length = uniform(40, 400);
    std::vector<std::int32_t> starts;
    // The last start is 2999 - length, so a copy never crosses into the next record.
    for (int copy = uniform(2, 5); copy > 0; --copy) starts.push_back(uniform(0, 2) * 3000 + uniform(0, 2999 - length));
    for (std::size_t x = 0; x < starts.size(); ++x) {
      for (std::size_t y = x + 1; y < starts.size(); ++y) {
        // About a quarter of the pairs are left out, so copies of one element may be joined only
        // by way of others.
        if (uniform(0, 3) == 0) continue;
        const auto kind = static_cast<RepeatKind>(uniform(0, kRepeatKinds - 1));
        const bool inverted = kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement;
        // Up to three pieces, parted by up to 30 letters, each cut a little at either end.
        for (std::int32_t at = 0; at < length;) {
          // A piece has at least 20 letters, except for what is left at the element's end.
          const std::int32_t piece = std::min(length - at, uniform(20, length));
          const std::int32_t cut_front = uniform(0, 3), cut_back = uniform(0, 3);
          const std::int32_t size = piece - cut_front - cut_back;
          // A short rest may be cut away whole: 4 letters less 2 and 3 leave -1.
          if (size > 0) {
            const std::int32_t offset = at + cut_front;
            // In an inverted kind the piece is counted from the far end of the second copy. With
            // 100 letters at 1000, offset 10 and size 30 it starts at 1000 + 100 - 10 - 30 = 1060.
            const std::int32_t second = inverted ? starts[y] + length - offset - size : starts[y] + offset;
            pairs.push_back(pair(kind, starts[x] + offset, second, size));
          }
          // With the cuts at both ends, neighbouring pieces lie 0 to 36 letters apart, so a gap of
          // 20 joins some and leaves others.
          at += piece + uniform(0, 30);
        }
      }
    }
  }
  for (int noise = uniform(0, 6); noise > 0; --noise) {
    const std::int32_t length = uniform(10, 300);
    // Dividing by 3000 and multiplying again rounds a place down to the start of its record. The
    // two copies are drawn independently, so they may overlap and form no family.
    pairs.push_back(pair(static_cast<RepeatKind>(uniform(0, 3)), uniform(0, 8999 - length) / 3000 * 3000 + uniform(0, 2999 - length),
                         uniform(0, 2) * 3000 + uniform(0, 2999 - length), length));
  }
  return pairs;
}

TEST(FamiliesTest, AgreesWithANaiveReadingOfTheRulesOnRandomPairs) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    const std::vector<RepeatPair> pairs = random_pairs(seed);
    // With gap 0 pieces join only where they touch exactly on both copies.
    for (const std::int32_t gap : {0, 20}) {
      const RepeatFamilies found = find_families(pairs, gap), naive = naive_families(pairs, gap);
      ASSERT_EQ(text_of(found.families), text_of(naive.families)) << "seed " << seed << ", gap " << gap;
      ASSERT_EQ(found.family_of_pair, naive.family_of_pair) << "seed " << seed << ", gap " << gap;
      // Compared apart because text_of leaves the median out. The texts are equal by now, so both
      // lists have the same length and f is valid in each.
      for (std::size_t f = 0; f < found.families.size(); ++f)
        ASSERT_EQ(found.families[f].median_length, naive.families[f].median_length) << "seed " << seed;
    }
  }
}

TEST(CoverageTest, CountsEachLetterOnceAndEachPairWhereItsCopiesLie) {
  RepeatCoverage coverage(kRecords, 9000);
  std::vector<bool> covered(9000, false);
  std::mt19937 random(5);
  std::vector<RepeatPair> pairs;
  for (int k = 0; k < 200; ++k) {
    const std::int32_t length = std::uniform_int_distribution<std::int32_t>(1, 130)(random);
    const auto place = [&] {
      // The upper bound is included, so a copy may end exactly at the end of its record.
      return std::uniform_int_distribution<std::int32_t>(0, 2)(random) * 3000 +
             std::uniform_int_distribution<std::int32_t>(0, 3000 - length)(random);
    };
    pairs.push_back(pair(static_cast<RepeatKind>(k % kRepeatKinds), place(), place(), length));
    coverage.add(pairs.back());
    // A flag for each letter, so letters under several copies count once, as the coverage must
    // count them.
    for (std::int32_t p = 0; p < length; ++p) covered[pairs.back().first + p] = covered[pairs.back().second + p] = true;
  }
  const std::vector<RepeatCoverage::Row> rows = coverage.rows();
  // One row for each record and a last one for the total; the checks below index them, so a wrong
  // number stops the test here.
  ASSERT_EQ(rows.size(), 4u);
  std::int64_t total_covered = 0;
  for (std::size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(rows[r].name, kRecords[r].name);
    EXPECT_EQ(rows[r].letters, 3000);
    const std::int64_t expected = std::count(covered.begin() + kRecords[r].begin, covered.begin() + kRecords[r].end, true);
    EXPECT_EQ(rows[r].covered, expected) << kRecords[r].name;
    total_covered += expected;
    std::int64_t touching = 0, longest = 0;
    for (const RepeatPair& p : pairs) {
      // A pair with both copies in this record counts once here, and one across two records counts
      // in both. The records' pair counts therefore need not add up to the total's.
      if (p.first_record != static_cast<std::int32_t>(r) && p.second_record != static_cast<std::int32_t>(r)) continue;
      ++touching;
      longest = std::max<std::int64_t>(longest, p.length);
    }
    EXPECT_EQ(rows[r].pairs[0] + rows[r].pairs[1] + rows[r].pairs[2] + rows[r].pairs[3], touching);
    EXPECT_EQ(rows[r].longest, longest);
  }
  EXPECT_EQ(rows[3].name, "total");
  EXPECT_EQ(rows[3].letters, 9000);
  EXPECT_EQ(rows[3].covered, total_covered);
  // The kinds are dealt out in turn over 200 pairs, which gives kind 0 fifty of them, each counted
  // once in the total.
  EXPECT_EQ(rows[3].pairs[0], 50);
}

TEST(FamiliesFilesTest, WriteRecordCoordinatesAndTheTrackOneBasedByPosition) {
  testing::TempFolder folder("families-files");
  // The third pair's copies overlap, so it has no family: it is missing from the families file and
  // stands in the track without a family attribute.
  const std::vector<RepeatPair> pairs = {pair(kDirect, 100, 3100, 200), pair(kTurned, 100, 6500, 200),
                                         pair(kDirect, 3000, 3001, 50)};
  const RepeatFamilies found = find_families(pairs, 20);
  // Places in this file count from 0 within the record, with the end left out: buffer position
  // 6500 is 500 in "three".
  ASSERT_TRUE(write_families_file(folder.path("f.tsv"), found, kRecords).ok());
  EXPECT_EQ(contents(folder.path("f.tsv")),
            "#family\trecord\tstart\tend\tstrand\tlength\tcopies\tmedian_length\tkinds\n"
            "1\tone\t100\t300\t+\t200\t3\t200\tdirect,reverse-complement\n"
            "1\ttwo\t100\t300\t+\t200\t3\t200\tdirect,reverse-complement\n"
            "1\tthree\t500\t700\t-\t200\t3\t200\tdirect,reverse-complement\n");
  // The same copies count from 1 here with the end included, so 100-300 becomes 101 to 300.
  // Features go by position, while the pair numbers keep the input order, which is why pair3
  // stands before pair1 in "two".
  ASSERT_TRUE(write_repeat_track(folder.path("t.gff3"), pairs, found.family_of_pair, kRecords).ok());
  EXPECT_EQ(contents(folder.path("t.gff3")),
            "##gff-version 3\n"
            "##sequence-region one 1 3000\n##sequence-region two 1 3000\n##sequence-region three 1 3000\n"
            "one\trovalta\trepeat_region\t101\t300\t.\t+\t.\tID=pair1.1;Name=pair1;kind=direct;mismatches=0;family=1\n"
            "one\trovalta\trepeat_region\t101\t300\t.\t+\t.\tID=pair2.1;Name=pair2;kind=reverse-complement;"
            "mismatches=0;family=1\n"
            "two\trovalta\trepeat_region\t1\t50\t.\t+\t.\tID=pair3.1;Name=pair3;kind=direct;mismatches=0\n"
            "two\trovalta\trepeat_region\t2\t51\t.\t+\t.\tID=pair3.2;Name=pair3;kind=direct;mismatches=0\n"
            "two\trovalta\trepeat_region\t101\t300\t.\t+\t.\tID=pair1.2;Name=pair1;kind=direct;mismatches=0;family=1\n"
            "three\trovalta\trepeat_region\t501\t700\t.\t-\t.\tID=pair2.2;Name=pair2;kind=reverse-complement;"
            "mismatches=0;family=1\n");
}

// The track's sequence ids are the records' names, each byte outside the
// characters GFF3 keeps as %XX; names that no track can hold, empty or
// shared, are refused with the first record at fault and the others of its
// name, and nothing is written.
TEST(FamiliesFilesTest, TheTrackEscapesNamesAndRefusesNamesNoTrackHolds) {
  testing::TempFolder folder("track-names");
  const std::string track = folder.path("t.gff3");
  const std::vector<RepeatPair> pairs = {pair(kDirect, 100, 3100, 200), pair(kTurned, 100, 6500, 200)};
  const RepeatFamilies found = find_families(pairs, 20);
  const std::vector<SequenceRecord> awkward = {
      {"a;b=c%d&e,f", 0, 3000}, {">x\x01\x7f\xc3\xa9 y\tz{}", 3000, 6000}, {"r|s.t:u^v*w$x@y!z+_?-09AZ", 6000, 9000}};
  ASSERT_TRUE(write_repeat_track(track, pairs, found.family_of_pair, awkward).ok());
  std::string seqids;  // of the sequence regions, then of the features
  std::istringstream lines(contents(track));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("##gff-version")) continue;
    // Cuts each line after its sequence id, at " 1 " in a region line and at the first tab in a
    // feature. An escaped name holds neither a raw space nor a raw tab, so the cut cannot fall
    // inside one.
    seqids += line.substr(0, line.find(line.starts_with("##") ? " 1 " : "\t")) + '\n';
  }
  EXPECT_EQ(seqids,
            "##sequence-region a%3Bb%3Dc%25d%26e%2Cf\n"
            "##sequence-region %3Ex%01%7F%C3%A9%20y%09z%7B%7D\n"
            "##sequence-region r|s.t:u^v*w$x@y!z+_?-09AZ\n"
            "a%3Bb%3Dc%25d%26e%2Cf\na%3Bb%3Dc%25d%26e%2Cf\n%3Ex%01%7F%C3%A9%20y%09z%7B%7D\n"
            "r|s.t:u^v*w$x@y!z+_?-09AZ\n");

  const std::string why =
      "a track finds the record of each feature by its name, so each record needs a name of its own";
  // Record numbers count from 1. At most three records of a name are listed: "x" has five, so 1, 3
  // and 4 are named, 6 and 8 become "2 more", and the positions end in "...". The other faulty
  // names, here "y" and the empty one, are only counted.
  const struct {
    std::vector<SequenceRecord> records;
    std::string message;
  } refused[] = {
      {{{"one", 0, 10}, {"", 10, 20}, {"two", 20, 30}}, "record 2 has no name (buffer positions 10-20): " + why},
      {{{"", 0, 10}, {"", 10, 10}}, "records 1 and 2 have no name (buffer positions 0-10 and 10-10): " + why},
      // The first record at fault names the name, though "a" comes first by name.
      {{{"b", 0, 10}, {"a", 10, 20}, {"a", 20, 30}, {"b", 30, 40}},
       "records 1 and 4 are named \"b\" (buffer positions 0-10 and 30-40): " + why +
           "; 1 more name is shared or empty"},
      {{{"x", 0, 1}, {"y", 1, 2}, {"x", 2, 3}, {"x", 3, 4}, {"", 4, 5}, {"x", 5, 6}, {"y", 6, 7}, {"x", 7, 8}},
       "records 1, 3, 4 and 2 more are named \"x\" (buffer positions 0-1, 2-3, 3-4 and ...): " + why +
           "; 2 more names are shared or empty"},
  };
  for (const auto& test : refused) {
    // An earlier track is put in place for each case, so that a refusal can be seen to leave it as
    // it was.
    folder.file("t.gff3", "PREV");
    // No pairs are passed, so the refusal rests on the records' names alone.
    const Status written = write_repeat_track(track, {}, {}, test.records);
    EXPECT_EQ(written.code(), Status::Code::bad_value) << test.message;
    EXPECT_EQ(written.message(), test.message);
    // The check on its own gives the same message as the write, so a caller can ask before there
    // is anything to write.
    EXPECT_EQ(check_track_names(test.records).message(), test.message);
    EXPECT_EQ(contents(track), "PREV");
    // The old track is the sole entry, so no half-written file was left beside it.
    EXPECT_EQ(folder.entries(), 1u);
  }
}

}  // namespace
}  // namespace rovalta
