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
      // Far enough ahead that a slow head chunk (copies of a long repeat,
      // each extended to its end) leaves the others busy meanwhile.
      window_(32 * static_cast<std::int64_t>(std::max(config.workers, 1))),
      head_(config.low),
      next_iteration_(config.low),
      // Small at first: the first chunks run before any has said how dense
      // the hits are.
      chunk_size_(config.ordered ? 1 : std::max<std::int64_t>(config.stride, 1)) {}

std::int64_t ChunkLoop::most_held_hits(int workers) {
  // A chunk ends after the iteration that takes it past kMaxHeld.
  constexpr auto kChunkHits = static_cast<std::int64_t>(HitCollector::kMaxHeld + HitCollector::kMaxHeldInOneIteration);
  return kMaxHeldHits + std::int64_t{std::max(workers, 1)} * kChunkHits;
}

Status ChunkLoop::run() {
  // Each worker takes chunks until none is left; where no thread could be
  // started, the workers that did start take them all.
  const std::int64_t iterations = std::max<std::int64_t>(config_.high - config_.low + 1, 0);
  const std::int64_t workers = std::min<std::int64_t>(std::max(config_.workers, 1), iterations);
  run_parts(workers, static_cast<int>(workers), [this](std::int64_t) { work(); });
  return failure_;
}

void ChunkLoop::work() {
  std::int64_t first, last;
  while (take(first, last)) {
    try {
      run_chunk(first, last);
    } catch (const std::bad_alloc&) {
      fail(Status::out_of_memory());
    }
  }
}

bool ChunkLoop::take(std::int64_t& first, std::int64_t& last) {
  std::unique_lock lock(mutex_);
  const auto none_left = [this] { return given_back_.empty() && next_iteration_ > config_.high; };
  // Iterations given back come before any not taken yet; the head's own is
  // taken whatever is held, or the loop could wait on itself.
  const auto head_given_back = [this] {
    return !given_back_.empty() && given_back_.begin()->first == head_.load(std::memory_order_relaxed);
  };
  changed_.wait(lock, [&] {
    return stopped_.load(std::memory_order_relaxed) || none_left() || !config_.ordered || head_given_back() ||
           (open_chunks_ < window_ && held_hits_ < kMaxHeldHits);
  });
  if (stopped_.load(std::memory_order_relaxed) || none_left()) return false;
  if (!given_back_.empty()) {
    const auto [from, to] = *given_back_.begin();
    given_back_.erase(given_back_.begin());
    first = from;
    last = std::min(to, from + chunk_size_ - 1);
    if (last < to) given_back_.emplace(last + 1, to);
  } else {
    first = next_iteration_;
    last = std::min(config_.high, first + chunk_size_ - 1);
    next_iteration_ = last + 1;
  }
  ++open_chunks_;
  return true;
}

void ChunkLoop::run_chunk(std::int64_t first, std::int64_t last) {
  HitCollector hits(*this, first, !config_.ordered);
  for (std::int64_t i = first; i <= last && !stopped_.load(std::memory_order_relaxed); ++i) {
    // Every earlier chunk is applied now: catch up, then apply as we go.
    if (!hits.direct_ && head_.load(std::memory_order_acquire) == first) catch_up(hits);
    iteration_(i, hits);
    if (!hits.direct_ && hits.held_.size() >= HitCollector::kMaxHeld && i < last) {
      // Too many to keep: end here, and leave the rest to whoever is free.
      std::lock_guard lock(mutex_);
      given_back_.emplace(i + 1, last);
      last = i;
      changed_.notify_all();
    }
  }
  if (!config_.ordered) return;
  std::unique_lock lock(mutex_);
  fit_chunk_size(hits.count_);
  if (head_.load(std::memory_order_relaxed) != first) {
    held_hits_ += static_cast<std::int64_t>(hits.held_.size());
    finished_.emplace(first, Finished{last, std::move(hits.held_)});
    return;
  }
  if (!hits.direct_) {
    lock.unlock();  // only the head's worker applies, so no one else can start
    apply_held(hits.held_);
    lock.lock();
  }
  --open_chunks_;
  advance_head(last + 1, lock);
}

void ChunkLoop::advance_head(std::int64_t next, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    head_.store(next, std::memory_order_release);
    changed_.notify_all();
    const auto found = finished_.find(next);
    if (found == finished_.end() || stopped_.load(std::memory_order_relaxed)) return;
    Finished chunk = std::move(found->second);
    finished_.erase(found);
    held_hits_ -= static_cast<std::int64_t>(chunk.held.size());
    lock.unlock();
    apply_held(chunk.held);
    lock.lock();
    --open_chunks_;
    next = chunk.last + 1;
  }
}

void ChunkLoop::catch_up(HitCollector& hits) {
  if (head_.load(std::memory_order_acquire) != hits.first_) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return stopped_.load(std::memory_order_relaxed) || head_.load(std::memory_order_relaxed) == hits.first_;
    });
    if (stopped_.load(std::memory_order_relaxed)) {
      hits.held_.clear();  // a stopped loop applies nothing past its head
      return;
    }
  }
  apply_held(hits.held_);
  hits.held_ = {};
  hits.direct_ = true;
}

void ChunkLoop::fit_chunk_size(std::size_t hits) {
  // Dense hits: smaller chunks, down to one iteration, so that several
  // workers share the stretch within the bound. Sparse again: back up.
  if (hits >= HitCollector::kMaxHeld) {
    chunk_size_ = std::max<std::int64_t>(chunk_size_ / 2, 1);
  } else if (hits < HitCollector::kMaxHeld / 4) {
    chunk_size_ = std::min(chunk_size_ * 2, std::max<std::int64_t>(config_.stride, 1));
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
