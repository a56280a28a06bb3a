// The parallel loop of a search run: iterations low to high, in chunks of
// consecutive indices that idle workers take in ascending order. A chunk is
// at most `stride` iterations, and fewer where the hits are dense.
//
// In ordered mode every hit is applied (registered and written) in the order
// a single thread would apply it, iterations ascending, whatever the timing:
// the worker whose chunk is the lowest unapplied one (the head) applies its
// hits at once; the others keep theirs until every earlier chunk has been
// applied. What they keep is bounded, whatever the input: a worker whose
// chunk holds too many hits ends it after the current iteration and gives
// the rest of its iterations back, to be taken first, and the chunks taken
// after it are smaller; no chunk is taken while the finished ones hold too
// many, except the one the head needs. Without ordering each worker applies
// its hits as they come.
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

  // The most hits an ordered loop of `workers` keeps at once: each taken
  // chunk's, open or finished, and the finished ones' up to their bound.
  static std::int64_t most_held_hits(int workers);

 private:
  friend class HitCollector;

  struct Finished {
    std::int64_t last;
    std::vector<Hit> held;
  };

  void work();
  // Takes the next chunk; false when none is left or the loop stopped.
  bool take(std::int64_t& first, std::int64_t& last);
  void run_chunk(std::int64_t first, std::int64_t last);
  // The chunk before `next` is applied: apply every finished chunk from `next` on.
  void advance_head(std::int64_t next, std::unique_lock<std::mutex>& lock);
  // Applies hits held back, in their order.
  void apply_held(const std::vector<Hit>& held);
  // Waits until `hits`' chunk is the head, applies what it holds and lets
  // it apply the rest as it goes; drops what it holds when the loop stops.
  void catch_up(HitCollector& hits);
  // Sets the size of the chunks taken next by the hits one had. Under mutex_.
  void fit_chunk_size(std::size_t hits);
  void fail(Status failure);

  const ChunkLoopConfig config_;
  const IterationFn iteration_;
  const ApplyFn apply_;
  const PrefetchFn prefetch_;
  const std::int64_t window_;  // chunks taken and not yet applied, at most

  std::atomic<bool> stopped_{false};
  std::atomic<std::int64_t> head_;  // the first iteration not yet applied
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t next_iteration_;  // the first that no chunk has taken
  std::int64_t chunk_size_;      // iterations of the next chunk
  std::int64_t open_chunks_ = 0;  // taken, not yet applied
  std::map<std::int64_t, std::int64_t> given_back_;  // first -> last, below next_iteration_
  std::map<std::int64_t, Finished> finished_;        // by first iteration: past the head, not applied
  // Hits in finished_: no chunk is taken while they are this many (20 bytes
  // each). Far more than an ordinary genome's chunks hold.
  static constexpr std::int64_t kMaxHeldHits = std::int64_t{1} << 21;
  std::int64_t held_hits_ = 0;
  Status failure_;
};

// What an iteration hands its hits to.
class HitCollector {
 public:
  void hit(const Hit& hit) {
    ++count_;
    if (direct_) {
      loop_.apply_(hit);
      return;
    }
    held_.push_back(hit);
    // One iteration alone may hold no more than this: it waits for its turn.
    if (held_.size() >= kMaxHeldInOneIteration) loop_.catch_up(*this);
  }

 private:
  friend class ChunkLoop;
  HitCollector(ChunkLoop& loop, std::int64_t first, bool direct) : loop_(loop), first_(first), direct_(direct) {}

  // Hits a chunk keeps before it ends early (20 bytes each).
  static constexpr std::size_t kMaxHeld = std::size_t{1} << 16;
  static constexpr std::size_t kMaxHeldInOneIteration = std::size_t{1} << 18;

  ChunkLoop& loop_;
  const std::int64_t first_;  // the chunk's first iteration
  bool direct_;
  std::vector<Hit> held_;
  std::size_t count_ = 0;  // held or applied
};

}  // namespace rovalta
