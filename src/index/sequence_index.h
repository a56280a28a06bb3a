// The index of the loaded data, kept beside the store rather than by a run:
// the first search that wants it builds it, later searches of the same data
// reuse it whatever their parameters, and any load makes it out of date.
// Kept in a file as well, it is built once for all the processes that
// search the same data: each maps what the first one saved.
#pragma once

#include <atomic>
#include <filesystem>
#include <cstdint>
#include <string>

#include "index/suffix_index.h"
#include "io/status.h"
#include "store/fingerprint.h"
#include "store/store.h"

namespace rovalta {

class SequenceIndex {
 public:
  // The index of the store's data as it is now, or null when there is none.
  const SuffixIndex* current(const Store& store) const {
    return built_ && generation_ == store.load_generation() ? &suffixes_ : nullptr;
  }

  // The file the index is kept in from now on: build_for maps the index it
  // holds when that is of the store's data, and otherwise saves there the
  // index it builds; a file there that is no index file is refused.
  void keep_in(std::string path) { file_ = std::move(path); }
  const std::string& file() const { return file_; }

  // What became of the file at the last build_for that needed an index.
  struct FileUse {
    bool mapped = false;  // the index came from the file
    bool saved = false;   // the index was built and saved to the file
    // Why a file that was there was not used (another index, unreadable),
    // or why the one built could not be saved; empty otherwise.
    std::string trouble;
  };
  const FileUse& file_use() const { return file_use_; }

  // Builds the index of the store's data unless it is current, or maps it
  // from the file it is kept in. Not while a load runs (runs and loads
  // exclude each other).
  StatusOr<const SuffixIndex*> build_for(const Store& store, int workers, const std::atomic<bool>& stop) {
    if (const SuffixIndex* ready = current(store)) return ready;
    built_ = false;
    suffixes_ = {};  // the old index's memory goes before the new one's is taken
    file_use_ = {};
    const std::uint64_t fingerprint = file_.empty() ? 0 : letters_fingerprint(store.sequence(), workers);
    // No file yet (or an empty one) is what the first run finds; anything
    // else is said.
    std::error_code unknown;
    if (!file_.empty() && std::filesystem::exists(file_, unknown) && std::filesystem::file_size(file_, unknown) != 0) {
      if (!SuffixIndex::is_index_file(file_))
        return Status::bad_value("\"" + file_ + "\" is no index file, and is not replaced by one: name another file");
      StatusOr<SuffixIndex> saved = SuffixIndex::load(file_, store.sequence(), fingerprint, workers);
      if (saved.ok()) {
        file_use_.mapped = true;
        return adopt(std::move(*saved), store);
      }
      file_use_.trouble = saved.status().message();
    }
    building_.store(true, std::memory_order_relaxed);
    StatusOr<SuffixIndex> built = SuffixIndex::build(store.sequence(), workers, stop);
    building_.store(false, std::memory_order_relaxed);
    if (!built.ok()) return built.status();
    ++builds_;
    const SuffixIndex* ready = adopt(std::move(*built), store);
    if (!file_.empty()) {
      const Status saved = suffixes_.save(file_, fingerprint, workers);
      file_use_.saved = saved.ok();
      if (!saved.ok()) file_use_.trouble = saved.message();
    }
    return ready;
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
  const SuffixIndex* adopt(SuffixIndex index, const Store& store) {
    suffixes_ = std::move(index);
    built_ = true;
    generation_ = store.load_generation();
    return &suffixes_;
  }

  SuffixIndex suffixes_;
  std::string file_;
  FileUse file_use_;
  bool built_ = false;
  std::uint64_t generation_ = 0;
  int builds_ = 0;
  std::atomic<bool> building_{false};
};

}  // namespace rovalta
