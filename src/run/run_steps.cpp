/*
 * Prepares a search's index, sizes its chunks, words its refusals and carries the search out on a
 * background thread. That thread runs the preparation, then the loop, then the check of the
 * inputs, and leaves one outcome under a mutex for the waiters. A stop request is a flag that the
 * preparation is handed and the thread reads between steps, beside the loop's own stop.
 */
#include "run/run_steps.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace rovalta {

namespace {

// Chunks per worker at least, so that a short range keeps every worker busy;
// the records do not depend on how the range is cut.
constexpr std::int64_t kChunksPerWorker = 8;

}  // namespace

Preparation index_preparation(const Store& store, SequenceIndex& index, std::shared_ptr<const SuffixIndex*> suffixes,
                              bool build, std::optional<SuffixIndex::Turn> turn) {
  // The store and the index are held by reference and must outlive the returned function; the
  // pointer cell is shared with the loop's iterations, which read it later.
  return [&store, &index, suffixes, build, turn](int workers, const std::atomic<bool>& stop) -> Status {
    if (build) {
      StatusOr<const SuffixIndex*> built = index.build_for(store, workers, stop);
      if (!built.ok()) return built.status();
      *suffixes = *built;
    } else {
      *suffixes = index.current(store);
    }
    if (*suffixes && turn) index.mark_turned_words(store, *turn, workers);
    return {};
  };
}

std::function<Status()> index_file_check(const SequenceIndex* index, const Store& store) {
  return [index, &store] {
    const SuffixIndex* suffixes = index ? index->current(store) : nullptr;
    return suffixes ? suffixes->file_unchanged() : Status();
  };
}

std::int64_t stride_for(std::int64_t iterations, int workers, std::int64_t limit) {
  // With 4 workers, 100,000 iterations give 100,000 / 32 = 3,125, cut to `limit` where that is
  // smaller; 10 iterations give 0, raised to 1 so that no chunk is empty.
  return std::clamp<std::int64_t>(iterations / (kChunksPerWorker * workers), 1, limit);
}

Status too_much_work(std::string_view would_do, std::int64_t estimate, std::string_view unit, std::int64_t bound,
                     std::string_view reason) {
  return {Status::Code::too_much_work, "This " + std::string(would_do) + " " + std::to_string(estimate) + " " +
                                           std::string(unit) + ", more than " + std::to_string(bound) + ": " +
                                           std::string(reason)};
}

BackgroundLoop::BackgroundLoop(std::unique_ptr<ChunkLoop> loop, Preparation prepare,
                               std::function<Status()> inputs_unchanged, int workers,
                               std::function<void(const Status&)> on_finished)
    : loop_(std::move(loop)), prepare_(std::move(prepare)), inputs_unchanged_(std::move(inputs_unchanged)) {
  try {
    thread_ = std::thread([this, workers, on_finished = std::move(on_finished)] { end(run(workers), on_finished); });
  } catch (const std::system_error&) {
    end(Status::out_of_memory(), on_finished);  // not even the run's own thread could start
  }
}

BackgroundLoop::~BackgroundLoop() {
  stop();
  // Not joinable when the thread could not start.
  if (thread_.joinable()) thread_.join();
}

Status BackgroundLoop::run(int workers) {
  try {
    if (prepare_) {
      if (Status prepared = prepare_(workers, stop_requested_); !prepared.ok()) return prepared;
    }
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory();
  }
  // A preparation cut short by a stop may still return ok with nothing found, so the loop must not
  // begin.
  if (stop_requested_.load(std::memory_order_relaxed)) return Status::stopped();
  Status looped = loop_->run();
  if (stop_requested_.load(std::memory_order_relaxed)) return Status::stopped();
  // A changed input outranks the loop's own status, since the results may rest on data that no
  // longer holds.
  if (Status unchanged = inputs_unchanged_(); !unchanged.ok()) return unchanged;
  return looped;
}

void BackgroundLoop::end(const Status& status, const std::function<void(const Status&)>& on_finished) {
  {
    std::lock_guard lock(mutex_);
    outcome_ = status;
  }
  ended_.notify_all();
  // The lock is released and the outcome set by now, so on_finished may itself call wait() without
  // blocking; other waiters can return before it has run.
  if (on_finished && !stop_requested_.load(std::memory_order_relaxed)) on_finished(status);
}

Status BackgroundLoop::wait() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return outcome_.has_value(); });
  return *outcome_;
}

bool BackgroundLoop::wait_for(std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, patience, [this] { return outcome_.has_value(); });
}

void BackgroundLoop::stop() {
  stop_requested_.store(true, std::memory_order_relaxed);
  loop_->stop();
}

}  // namespace rovalta
