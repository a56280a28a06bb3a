#include "store/in_parallel.h"

#include <atomic>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <vector>

namespace rovalta {

namespace {

// Threads that wait between calls for parts to run. One call at a time
// holds them; the calling thread takes parts too, so a call ends even when
// no thread of the pool could be started.
class PartPool {
 public:
  // Runs the parts, or returns false at once when another call holds the pool.
  bool try_run(std::int64_t parts, const std::function<void(std::int64_t)>& part) {
    if (held_.exchange(true, std::memory_order_acquire)) return false;
    {
      std::lock_guard lock(mutex_);
      grow(parts - 1);
      job_ = &part;
      parts_ = parts;
      next_.store(0, std::memory_order_relaxed);
      ++generation_;
    }
    posted_.notify_all();
    take_parts(part, parts);
    std::unique_lock lock(mutex_);
    // Every part is taken; those a worker took are done once no worker is busy.
    finished_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;  // a worker that wakes only now finds nothing to run
    held_.store(false, std::memory_order_release);
    return true;
  }

 private:
  void take_parts(const std::function<void(std::int64_t)>& part, std::int64_t parts) {
    for (std::int64_t k; (k = next_.fetch_add(1, std::memory_order_relaxed)) < parts;) part(k);
  }

  // Called with mutex_ held. Threads that cannot be started are done without.
  void grow(std::int64_t wanted) {
    try {
      while (static_cast<std::int64_t>(threads_.size()) < wanted) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
    }
  }

  void serve() {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      posted_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (!job_) continue;
      const std::function<void(std::int64_t)>& part = *job_;
      const std::int64_t parts = parts_;
      ++busy_;
      lock.unlock();
      take_parts(part, parts);
      lock.lock();
      if (--busy_ == 0) finished_.notify_one();
    }
  }

  std::atomic<bool> held_{false};  // by the call in progress, maybe a part of another call
  std::mutex mutex_;
  std::condition_variable posted_, finished_;
  std::vector<std::thread> threads_;
  const std::function<void(std::int64_t)>* job_ = nullptr;
  std::int64_t parts_ = 0;
  std::atomic<std::int64_t> next_{0};
  std::uint64_t generation_ = 0;
  int busy_ = 0;  // workers running parts of the current job
};

// Kept to the end of the process, waiting: no thread is joined at exit.
PartPool& pool() {
  static PartPool* const shared = new PartPool;
  return *shared;
}

}  // namespace

void run_parts(std::int64_t parts, const std::function<void(std::int64_t)>& part) {
  if (parts <= 1) {
    if (parts == 1) part(0);
    return;
  }
  if (pool().try_run(parts, part)) return;
  std::vector<std::jthread> threads;
  threads.reserve(static_cast<std::size_t>(parts - 1));
  std::int64_t started = 1;
  try {
    for (; started < parts; ++started) threads.emplace_back(part, started);
  } catch (const std::system_error&) {
    // No thread to spare: the parts left run here.
  }
  part(0);
  for (std::int64_t k = started; k < parts; ++k) part(k);
}

}  // namespace rovalta
