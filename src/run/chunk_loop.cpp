#include "run/chunk_loop.h"

#include <algorithm>
#include <new>

#include "store/in_parallel.h"

namespace rovalta {

ChunkLoop::ChunkLoop(const ChunkLoopConfig& config, IterationFn iteration, ApplyFn apply, PrefetchFn prefetch)
    : config_(config),
      iteration_(std::move(iteration)),
      apply_(std::move(apply)),
      prefetch_(std::move(prefetch)),
      chunks_(config.high < config.low ? 0 : (config.high - config.low) / config.stride + 1),
      // Far enough ahead that a slow head chunk (copies of a long repeat,
      // each extended to its end) leaves the others busy meanwhile.
      window_(32 * static_cast<std::int64_t>(std::max(config.workers, 1))) {}

Status ChunkLoop::run() {
  // Each worker takes chunks until none is left; where no thread could be
  // started, the workers that did start take them all.
  const std::int64_t workers = std::min<std::int64_t>(std::max(config_.workers, 1), chunks_);
  run_parts(workers, static_cast<int>(workers), [this](std::int64_t) { work(); });
  return failure_;
}

void ChunkLoop::work() {
  for (;;) {
    std::int64_t chunk;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] {
        return stopped_.load(std::memory_order_relaxed) || next_chunk_ >= chunks_ ||
               !config_.ordered || (next_chunk_ < head_.load(std::memory_order_relaxed) + window_ &&
                                    held_hits_ < kMaxHeldHits);
      });
      if (stopped_.load(std::memory_order_relaxed) || next_chunk_ >= chunks_) return;
      chunk = next_chunk_++;
    }
    try {
      run_chunk(chunk);
    } catch (const std::bad_alloc&) {
      fail(Status::out_of_memory());
    }
  }
}

void ChunkLoop::run_chunk(std::int64_t chunk) {
  const std::int64_t first = config_.low + chunk * config_.stride;
  const std::int64_t last = std::min(config_.high, first + config_.stride - 1);
  HitCollector hits(*this, !config_.ordered);
  for (std::int64_t i = first; i <= last && !stopped_.load(std::memory_order_relaxed); ++i) {
    if (!hits.direct_ && head_.load(std::memory_order_acquire) == chunk) {
      // Every earlier chunk is applied now: catch up, then apply as we go.
      apply_held(hits.held_);
      hits.held_ = {};
      hits.direct_ = true;
    }
    iteration_(i, hits);
  }
  if (!config_.ordered) return;
  std::unique_lock lock(mutex_);
  if (head_.load(std::memory_order_relaxed) != chunk) {
    held_hits_ += static_cast<std::int64_t>(hits.held_.size());
    finished_.emplace(chunk, std::move(hits.held_));
    return;
  }
  if (!hits.direct_) {
    lock.unlock();  // only the head's worker applies, so no one else can start
    apply_held(hits.held_);
    lock.lock();
  }
  advance_head(chunk, lock);
}

void ChunkLoop::advance_head(std::int64_t chunk, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    head_.store(++chunk, std::memory_order_release);
    changed_.notify_all();
    const auto next = finished_.find(chunk);
    if (next == finished_.end() || stopped_.load(std::memory_order_relaxed)) return;
    std::vector<Hit> held = std::move(next->second);
    finished_.erase(next);
    held_hits_ -= static_cast<std::int64_t>(held.size());
    lock.unlock();
    apply_held(held);
    lock.lock();
  }
}

void ChunkLoop::apply_held(const std::vector<Hit>& held) {
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (prefetch_ && i + kAhead < held.size()) prefetch_(held[i + kAhead]);
    apply_(held[i]);
  }
}

void ChunkLoop::fail(Status failure) {
  std::lock_guard lock(mutex_);
  if (failure_.ok()) failure_ = std::move(failure);
  stopped_.store(true, std::memory_order_relaxed);
  changed_.notify_all();
}

}  // namespace rovalta
