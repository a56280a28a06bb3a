// A search with bounds on the gap between its copies against the
// letter-by-letter rule's hits, each tested for its gap one by one: the
// bands of starts must find every hit within the bounds, on the index and
// on the scan, in the rule's order, and nothing else.
#include "seeded/gap_bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "seeded/seeded_search.h"
#include "support/kernel_reference.h"
#include "support/kernel_testing.h"
#include "support/test_support.h"

namespace rovalta {
namespace {

// The least and most gap of one draw; either may be open.
struct Bounds {
  std::optional<std::int32_t> least, most;
};

// The rule's hits whose gap, counted from the record fields, lies in the
// bounds; for a backward reading only those whose second copy ends after
// the first begins, and arms that overlap cut at their centre.
reference::Hits within(const reference::Hits& all, const SelfComparison& options, const Bounds& gap) {
  reference::Hits kept;
  for (const auto& hit : all.hits) {
    std::int64_t between = std::int64_t{hit.f2} - options.search_index - hit.f3;
    if (options.inverted && between < 0) between = (std::int64_t{hit.f4} - options.search_index) % 2;
    if (gap.least && between < *gap.least) continue;
    if (gap.most && between > *gap.most) continue;
    if (options.inverted && hit.f4 <= options.search_index) continue;
    kept.hits.push_back(hit);
  }
  return kept;
}

// Runs of a unit, plain or turned, so that copies near each other and long
// overlapping copies, the bands' hard cases, are common.
std::string with_arrays(testing::SequenceMaker& maker, std::string text) {
  const int n = static_cast<int>(text.size());
  for (int k = maker.below(4); k > 0 && n > 8; --k) {
    const int unit = 1 + maker.below(std::min(n / 4, 60));
    const int from = maker.below(n - unit + 1);
    const std::string letters = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(unit));
    const bool turned = maker.chance(0.3);
    for (int at = from + unit + maker.below(8), i = 0; at < n && i < unit * (2 + maker.below(12)); ++at, ++i) {
      const auto letter = static_cast<std::uint8_t>(letters[static_cast<std::size_t>(turned ? unit - 1 - i % unit : i % unit)]);
      text[static_cast<std::size_t>(at)] = static_cast<char>(turned ? reference::complement(letter) : letter);
    }
  }
  return text;
}

Bounds draw_bounds(testing::SequenceMaker& maker) {
  Bounds gap;
  if (maker.chance(0.7)) gap.most = maker.below(260) - 30;
  if (maker.chance(0.5)) gap.least = maker.below(gap.most ? *gap.most + 60 : 100) - 60;
  if (gap.least && gap.most && *gap.least > *gap.most) std::swap(*gap.least, *gap.most);
  return gap;
}

TEST(GapBandsTest, BoundedSearchesFindTheRulesHitsWithinTheBounds) {
  constexpr std::uint64_t kFirstSeed = 77'000;
  constexpr int kTrials = 700;
  std::size_t calls = 0, kept = 0, left_out = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    // Longer than most trials: the farthest bands start hundreds of letters on.
    const int n = maker.chance(0.5) ? 200 + maker.below(1200) : maker.buffer_length();
    auto store = testing::make_store(with_arrays(maker, maker.sequence(n)));
    const SequenceView sequence = maker.vary_real_len(store->sequence());
    const std::atomic<bool> never{false};
    const SuffixIndex index = *SuffixIndex::build(sequence, 2, never);
    for (int k = 0; k < 6; ++k) {
      const std::int32_t length = maker.min_length(), err_count = maker.budget();
      const std::int32_t search_index = maker.below(n + 1);
      const Bounds gap = draw_bounds(maker);
      for (int combination = 0; combination < 8; ++combination) {
        const auto [options, all] = testing::self_call(sequence, combination, length, search_index, err_count);
        const reference::Hits expected = within(all, options, gap);
        reference::Hits indexed, scanned;
        find_self_hits_within(sequence, &index, options, gap.least, gap.most, indexed);
        find_self_hits_within(sequence, nullptr, options, gap.least, gap.most, scanned);
        const auto bound = [](const std::optional<std::int32_t>& b) { return b ? std::to_string(*b) : "none"; };
        ASSERT_EQ(indexed.hits, expected.hits)
            << "index: seed " << seed << ", min_length " << length << ", err_count " << err_count
            << ", search_index " << search_index << ", combination " << combination << ", least "
            << bound(gap.least) << ", most " << bound(gap.most);
        ASSERT_EQ(scanned.hits, expected.hits) << "scan: seed " << seed << ", combination " << combination;
        ++calls;
        kept += expected.hits.size();
        left_out += all.hits.size() - expected.hits.size();
      }
    }
  }
  // The draws reach both sides of the bounds often.
  EXPECT_GT(calls, 30'000u);
  EXPECT_GT(kept, 20'000u);
  EXPECT_GT(left_out, 20'000u);
}

}  // namespace
}  // namespace rovalta
