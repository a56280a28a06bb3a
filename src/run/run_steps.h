// The steps that the runs share: what a run prepares before its loop (the
// index), how it cuts the loop into chunks, the thread that carries it out
// in the background, and how it refuses work beyond its caller's bound.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "index/sequence_index.h"
#include "io/status.h"
#include "run/chunk_loop.h"
#include "store/store.h"

namespace rovalta {

// Turns a kernel's hits into the loop's hits of one search index.
struct IndexSink {
  HitCollector& hits;
  std::int32_t search_index;
  void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
    hits.hit({search_index, key, f2, f3, f4});
  }
};

// Runs in the background before the loop, for what the iterations look up
// (the index, a pattern's candidates). Throws std::bad_alloc.
using Preparation = std::function<Status(int workers, const std::atomic<bool>& stop)>;

// The index of the loaded data, found before the loop: built when `build`
// says the run repays it, else taken only when it is there; with the words
// of `turn` marked when the run looks for turned copies.
Preparation index_preparation(const Store& store, SequenceIndex& index, std::shared_ptr<const SuffixIndex*> suffixes,
                              bool build, std::optional<SuffixIndex::Turn> turn = std::nullopt);

// Whether the index that a loop read from `index` was mapped from a file
// that stayed as it was meanwhile (SuffixIndex::file_unchanged); success
// for no index, or one built in memory.
std::function<Status()> index_file_check(const SequenceIndex* index, const Store& store);

// The chunk size for `iterations` on `workers`: at most `limit`, and small
// enough to give every worker several chunks.
std::int64_t stride_for(std::int64_t iterations, int workers, std::int64_t limit);

// A run's refusal before its loop: "This WOULD_DO ESTIMATE UNIT, more than
// BOUND: REASON" ("search would compare about", "pairs of copies"), where
// `estimate` is what the index says the run would do and `bound` what its
// caller allows.
Status too_much_work(std::string_view would_do, std::int64_t estimate, std::string_view unit, std::int64_t bound,
                     std::string_view reason);

// A run's preparation and loop, carried out on a thread of its own while
// the owner's goes on.
class BackgroundLoop {
 public:
  // Starts the thread. `inputs_unchanged`, after the loop, says whether
  // what it read stayed what it was; a failure there is the run's.
  // `on_finished` is called on the thread once the run has ended, with ok
  // or what went wrong; not for a run that was stopped.
  BackgroundLoop(std::unique_ptr<ChunkLoop> loop, Preparation prepare, std::function<Status()> inputs_unchanged,
                 int workers, std::function<void(const Status&)> on_finished);
  ~BackgroundLoop();  // stops the run and waits for its thread
  BackgroundLoop(const BackgroundLoop&) = delete;
  BackgroundLoop& operator=(const BackgroundLoop&) = delete;

  // Waits until the run has ended and returns how (stopped, when stop() came first).
  Status wait();
  // Waits at most `patience`; false while the run still works.
  bool wait_for(std::chrono::milliseconds patience);
  // Workers stop at their next iteration. Safe from any thread.
  void stop();

 private:
  Status run(int workers);
  void end(const Status& status, const std::function<void(const Status&)>& on_finished);

  std::unique_ptr<ChunkLoop> loop_;
  Preparation prepare_;
  std::function<Status()> inputs_unchanged_;
  std::atomic<bool> stop_requested_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<Status> outcome_;  // set once the run has ended
  std::thread thread_;
};

}  // namespace rovalta
