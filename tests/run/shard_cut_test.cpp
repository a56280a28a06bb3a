// The cut of a sharded run's loop: parts that tile it, each with its share
// of the work as counted here pair by pair, on a genome whose repetitive
// stretch holds most of it.
#include "run/shard_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace rovalta {
namespace {

constexpr std::int32_t kSeed = 10;

class ShardCutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    letters_ = testing::random_letters(20'000, 51);
    std::string dense;
    for (int copy = 0; copy < 60; ++copy) dense += letters_.substr(3'000, 40);
    letters_.insert(8'000, dense);
    letters_.insert(15'000, std::string(500, 'N'));
    padded_.assign(letters_.begin(), letters_.end());
    padded_.resize(letters_.size() + 8, 0);
    const auto n = static_cast<std::int32_t>(letters_.size());
    const std::atomic<bool> never{false};
    index_ = *SuffixIndex::build({.data = padded_.data(), .c = n, .real_len = n}, 2, never);
    // Each position's partners after and before it, from every seed's places.
    std::map<std::string, std::vector<std::int32_t>> places;
    for (std::int32_t p = 0; p + kSeed <= n; ++p) {
      const std::string seed = letters_.substr(static_cast<std::size_t>(p), kSeed);
      if (seed.find('N') == std::string::npos) places[seed].push_back(p);
    }
    cost_.assign(letters_.size(), kIterationCost);
    for (const auto& [seed, at] : places) {
      for (std::size_t k = 0; k < at.size(); ++k)
        cost_[static_cast<std::size_t>(at[k])] += kLaterPartnerCost * static_cast<std::int64_t>(at.size() - 1 - k) +
                                                  kEarlierPartnerCost * static_cast<std::int64_t>(k);
    }
  }

  std::int64_t work(const SeededLoop& loop, std::int64_t first, std::int64_t last) const {
    std::int64_t sum = 0;
    for (std::int64_t i = first; i <= last; ++i) {
      const std::int64_t p = i * loop.step + loop.offset;
      sum += p >= 0 && p < std::ssize(cost_) ? cost_[static_cast<std::size_t>(p)] : kIterationCost;
    }
    return sum;
  }

  std::string letters_;
  std::vector<std::uint8_t> padded_;
  SuffixIndex index_;
  std::vector<std::int64_t> cost_;  // an iteration's at each search index
};

TEST_F(ShardCutTest, PartsTileTheLoopWithEqualShares) {
  const std::int64_t last_start = std::ssize(letters_) - 20;
  const SeededLoop loops[] = {
      {.low = 0, .high = last_start, .step = 1, .offset = 0, .seed = kSeed},
      {.low = 0, .high = (last_start - 7) / 3, .step = 3, .offset = 7, .seed = kSeed},
      {.low = -last_start / 2, .high = 0, .step = -2, .offset = 0, .seed = kSeed},
  };
  for (const SeededLoop& loop : loops) {
    const std::int64_t total = work(loop, loop.low, loop.high);
    for (const int count : {2, 3, 5, 8}) {
      // The cut spreads a stretch's work evenly over its iterations, so a
      // part may be off a little.
      const std::int64_t share = total / count, slack = share / 50;
      std::int64_t next = loop.low, worst_equal = 0;
      for (int part = 0; part < count; ++part) {
        const auto [first, last] = balanced_part(index_, loop, part, count, 1);
        ASSERT_EQ(first, next) << loop.step << " " << count << " " << part;
        EXPECT_EQ(balanced_part(index_, loop, part, count, 5), std::pair(first, last));
        EXPECT_NEAR(work(loop, first, last), share, slack) << loop.step << " " << count << " " << part;
        next = last + 1;
        const std::int64_t n = loop.high - loop.low + 1;
        worst_equal =
            std::max(worst_equal, work(loop, loop.low + n * part / count, loop.low + n * (part + 1) / count - 1));
      }
      EXPECT_EQ(next, loop.high + 1);
      // Parts of equal iterations would not be: the fixture shows the fault.
      EXPECT_GT(worst_equal, share + share / 4) << loop.step << " " << count;
    }
  }
}

TEST_F(ShardCutTest, OnePartOrNoIterationsIsTheWholeLoop) {
  using Part = std::pair<std::int64_t, std::int64_t>;
  const SeededLoop loop{.low = 5, .high = 900, .step = 1, .offset = 0, .seed = kSeed};
  EXPECT_EQ(balanced_part(index_, loop, 0, 1, 2), Part(5, 900));
  const SeededLoop none{.low = 5, .high = 4, .step = 1, .offset = 0, .seed = kSeed};
  EXPECT_EQ(balanced_part(index_, none, 2, 3, 2), Part(5, 4));
}

}  // namespace
}  // namespace rovalta
