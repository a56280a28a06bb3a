// The files a search's results are saved to: the records file and the
// nucleotides file, in the program's own formats, and BED and BEDPE for
// genome tools. Each is written whole or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "io/atomic_file.h"
#include "io/status.h"
#include "records/repeat_records.h"
#include "run/search_results.h"
#include "store/loader.h"

namespace rovalta {

// `value` with `decimals` digits after the point, as the files print shares.
std::string with_decimals(double value, int decimals);

// The sequence record that holds buffer position p, or null; `records` are
// in buffer order and do not overlap.
const SequenceRecord* record_holding(const std::vector<SequenceRecord>& records, std::int64_t p);

// Whether a file of that name is FASTA by its extension: .fa, .fasta or
// .fna, compressed (.gz) or not.
bool names_fasta(std::string_view path);

// Appends the letters [from, to) of xrom as FASTA: an entry for each part
// that lies inside one sequence record, headed ">NAME:START-END" (1-based,
// inclusive: the region samtools faidx names so), 60 letters a line, so that
// samtools faidx indexes the file. Bytes go out as they are.
void append_fasta(std::string& text, const Store& store, const std::vector<SequenceRecord>& records,
                  std::int64_t from, std::int64_t to);

// For each filled slot 1 to real_len - 1, in order: the slot's text, CR LF.
Status write_records_file(const SearchResults& results, const std::string& path);

// For each filled slot 1 to real_len - 1, in order: the letters of xrom
// that the slot's first record names (from its first field, as many as its
// third field, none at or beyond c), CR LF. Bytes go out as they are.
Status write_nucleotides_file(const SearchResults& results, const std::string& path);

// What a BED or BEDPE file holds of the hits it was given. A hit whose
// copies run across a junction of sequence records (or out of every record)
// is cut to its parts that lie, on each copy, inside one record, at the same
// offsets of the hit on every copy; the parts of at least the search's
// minimum length are written.
struct ExportCounts {
  std::int64_t lines = 0;
  std::int64_t clipped = 0;      // hits written as their parts inside single records
  std::int64_t left_out = 0;     // hits with no such part: no line
  std::int64_t listed_once = 0;  // BEDPE: pairs found from both copies, whose second finding has no line
};

// A file fed one record at a time, in the order the records file lists
// them: slot after slot, ascending, and within a slot as the search wrote
// them. A search hands its records to one as it writes them, so that
// nothing grows with its output; or the records of the result slots are
// added afterwards (add_slots). Written whole at commit, or not at all.
class RecordOutput {
 public:
  virtual ~RecordOutput() = default;
  virtual void add(const RepeatRecord& record) = 0;
  virtual Status commit() = 0;
  // The first failure so far, naming the file.
  virtual const Status& status() const = 0;
};

// Adds the records of every filled slot (SearchResults::for_each_slot) to
// `output`, in order.
Status add_slots(const SearchResults& results, RecordOutput& output);
// Adds them and commits `output`: the file whole, or the first failure.
Status write_slots(const SearchResults& results, RecordOutput& output);

// The records file and the nucleotides file, from records as they come:
// byte for byte what write_records_file and write_nucleotides_file write of
// the slots the same records fill.
class RecordsFile : public RecordOutput {
 public:
  explicit RecordsFile(const std::string& path) : out_(path) {}
  void add(const RepeatRecord& record) override;
  Status commit() override;
  const Status& status() const override { return out_.status(); }

 private:
  AtomicFile out_;
  std::int64_t slot_ = -1;  // of the last record added
};

// Given `fasta_records`, each slot's letters are FASTA entries instead
// (append_fasta), named after those records.
class NucleotidesFile : public RecordOutput {
 public:
  NucleotidesFile(const std::string& path, const Store& store,
                  const std::vector<SequenceRecord>* fasta_records = nullptr)
      : out_(path), store_(store), fasta_records_(fasta_records) {}
  void add(const RepeatRecord& record) override;
  Status commit() override;
  const Status& status() const override { return out_.status(); }

 private:
  AtomicFile out_;
  const Store& store_;
  const std::vector<SequenceRecord>* fasta_records_;
  std::string entries_;  // a slot's FASTA entries, kept for the next slot's
  std::int64_t slot_ = -1;
};

// The records of pattern searches as BED6, one line per record: the
// sequence record's name, start and end (0-based, end exclusive) within it;
// as the name, the offset into the pattern where the matched letters begin
// ("_mirror" added for a backward reading); the mismatches the hit used as
// the score; and the strand: + for the forward reading, - for a search of
// the pattern's reverse complement (whose lines place the matched letters
// on the forward strand and count the offset in the pattern as given), "."
// for the backward reading, which reverses the pattern without
// complementing it. One file may take the records of several searches.
class PatternBedFile : public RecordOutput {
 public:
  PatternBedFile(const std::string& path, const Store& store, const std::vector<SequenceRecord>& records);

  // The records added from now on are those of `request` (whose pattern is
  // the store's query as they come); `of_reverse_complement` says that its
  // pattern is the reverse complement of the one given. With a `probe`
  // name, the name column is that name, followed by ":OFFSET" when the
  // matched letters begin past the probe's first letter. Given `letters`
  // (a probe's IUPAC codes as searched, which the store's query does not
  // hold) are the pattern, each meeting the letters code_matches says.
  void begin_search(const SearchRequest& request, bool of_reverse_complement, std::string probe = {},
                    std::string letters = {});
  void add(const RepeatRecord& record) override;
  Status commit() override;
  const Status& status() const override { return out_.status(); }
  const ExportCounts& counts() const { return counts_; }

 private:
  AtomicFile out_;
  const Store& store_;
  const std::vector<SequenceRecord>& records_;
  bool backward_ = false, of_reverse_complement_ = false;
  std::string probe_, letters_;
  std::int32_t min_length_ = 0;
  ExportCounts counts_;
};

// The BED file of one search, forward or backward.
StatusOr<ExportCounts> write_pattern_bed(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                         const std::string& path);

// One pair of copies of a tandem search's record, or the part of it that
// lies inside single sequence records: the first copy [first, first +
// length) and the second [second, second + length), whose letters run
// backwards from its end for an inverted kind.
struct RepeatPair {
  std::int32_t first = 0, second = 0, length = 0;
  std::int32_t first_record = 0, second_record = 0;  // indices into the sequence records
  std::int32_t mismatches = 0;                       // between the copies, as the search compared them
  RepeatKind kind = RepeatKind::direct;
};

// The pairs of a tandem search's records, as BEDPE lists them: a record
// whose copies run across a junction of sequence records (or out of every
// record) is cut to its parts that lie, on each copy, inside one record, at
// the same offsets on both, and the parts of at least the search's minimum
// length are its pairs. A pair that the search found from both of its copies
// (each copy's search index found the other) is given once, found from the
// lower copy: the lower finding is kept in mind until the slot of the
// higher copy has passed.
class TandemPairs {
 public:
  TandemPairs(const Store& store, const std::vector<SequenceRecord>& records) : store_(store), records_(records) {}
  // The records added from now on are those of `request`, one search's.
  void begin_search(const SearchRequest& request);
  // Calls `each` with the record's pairs, in order.
  void add(const RepeatRecord& record, const std::function<void(const RepeatPair&)>& each);
  const ExportCounts& counts() const { return counts_; }

 private:
  // A record found from the lower copy `lower` of the copy at `higher`.
  struct Finding {
    std::int32_t higher, lower, length;
  };
  struct HigherLater {
    bool operator()(const Finding& a, const Finding& b) const { return a.higher > b.higher; }
  };
  // Whether the lower copy's search index found this record's pair.
  bool found_from_lower(const RepeatRecord& record);

  const Store& store_;
  const std::vector<SequenceRecord>& records_;
  bool inverted_ = false, complement_ = false;
  RepeatKind kind_ = RepeatKind::direct;
  std::int32_t min_length_ = 0;
  ExportCounts counts_;
  std::priority_queue<Finding, std::vector<Finding>, HigherLater> later_;
  std::vector<Finding> at_this_index_;  // the findings whose higher copy is the current search index
  std::int64_t index_ = -1;             // of the last record added
};

// The pairs of tandem searches as BEDPE, one line per pair: the first copy
// and the second, each as record name, start and end (0-based, end
// exclusive); the kind (direct, complement, mirror, reverse-complement) as
// the name; the mismatches as the score; the strands + + for a direct copy,
// + - for a reverse complement, and + . for the complementary and mirrored
// copies, which no strand describes. One file may take the records of
// several searches.
class TandemBedpeFile : public RecordOutput {
 public:
  TandemBedpeFile(const std::string& path, const Store& store, const std::vector<SequenceRecord>& records)
      : out_(path), records_(records), pairs_(store, records) {}
  // The records added from now on are those of `request`.
  void begin_search(const SearchRequest& request) { pairs_.begin_search(request); }
  void add(const RepeatRecord& record) override;
  Status commit() override;
  const Status& status() const override { return out_.status(); }
  const ExportCounts& counts() const { return pairs_.counts(); }

 private:
  AtomicFile out_;
  const std::vector<SequenceRecord>& records_;
  TandemPairs pairs_;
};

StatusOr<ExportCounts> write_tandem_bedpe(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                          const std::string& path);

}  // namespace rovalta
