// The files a command saves, fed the records of its searches as they are
// written, so that memory does not grow with the output; or from the result
// slots once a search has ended, when something else (the dot plot) reads
// them there. A search's own files (the records file and the nucleotides
// file) hold its records alone; the others may take several searches' (the
// pattern's two strands, the kinds of --kinds).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cli/options.h"
#include "results/export.h"
#include "results/repeat_families.h"
#include "results/repeat_summaries.h"

namespace rovalta::cli {

// The files that take the records of every search of the command: BED,
// BEDPE, the tandem arrays (of the direct search), the hairpins (of the
// reverse-complement one), and the families, their track and the coverage,
// which are found from the pairs at commit.
class CommandFiles : public RecordOutput {
 public:
  CommandFiles(const Store& store, const std::vector<SequenceRecord>& records, const Options& o,
               std::int32_t min_length);

  // The records added from now on are those of `request`; for a pattern
  // search, `of_reverse_complement`, `probe` and `letters` as PatternBedFile
  // takes them.
  void begin_search(const SearchRequest& request, bool of_reverse_complement = false, std::string probe = {},
                    std::string letters = {});
  void add(const RepeatRecord& record) override;
  // Finds the families and writes every file, in the order of the options.
  Status commit() override;
  const Status& status() const override { return status_.ok() ? first_failure() : status_; }

  // What the files hold, once committed; null for a file not asked for.
  const PatternBedFile* bed() const { return bed_.get(); }
  const TandemBedpeFile* bedpe() const { return bedpe_.get(); }
  const TandemArraysFile* tandem_arrays() const { return tandem_arrays_.get(); }
  const HairpinsFile* hairpins() const { return hairpins_.get(); }
  const RepeatFamilies* families() const { return families_ ? &*families_ : nullptr; }
  const RepeatCoverage* coverage() const { return coverage_ ? &*coverage_ : nullptr; }
  const std::vector<SequenceRecord>& records() const { return records_; }

 private:
  const Status& first_failure() const;

  const Store& store_;
  const std::vector<SequenceRecord>& records_;
  const Options& o_;
  std::int32_t min_length_;
  std::unique_ptr<PatternBedFile> bed_;
  std::unique_ptr<TandemBedpeFile> bedpe_;
  std::unique_ptr<TandemArraysFile> tandem_arrays_;
  std::unique_ptr<HairpinsFile> hairpins_;
  std::vector<RecordOutput*> taking_;  // the files that take the current search's records
  std::optional<TandemPairs> pairs_;   // for the families, the track and the coverage
  std::optional<RepeatPairs> kept_pairs_;
  std::optional<RepeatCoverage> coverage_;
  std::optional<RepeatFamilies> families_;
  bool tandem_ = false;
  Status status_;  // a failure of the families' own
};

class SearchFiles : public RecordOutput {
 public:
  // `own_files`: the records and nucleotides files of the options (the
  // second strand's search of a pattern saves only to the shared ones).
  SearchFiles(const Store& store, const Options& o, bool own_files, CommandFiles* shared);

  // Called on the search's applying thread, one record at a time.
  void add(const RepeatRecord& record) override;
  // Commits the files of its own.
  Status commit() override;
  // The first failure of a file of its own or of the shared ones;
  // afterwards, or on the thread that adds.
  const Status& status() const override;
  // Whether a write has failed: safe from any thread while records come.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // What was added so far, from any thread.
  std::int64_t records() const { return records_.load(std::memory_order_relaxed); }
  std::int64_t filled_slots() const { return slots_.load(std::memory_order_relaxed); }

 private:
  std::vector<std::unique_ptr<RecordOutput>> files_;
  CommandFiles* shared_;
  std::atomic<bool> failed_{false};
  std::atomic<std::int64_t> records_{0}, slots_{0};
  std::int64_t index_ = -1;  // of the last record added
};

}  // namespace rovalta::cli
