#include "store/in_parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace rovalta {

namespace {

// Threads that wait between calls for parts to run. One call at a time
// holds them; the calling thread takes parts too, so a call ends even when
// no thread of the pool could be started.
//
// No lock is taken on the way: woken together, workers that queued on one
// lock started their parts one after another, up to a millisecond late on a
// virtual machine.
//
// A call is published as one word, its number in the high half and the
// next part to take in the low half: a part is taken by raising that word
// only while it still names the call. The word is closed to taking while
// the call's job is written, so a worker that reads the job and then finds
// the word unchanged has read that call's job.
class PartPool {
 public:
  // Runs the parts with up to `helpers` kept threads, or returns false at
  // once when another call holds the pool.
  bool try_run(std::int64_t parts, std::int64_t helpers, const std::function<void(std::int64_t)>& part) {
    if (held_.exchange(true, std::memory_order_acquire)) return false;
    grow(helpers);
    const std::uint64_t call = ++calls_;
    next_.store(call << 32 | kClosed, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    joined_.store(0, std::memory_order_relaxed);
    helpers_.store(helpers, std::memory_order_relaxed);
    job_.store(&part, std::memory_order_release);
    parts_.store(parts, std::memory_order_release);
    next_.store(call << 32, std::memory_order_release);
    next_.notify_all();
    take_parts(call, &part, parts);
    // Parts that workers took may still run.
    for (std::int64_t d; (d = done_.load(std::memory_order_acquire)) < parts;) done_.wait(d, std::memory_order_acquire);
    held_.store(false, std::memory_order_release);
    return true;
  }

 private:
  // The low half of the word; while it is kClosed, no part can be taken.
  static constexpr std::uint64_t kClosed = 0xffffffffu;
  static std::uint64_t call_in(std::uint64_t word) { return word >> 32; }
  static std::int64_t part_in(std::uint64_t word) { return static_cast<std::int64_t>(word & kClosed); }

  // `part` may be an older call's, already gone: it is called only for a
  // part taken while the word still names `call`.
  void take_parts(std::uint64_t call, const std::function<void(std::int64_t)>* part, std::int64_t parts) {
    std::uint64_t word = next_.load(std::memory_order_acquire);
    while (call_in(word) == call && part_in(word) < parts) {
      if (!next_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel)) continue;
      (*part)(part_in(word));
      if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) done_.notify_one();
      word = next_.load(std::memory_order_acquire);
    }
  }

  // Called by the holder only. Threads that cannot be started are done without.
  void grow(std::int64_t wanted) {
    try {
      while (static_cast<std::int64_t>(threads_.size()) < wanted) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }

  void serve() {
    std::uint64_t seen = 0;  // the last call served
    for (;;) {
      const std::uint64_t word = next_.load(std::memory_order_acquire);
      // Until a newer call is posted, and while one is being written.
      if (call_in(word) == seen || (word & kClosed) == kClosed) {
        next_.wait(word, std::memory_order_acquire);
        continue;
      }
      const std::function<void(std::int64_t)>* const job = job_.load(std::memory_order_acquire);
      const std::int64_t parts = parts_.load(std::memory_order_acquire);
      const std::int64_t helpers = helpers_.load(std::memory_order_relaxed);
      if (call_in(next_.load(std::memory_order_acquire)) != call_in(word)) continue;  // a newer call began meanwhile
      seen = call_in(word);
      // Threads past the call's own number leave it to the others.
      if (joined_.fetch_add(1, std::memory_order_relaxed) < helpers) take_parts(seen, job, parts);
    }
  }

  std::atomic<bool> held_{false};  // by the call in progress, maybe a part of another call
  std::vector<std::thread> threads_;
  std::atomic<const std::function<void(std::int64_t)>*> job_{nullptr};
  std::atomic<std::int64_t> parts_{0};
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::int64_t> done_{0};  // parts of the current call that have ended
  std::atomic<std::int64_t> helpers_{0};  // kept threads the current call may use
  std::atomic<std::int64_t> joined_{0};   // kept threads that came to it
  std::uint64_t calls_ = 0;  // written by the holder only
};

// One pool for the process, so that every pass finds its threads started,
// whoever calls it. Never destroyed: its threads wait in it until the
// process ends. A destructor that joined them at exit would wait for the
// parts of any call still running, and in a forked child that called exit
// for ever, as the threads are the parent's.
PartPool& pool() {
  static PartPool* const shared = new PartPool;
  return *shared;
}

}  // namespace

void run_parts(std::int64_t parts, int workers, const std::function<void(std::int64_t)>& part) {
  const std::int64_t helpers = std::clamp<std::int64_t>(workers, 1, std::max<std::int64_t>(parts, 1)) - 1;
  if (helpers == 0) {
    for (std::int64_t k = 0; k < parts; ++k) part(k);
    return;
  }
  if (pool().try_run(parts, helpers, part)) return;
  std::atomic<std::int64_t> next{0};
  const auto take = [&] {
    for (std::int64_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < parts;) part(k);
  };
  std::vector<std::jthread> threads;
  threads.reserve(static_cast<std::size_t>(helpers));
  try {
    for (std::int64_t t = 0; t < helpers; ++t) threads.emplace_back(take);
  } catch (const std::system_error&) {
    // No thread to spare: the threads that did start, and this one, run the parts.
  }
  take();
}

}  // namespace rovalta
