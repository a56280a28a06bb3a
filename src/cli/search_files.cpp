/*
 * Passes each record a search finds to the output files that want it. CommandFiles holds the
 * outputs shared by a command's searches: begin_search picks those that suit the coming search,
 * add feeds them, and commit finishes them after the last search. SearchFiles stands in front of
 * it for a single search, adding the records and nucleotides files where that search owns them,
 * and counting records and filled slots. Failures are kept as a status while records flow, and the
 * caller reads it to end the search.
 */
#include "cli/search_files.h"

namespace rovalta::cli {

CommandFiles::CommandFiles(const Store& store, const std::vector<SequenceRecord>& records, const Options& o,
                           std::int32_t min_length)
    : store_(store), records_(records), o_(o), min_length_(min_length) {
  if (!o.bed_path.empty()) bed_ = std::make_unique<PatternBedFile>(o.bed_path, store, records);
  if (!o.bedpe_path.empty()) bedpe_ = std::make_unique<TandemBedpeFile>(o.bedpe_path, store, records);
  if (!o.tandem_arrays_path.empty())
    tandem_arrays_ = std::make_unique<TandemArraysFile>(o.tandem_arrays_path, store, records);
  if (!o.hairpins_path.empty()) hairpins_ = std::make_unique<HairpinsFile>(o.hairpins_path, store, records, min_length);
  if (o.saves_families()) pairs_.emplace(store, records);
  // Only these outputs need the pairs themselves, and so the memory for them; the summary takes
  // each pair as it comes and lets it go.
  if (!o.families_path.empty() || !o.families_bed_path.empty() || !o.gff3_path.empty())
    kept_pairs_.emplace(pairs_that_fit());
  if (!o.summary_path.empty()) coverage_.emplace(records, store.sequence().letter_count());
}

// Must run before the first record of each search, since add relies on the list and the kind set
// here.
void CommandFiles::begin_search(const SearchRequest& request, bool of_reverse_complement, std::string probe,
                                std::string letters) {
  tandem_ = request.kind == SearchKind::tandem;
  // Emptied so that a file which took the previous search's records gets none of this one's unless
  // it is chosen again.
  taking_.clear();
  if (bed_ && !tandem_) {
    bed_->begin_search(request, of_reverse_complement, std::move(probe), std::move(letters));
    taking_.push_back(bed_.get());
  }
  if (bedpe_ && tandem_) {
    bedpe_->begin_search(request);
    taking_.push_back(bedpe_.get());
  }
  if (tandem_arrays_ && makes_tandem_arrays(request)) taking_.push_back(tandem_arrays_.get());
  if (hairpins_ && makes_hairpins(request)) {
    hairpins_->begin_search(request);
    taking_.push_back(hairpins_.get());
  }
  if (pairs_ && tandem_) pairs_->begin_search(request);
}

void CommandFiles::add(const RepeatRecord& record) {
  for (RecordOutput* file : taking_) file->add(record);
  // Once keeping the pairs has failed, no further pairs are made: the families and coverage would
  // be incomplete, and commit refuses to write them.
  if (!pairs_ || !tandem_ || !status_.ok()) return;
  pairs_->add(record, [this](const RepeatPair& pair) {
    if (coverage_) coverage_->add(pair);
    // The status is tested again so that the first refusal stays, even if more pairs arrive from
    // the same record.
    if (kept_pairs_ && !kept_pairs_->add(pair) && status_.ok()) {
      // The options that keep the pairs: --summary counts them as they come.
      std::string keeping = o_.families_path.empty() ? "" : "--families";
      // Builds the list of options to blame, with a comma only after an earlier name: --families
      // with --gff3 gives "--families, --gff3".
      if (!o_.families_bed_path.empty()) keeping += keeping.empty() ? "--families-bed" : ", --families-bed";
      if (!o_.gff3_path.empty()) keeping += keeping.empty() ? "--gff3" : ", --gff3";
      status_ = {Status::Code::too_much_work,
                 keeping + ": " + too_many_pairs(kept_pairs_->pairs().size()).message() + " (--length)"};
    }
  });
}

// An earlier failure returns before anything is written. After that the files are finished one by
// one, and the first that fails leaves those after it uncommitted.
Status CommandFiles::commit() {
  if (!status_.ok()) return status_;
  // Done once, ahead of the writers, because the families file, the families BED and the GFF3
  // track all read this result.
  if (kept_pairs_) families_ = find_families(kept_pairs_->pairs(), min_length_);
  for (RecordOutput* file : std::initializer_list<RecordOutput*>{bed_.get(), bedpe_.get(), tandem_arrays_.get(),
                                                                 hairpins_.get()}) {
    if (!file) continue;
    if (Status committed = file->commit(); !committed.ok()) return committed;
  }
  if (!o_.families_path.empty()) {
    if (Status written = write_families_file(o_.families_path, *families_, records_); !written.ok()) return written;
  }
  if (!o_.families_bed_path.empty()) {
    if (Status written = write_families_bed(o_.families_bed_path, *families_, records_); !written.ok())
      return written;
  }
  if (!o_.gff3_path.empty()) {
    if (Status written = write_repeat_track(o_.gff3_path, kept_pairs_->pairs(), families_->family_of_pair, records_);
        !written.ok())
      return written;
  }
  if (coverage_) return write_coverage_file(o_.summary_path, *coverage_);
  return {};
}

// Looks at the files in a fixed order, not by time of failure, and at the command's own status
// last; with no failure that last one is the ok status returned.
const Status& CommandFiles::first_failure() const {
  for (const RecordOutput* file : std::initializer_list<const RecordOutput*>{bed_.get(), bedpe_.get(),
                                                                             tandem_arrays_.get(), hairpins_.get()}) {
    if (file && !file->status().ok()) return file->status();
  }
  return status_;
}

// A null shared is accepted except when this search owns a nucleotides file written as FASTA,
// which reads the records through it.
SearchFiles::SearchFiles(const Store& store, const Options& o, bool own_files, CommandFiles* shared)
    : shared_(shared) {
  if (own_files) {
    if (!o.records_path.empty()) files_.push_back(std::make_unique<RecordsFile>(o.records_path));
    if (!o.nucleotides_path.empty())
      files_.push_back(std::make_unique<NucleotidesFile>(
          o.nucleotides_path, store, o.nucleotides_as_fasta() ? &shared->records() : nullptr));
  }
}

void SearchFiles::add(const RepeatRecord& record) {
  // One thread adds at a time: the counts need no read-modify-write.
  records_.store(records_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // A slot is counted when the index changes, so records of one index must come together: 5, 5, 9
  // after some other index add two slots, while 5, 9, 5 would add three.
  if (record.search_index != index_) {
    index_ = record.search_index;
    slots_.store(slots_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  for (const auto& file : files_) file->add(record);
  if (shared_) shared_->add(record);
  // The flag lets the thread that waits on the search learn of a failure without reading the
  // statuses while they are being written.
  if (!status().ok()) failed_.store(true, std::memory_order_relaxed);
}

// Commits only the files this search owns; the shared ones still have later searches to take and
// are committed by the command.
Status SearchFiles::commit() {
  for (const auto& file : files_) {
    if (Status committed = file->commit(); !committed.ok()) return committed;
  }
  return {};
}

const Status& SearchFiles::status() const {
  for (const auto& file : files_) {
    if (!file->status().ok()) return file->status();
  }
  // Static because the function returns a reference, which must outlive the call when there is no
  // shared object to ask.
  static const Status kOk;
  return shared_ ? shared_->status() : kOk;
}

}  // namespace rovalta::cli
