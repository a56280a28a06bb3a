// The parallel loop of a search run: iterations low to high, in chunks of
// consecutive indices that idle workers take in ascending order.
//
// In ordered mode every hit is applied (registered and written) in the order
// a single thread would apply it, iterations ascending, whatever the timing:
// the worker whose chunk is the lowest unfinished one applies its hits at
// once; the others keep theirs until every earlier chunk has been applied.
// Without ordering each worker applies its hits as they come.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "io/status.h"

namespace rovalta {

struct Hit {
  std::int32_t search_index;
  std::int32_t key;
  std::int32_t f2, f3, f4;
};

class HitCollector;

struct ChunkLoopConfig {
  std::int64_t low = 0;
  std::int64_t high = -1;  // inclusive; no iteration when below low
  std::int64_t stride = 1;
  int workers = 1;
  bool ordered = false;
};

// One iteration: hands its hits to `hits`.
using IterationFn = std::function<void(std::int64_t i, HitCollector& hits)>;
// Registers and writes a hit.
using ApplyFn = std::function<void(const Hit&)>;
// Asks for the memory that applying a hit will touch, a few hits ahead.
using PrefetchFn = std::function<void(const Hit&)>;

class ChunkLoop {
 public:
  ChunkLoop(const ChunkLoopConfig& config, IterationFn iteration, ApplyFn apply, PrefetchFn prefetch = {});

  // Runs every iteration, or until stop(); returns when all workers are done,
  // with what went wrong first (the loop stops at the first failure).
  Status run();
  // Workers stop at their next iteration. Safe from any thread.
  void stop() { stopped_.store(true, std::memory_order_relaxed); }

 private:
  friend class HitCollector;

  void work();
  void run_chunk(std::int64_t chunk);
  // The caller's chunk is the head: apply the head and every finished chunk after it.
  void advance_head(std::int64_t chunk, std::unique_lock<std::mutex>& lock);
  // Applies hits held back, in their order.
  void apply_held(const std::vector<Hit>& held);
  void fail(Status failure);

  const ChunkLoopConfig config_;
  const IterationFn iteration_;
  const ApplyFn apply_;
  const PrefetchFn prefetch_;
  const std::int64_t chunks_;
  const std::int64_t window_;  // chunks taken ahead of the head, at most

  std::atomic<bool> stopped_{false};
  std::atomic<std::int64_t> head_{0};  // lowest chunk not yet wholly applied
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t next_chunk_ = 0;
  std::map<std::int64_t, std::vector<Hit>> finished_;  // chunks past the head, done, not applied
  // Hits in finished_: no chunk is taken while they are this many (20 bytes each).
  static constexpr std::int64_t kMaxHeldHits = std::int64_t{1} << 22;
  std::int64_t held_hits_ = 0;
  Status failure_;
};

// What an iteration hands its hits to.
class HitCollector {
 public:
  void hit(const Hit& hit) {
    if (direct_) {
      loop_.apply_(hit);
    } else {
      held_.push_back(hit);
    }
  }

 private:
  friend class ChunkLoop;
  explicit HitCollector(ChunkLoop& loop, bool direct) : loop_(loop), direct_(direct) {}

  ChunkLoop& loop_;
  bool direct_;
  std::vector<Hit> held_;
};

}  // namespace rovalta
