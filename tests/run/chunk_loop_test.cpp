// The parallel loop of the runs: the order it applies hits in, a stop, and
// a machine with no threads to spare.
#include "run/chunk_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "store/in_parallel.h"
#include "support/memory_cut.h"

namespace rovalta {
namespace {

using testing::exit_status_with_memory_cut;
using testing::kSanitized;

TEST(ChunkLoopTest, OrderedLoopAppliesHitsInIterationOrder) {
  for (const bool ordered : {true, false}) {
    for (const int workers : {1, 4, 10}) {
      std::vector<std::int32_t> applied;
      std::mutex mutex;
      ChunkLoop loop(
          {0, 999, 7, workers, ordered},
          [](std::int64_t i, HitCollector& hits) {
            if (i % 13 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // uneven chunks
            for (int k = 0; k < static_cast<int>(i % 3); ++k) hits.hit({static_cast<std::int32_t>(i), k, 0, 0, 0});
          },
          [&](const Hit& hit) {
            std::lock_guard lock(mutex);
            applied.push_back(hit.search_index * 10 + hit.key);
          });
      EXPECT_TRUE(loop.run().ok());
      std::vector<std::int32_t> expected;
      for (std::int32_t i = 0; i < 1000; ++i)
        for (int k = 0; k < i % 3; ++k) expected.push_back(i * 10 + k);
      if (!ordered) std::sort(applied.begin(), applied.end());
      EXPECT_EQ(applied, expected) << "ordered " << ordered << ", " << workers << " workers";
    }
  }
}

// Hits waiting for their turn stay bounded, however many an iteration has
// and however slow the lowest chunk is; they are applied all the same, in
// order.
TEST(ChunkLoopTest, HeldHitsStayBounded) {
  constexpr std::int64_t kIterations = 2000, kHitsEach = 5000;
  std::atomic<std::int64_t> found{0}, most_held{0};
  std::int64_t applied = 0, out_of_order = 0, last = -1;
  ChunkLoop loop(
      {0, kIterations - 1, 100, 10, true},
      [&](std::int64_t i, HitCollector& hits) {
        if (i < 10) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow head
        for (std::int32_t k = 0; k < kHitsEach; ++k) {
          hits.hit({static_cast<std::int32_t>(i), k, 0, 0, 0});
          found.fetch_add(1, std::memory_order_relaxed);
        }
      },
      [&](const Hit& hit) {
        // Applied by one worker at a time, as the ordered loop promises.
        const std::int64_t order = std::int64_t{hit.search_index} * kHitsEach + hit.key;
        out_of_order += order <= last;
        last = order;
        ++applied;
        std::int64_t held = found.load(std::memory_order_relaxed) - applied, most = most_held.load();
        while (held > most && !most_held.compare_exchange_weak(most, held)) {
        }
      });
  ASSERT_TRUE(loop.run().ok());
  EXPECT_EQ(applied, kIterations * kHitsEach);
  EXPECT_EQ(out_of_order, 0);
  // The loop's own bounds: 2^21 hits in finished chunks, and 2^16 for each
  // worker's chunk, in flight or just finished past the first bound.
  EXPECT_LE(most_held.load(), (std::int64_t{1} << 21) + 20 * (std::int64_t{1} << 16));
}

TEST(ChunkLoopTest, StopEndsTheLoopEarly) {
  std::atomic<std::int64_t> iterations{0};
  ChunkLoop* self = nullptr;
  ChunkLoop loop(
      {0, 1'000'000, 10, 4, true},
      [&](std::int64_t i, HitCollector&) {
        if (i == 500) self->stop();
        ++iterations;
      },
      [](const Hit&) {});
  self = &loop;
  EXPECT_TRUE(loop.run().ok());  // a stop is asked for, not a failure
  EXPECT_LT(iterations.load(), 1'000);
}

// With no memory left for thread stacks, the calling thread does every part
// and every chunk.
TEST(ChunkLoopTest, WithoutThreadsToSpareEverythingStillRuns) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
  std::vector<int> parts(8), chunks(100);
  bool ran = false;
  const auto work = [&] {
    in_parallel(8, 8, [&](std::int64_t begin, std::int64_t end) {
      for (auto k = begin; k < end; ++k) ++parts[static_cast<std::size_t>(k)];
    });
    ChunkLoop loop(
        {0, 99, 10, 8, true}, [&](std::int64_t i, HitCollector&) { ++chunks[static_cast<std::size_t>(i)]; },
        [](const Hit&) {});
    ran = loop.run().ok();
  };
  const auto once = [](const std::vector<int>& counts) { return std::count(counts.begin(), counts.end(), 1); };
  EXPECT_EQ(exit_status_with_memory_cut(1 << 20, work, [&] { return ran && once(parts) == 8 && once(chunks) == 100; }), 0);
}

}  // namespace
}  // namespace rovalta
