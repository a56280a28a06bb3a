#include "cli/search_files.h"

namespace rovalta::cli {

SearchFiles::SearchFiles(const Store& store, const SearchRequest& request, const std::vector<SequenceRecord>& records,
                         const Options& o, bool own_files, PatternBedFile* bed)
    : bed_(bed) {
  if (own_files) {
    if (!o.records_path.empty()) files_.push_back(std::make_unique<RecordsFile>(o.records_path));
    if (!o.nucleotides_path.empty()) files_.push_back(std::make_unique<NucleotidesFile>(o.nucleotides_path, store));
    if (!o.bedpe_path.empty() && request.kind == SearchKind::tandem) {
      auto bedpe = std::make_unique<TandemBedpeFile>(o.bedpe_path, store, request, records);
      bedpe_ = bedpe.get();
      files_.push_back(std::move(bedpe));
    }
    if (!o.tandem_arrays_path.empty()) {
      auto arrays = std::make_unique<TandemArraysFile>(o.tandem_arrays_path, store, records);
      tandem_arrays_ = arrays.get();
      files_.push_back(std::move(arrays));
    }
    if (!o.hairpins_path.empty()) {
      auto hairpins =
          std::make_unique<HairpinsFile>(o.hairpins_path, store, records, request.min_length);
      hairpins_ = hairpins.get();
      files_.push_back(std::move(hairpins));
    }
  }
}

void SearchFiles::add(const RecordFields& record) {
  // One thread adds at a time: the counts need no read-modify-write.
  records_.store(records_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (record[0] != index_) {
    index_ = record[0];
    slots_.store(slots_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  for (const auto& file : files_) file->add(record);
  if (bed_) bed_->add(record);
  if (!status().ok()) failed_.store(true, std::memory_order_relaxed);
}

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
  static const Status kOk;
  return bed_ ? bed_->status() : kOk;
}

}  // namespace rovalta::cli
