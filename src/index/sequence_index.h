// The index of the loaded data, kept beside the store rather than by a run:
// the first search that wants it builds it, later searches of the same data
// reuse it whatever their parameters, and any load makes it out of date.
#pragma once

#include <atomic>
#include <cstdint>

#include "index/suffix_index.h"
#include "io/status.h"
#include "store/store.h"

namespace rovalta {

class SequenceIndex {
 public:
  // The index of the store's data as it is now, or null when there is none.
  const SuffixIndex* current(const Store& store) const {
    return built_ && generation_ == store.load_generation ? &suffixes_ : nullptr;
  }

  // Builds the index of the store's data unless it is current. Not while a
  // load runs (runs and loads exclude each other).
  StatusOr<const SuffixIndex*> build_for(const Store& store, int workers, const std::atomic<bool>& stop) {
    if (const SuffixIndex* ready = current(store)) return ready;
    built_ = false;
    suffixes_ = {};  // the old index's memory goes before the new one's is taken
    building_.store(true, std::memory_order_relaxed);
    StatusOr<SuffixIndex> built = SuffixIndex::build(store.sequence(), workers, stop);
    building_.store(false, std::memory_order_relaxed);
    if (!built.ok()) return built.status();
    suffixes_ = std::move(*built);
    built_ = true;
    generation_ = store.load_generation;
    ++builds_;
    return &suffixes_;
  }

  // Marks the current index's turned words (SuffixIndex::mark_turned_words).
  void mark_turned_words(const Store& store, SuffixIndex::Turn turn, int workers) {
    if (current(store)) suffixes_.mark_turned_words(turn, workers);
  }

  // Whether a build is under way, for the progress display; any thread.
  bool building() const { return building_.load(std::memory_order_relaxed); }
  // Builds so far, for the tests.
  int builds() const { return builds_; }

 private:
  SuffixIndex suffixes_;
  bool built_ = false;
  std::uint64_t generation_ = 0;
  int builds_ = 0;
  std::atomic<bool> building_{false};
};

}  // namespace rovalta
