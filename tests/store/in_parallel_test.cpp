#include "store/in_parallel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace rovalta {
namespace {

// The passes share threads kept between calls: calls from several threads at
// once, parts that make calls of their own, and calls back to back run every
// part once, on no more threads than asked for, and a part's exception
// reaches its caller and leaves the threads fit for the next.
TEST(InParallelTest, EveryPartRunsOnceWhoeverCalls) {
  constexpr int kCallers = 4, kRounds = 50;
  std::array<std::atomic<std::int64_t>, kCallers> done{};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < kRounds; ++round) {
        in_parallel(1'000, 10, [&](std::int64_t begin, std::int64_t end) {
          done[static_cast<std::size_t>(c)] += end - begin;
          if (begin > 0) return;
          in_parallel(10, 3, [&](std::int64_t b, std::int64_t e) { done[static_cast<std::size_t>(c)] += e - b; });
        });
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (const auto& count : done) EXPECT_EQ(count.load(), kRounds * (1'000 + 10));

  // Calls back to back, of changing sizes: a worker still on one call must
  // not take a part of the next.
  for (int call = 0; call < 5'000; ++call) {
    const std::int64_t parts = 2 + call % 9;
    std::array<std::atomic<int>, 10> runs{};
    in_parallel(parts, 10, [&](std::int64_t begin, std::int64_t end) {
      for (auto k = begin; k < end; ++k) ++runs[static_cast<std::size_t>(k)];
    });
    for (std::int64_t k = 0; k < 10; ++k)
      ASSERT_EQ(runs[static_cast<std::size_t>(k)].load(), k < parts ? 1 : 0) << "call " << call;
  }

  // More parts than workers run on no more threads than workers, whether on
  // the kept threads or, from within a part, on threads of their own.
  const auto threads_used = [](int workers) {
    std::mutex lock;
    std::set<std::thread::id> ids;
    in_parallel(1'000, workers, [&](std::int64_t, std::int64_t) {
      const std::lock_guard guard(lock);
      ids.insert(std::this_thread::get_id());
    });
    return ids.size();
  };
  EXPECT_LE(threads_used(3), 3u);
  std::size_t nested = 0;
  in_parallel(2, 2, [&](std::int64_t begin, std::int64_t) {
    if (begin == 0) nested = threads_used(4);
  });
  EXPECT_LE(nested, 4u);

  EXPECT_THROW(in_parallel(10, 10,
                           [](std::int64_t begin, std::int64_t) {
                             if (begin == 5) throw std::bad_alloc();
                           }),
               std::bad_alloc);
  std::atomic<std::int64_t> after{0};
  in_parallel(10, 10, [&](std::int64_t begin, std::int64_t end) { after += end - begin; });
  EXPECT_EQ(after.load(), 10);
}

}  // namespace
}  // namespace rovalta
