// The files one search saves (the records file, the nucleotides file, the
// BEDPE file and the summaries the options name, and a BED file that may take more than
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
#include "results/repeat_summaries.h"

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
  // What the BEDPE file and the summaries hold; null without them.
  const TandemBedpeFile* bedpe() const { return bedpe_; }
  const TandemArraysFile* tandem_arrays() const { return tandem_arrays_; }
  const HairpinsFile* hairpins() const { return hairpins_; }

 private:
  std::vector<std::unique_ptr<RecordOutput>> files_;
  TandemBedpeFile* bedpe_ = nullptr;
  TandemArraysFile* tandem_arrays_ = nullptr;
  HairpinsFile* hairpins_ = nullptr;
  PatternBedFile* bed_;
  std::atomic<bool> failed_{false};
  std::atomic<std::int64_t> records_{0}, slots_{0};
  std::int64_t index_ = -1;  // of the last record added
};

}  // namespace rovalta::cli
