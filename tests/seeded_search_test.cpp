// The index's candidates against the letter-by-letter rule: whenever the
// seeded path takes a call, its hits must be the rule's, in the rule's order.
#include "search/seeded_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>

#include "kernel_reference.h"
#include "kernel_testing.h"

namespace rovalta {
namespace {

using testing::make_store;

SuffixIndex index_of(const Store& store) {
  const std::atomic<bool> never{false};
  return SuffixIndex::build(store.sequence(), 2, never);
}

// Minimum lengths from 1 to well past the shortest seed, and budgets -1 to
// 3, so that calls fall on both sides of the point where seeds stop being
// selective.
struct SeedDraws {
  explicit SeedDraws(testing::SequenceMaker& maker) : maker(maker) {}
  std::int32_t min_length() { return 1 + maker.below(maker.chance(0.5) ? 70 : 24); }
  std::int32_t budget() { return maker.below(5) - 1; }
  testing::SequenceMaker& maker;
};

TEST(SeededSearchTest, SelfCandidatesGiveTheHitsOfTheRule) {
  constexpr std::uint64_t kFirstSeed = 31'000;
  constexpr int kTrials = 1200;
  std::size_t seeded_calls = 0, seeded_hits = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    SeedDraws draws(maker);
    const int n = maker.buffer_length();
    auto store = make_store(maker.sequence(n));
    maker.vary_real_len(*store);
    const SequenceView sequence = store->sequence();
    const SuffixIndex index = index_of(*store);
    for (int k = 0; k < 6; ++k) {
      const std::int32_t length = draws.min_length();
      const std::int32_t err_count = draws.budget();
      const std::int32_t sdvig = maker.below(n + 1);
      for (int combination = 0; combination < 8; ++combination) {
        const bool budget = (combination & 2) != 0;
        const SelfComparison options{.array_length = length,
                                     .sdvig = sdvig,
                                     .budget = budget ? err_count : 0,
                                     .inverted = (combination & 1) != 0,
                                     .complement = (combination & 4) != 0};
        reference::Hits expected, seeded, found;
        reference::self_kernel(sequence, length, sdvig, options.inverted, budget, err_count, options.complement,
                               expected);
        const bool took = seeded_self_hits(sequence, index, options, seeded);
        find_self_hits(sequence, &index, options, found);
        std::ostringstream context;
        context << "seed " << seed << ", c " << store->c << ", real_len " << store->real_len << ", array_length "
                << length << ", err_count " << err_count << ", sdvig " << sdvig << ", inverted " << options.inverted
                << ", budget " << budget << ", complement " << options.complement;
        ASSERT_EQ(found.hits, expected.hits) << context.str();
        if (took) {
          ASSERT_EQ(seeded.hits, expected.hits) << "seeded, " << context.str();
          ++seeded_calls;
          seeded_hits += expected.hits.size();
        } else {
          ASSERT_TRUE(seeded.hits.empty()) << context.str();
        }
      }
    }
  }
  // Most calls with a selective seed go through the index.
  EXPECT_GT(seeded_calls, 20'000u);
  EXPECT_GT(seeded_hits, 1'500u);
}

TEST(SeededSearchTest, PatternCandidatesGiveTheHitsOfTheRule) {
  constexpr std::uint64_t kFirstSeed = 52'000;
  constexpr int kTrials = 1200;
  std::size_t seeded_calls = 0, seeded_hits = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    SeedDraws draws(maker);
    const int n = maker.buffer_length();
    const std::string buffer = maker.sequence(n);
    const std::string pattern = maker.pattern_from(buffer);
    auto store = make_store(buffer, pattern);
    maker.vary_real_len(*store);
    const SequenceView sequence = store->sequence();
    const QueryView query = store->query();
    const SuffixIndex index = index_of(*store);
    for (int k = 0; k < 6; ++k) {
      const std::int32_t length = draws.min_length();
      const std::int32_t err_count = draws.budget();
      const std::int32_t sdvig = maker.below(static_cast<int>(pattern.size()) + 1);
      for (int combination = 0; combination < 4; ++combination) {
        const bool err_true = (combination & 2) != 0;
        const PatternComparison options{.array_length = length,
                                        .sdvig = sdvig,
                                        .budget = err_true ? err_count : 0,
                                        .backward = (combination & 1) != 0};
        reference::Hits expected, seeded, found;
        reference::pattern_kernel(sequence, query, length, sdvig, options.backward, err_true, err_count, expected);
        const bool took = seeded_pattern_hits(sequence, query, index, options, seeded);
        find_pattern_hits(sequence, query, &index, options, found);
        std::ostringstream context;
        context << "seed " << seed << ", c " << store->c << ", real_len " << store->real_len << ", pattern length "
                << pattern.size() << ", array_length " << length << ", err_count " << err_count << ", sdvig "
                << sdvig << ", backward " << options.backward << ", err_true " << err_true;
        ASSERT_EQ(found.hits, expected.hits) << context.str();
        if (took) {
          ASSERT_EQ(seeded.hits, expected.hits) << "seeded, " << context.str();
          ++seeded_calls;
          seeded_hits += expected.hits.size();
        } else {
          ASSERT_TRUE(seeded.hits.empty()) << context.str();
        }
      }
    }
  }
  EXPECT_GT(seeded_calls, 6'000u);
  EXPECT_GT(seeded_hits, 2'500u);
}

// Suffix intervals on a buffer whose suffixes share long prefixes and end
// in the middle of the searched strings.
TEST(SuffixIndexTest, IntervalsHoldExactlyThePositionsThatBeginWithTheString) {
  const std::string data = "ACACACACACACACACACAGTACGTNNNNacgtACACACACACACACACAC";
  auto store = make_store(data);
  const SuffixIndex index = index_of(*store);
  for (std::int32_t length = 1; length <= 22; ++length) {
    for (std::int32_t position = 0; position + length <= static_cast<std::int32_t>(data.size()); ++position) {
      const std::string text = data.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
      std::set<std::int32_t> expected;
      for (std::size_t at = data.find(text); at != std::string::npos; at = data.find(text, at + 1))
        expected.insert(static_cast<std::int32_t>(at));
      for (const SuffixIndex::Interval interval :
           {index.interval_at(position, length),
            index.interval_of(reinterpret_cast<const std::uint8_t*>(text.data()), length)}) {
        std::set<std::int32_t> got;
        for (std::int32_t e = interval.lo; e < interval.hi; ++e) got.insert(index.suffix(e));
        ASSERT_EQ(got, expected) << "'" << text << "' at " << position;
      }
    }
  }
  EXPECT_EQ(index.interval_of(reinterpret_cast<const std::uint8_t*>("GGGGGGGGGGGG"), 12).size(), 0);
}

}  // namespace
}  // namespace rovalta
