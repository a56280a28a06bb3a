// A counter that many threads add to at once without sharing a cache line:
// each thread adds to a shard of its own, and a read sums the shards.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace rovalta {

class ShardedCounter {
 public:
  void add(std::int64_t value) { shards_[shard()].value.fetch_add(value, std::memory_order_relaxed); }

  // Exact once the adding threads have finished; close to it meanwhile.
  std::int64_t load() const {
    std::int64_t sum = 0;
    for (const Shard& s : shards_) sum += s.value.load(std::memory_order_relaxed);
    return sum;
  }

  void reset() {
    for (Shard& s : shards_) s.value.store(0, std::memory_order_relaxed);
  }

 private:
  static constexpr std::size_t kShards = 32;

  struct alignas(64) Shard {
    std::atomic<std::int64_t> value{0};
  };

  // Threads take shards in the order they first add. One number per
  // thread for every counter: the shard follows the thread, which is what
  // keeps threads that add at once apart, and there is nothing to free.
  static std::size_t shard() {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed) % kShards;
    return mine;
  }

  std::array<Shard, kShards> shards_;
};

}  // namespace rovalta
