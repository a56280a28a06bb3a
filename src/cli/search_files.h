// The files one search saves (the records file, the nucleotides file and
// the BEDPE file the options name, and a BED file that may take more than
// one search), fed its records as the search writes them, so that memory
// does not grow with the output; or from its result slots once it has
// ended, when something else (the dot plot) reads them there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cli/options.h"
#include "results/export.h"

namespace rovalta::cli {

class SearchFiles : public RecordOutput {
 public:
  // `own_files`: the records, nucleotides and BEDPE files of the options
  // (the second strand's search of a pattern saves only to the BED file).
  SearchFiles(const Store& store, const SearchRequest& request, const std::vector<SequenceRecord>& records,
              const Options& o, bool own_files, PatternBedFile* bed);

  // Called on the search's applying thread, one record at a time.
  void add(const RecordFields& record) override;
  // Commits the files of its own, in the order of the options' outputs.
  Status commit() override;
  // The first failure of a file of its own or of the BED file; afterwards,
  // or on the thread that adds.
  const Status& status() const override;
  // Whether a write has failed: safe from any thread while records come.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // What was added so far, from any thread.
  std::int64_t records() const { return records_.load(std::memory_order_relaxed); }
  std::int64_t filled_slots() const { return slots_.load(std::memory_order_relaxed); }
  // What the BEDPE file holds; null without one.
  const TandemBedpeFile* bedpe() const { return bedpe_; }

 private:
  std::vector<std::unique_ptr<RecordOutput>> files_;
  TandemBedpeFile* bedpe_ = nullptr;
  PatternBedFile* bed_;
  std::atomic<bool> failed_{false};
  std::atomic<std::int64_t> records_{0}, slots_{0};
  std::int64_t index_ = -1;  // of the last record added
};

}  // namespace rovalta::cli
