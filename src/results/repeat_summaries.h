// Summaries of a tandem search's records for the questions its pairs of
// copies answer only indirectly: the tandem arrays that overlapping direct
// copies make up, and the hairpins that reverse-complement copies with a
// spacer make up. Tab-separated, a header line naming the columns, the
// places in BED's coordinates (record name, 0-based start, exclusive end),
// so that genome tools and browsers read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "results/export.h"

namespace rovalta {

// The letters [start, end) of one sequence record repeated with a period.
struct TandemArray {
  std::int32_t start = 0, end = 0;  // buffer positions
  std::int32_t period = 0;
  double identity = 0;  // per cent of the letters that equal the letter a period on
};

// Direct records whose second copy starts inside the first (start - search
// index no more than the length) are a stretch repeated with that period.
// Those of one period whose stretches overlap are merged into one array,
// cut into its parts in single sequence records (of two copies or more),
// and its ends trimmed to where a whole period of letters equals the next
// (a budget forgives the mismatches beside an array too). An array is left
// out when arrays of shorter periods that divide its own, each at least
// about as alike, together cover nine tenths of it: each array appears with
// its smallest period. One line per array, by start: name, start, end,
// period, copies (length / period, one decimal), the unit (the array's
// first period of letters; a control byte among them, a tab say, as '?', so
// that the columns stay columns), and the identity in per cent with one
// decimal (matches between neighbouring copies, as TRF counts them).
class TandemArraysFile : public RecordOutput {
 public:
  TandemArraysFile(const std::string& path, const Store& store, const std::vector<SequenceRecord>& records);
  void add(const RepeatRecord& record) override;
  Status commit() override;
  const Status& status() const override { return out_.status(); }
  std::int64_t arrays() const { return written_; }

 private:
  // The array with its ends trimmed and its identity.
  TandemArray trimmed(TandemArray array) const;
  void write(const TandemArray& array);

  AtomicFile out_;
  const Store& store_;
  const std::vector<SequenceRecord>& records_;
  // The array of each sequence record and period (record << 32 | period)
  // that the next record of that period may extend.
  std::unordered_map<std::uint64_t, TandemArray> open_;
  std::vector<TandemArray> merged_;
  std::int64_t written_ = 0;
};

// Whether the records of `request` make up tandem arrays: those of a direct
// tandem search.
bool makes_tandem_arrays(const SearchRequest& request);

// Reverse-complement records whose right arm (the second copy) ends after
// the left arm (the first) begins: one line per pair of arms, by the left
// arm's start: name, start of the left arm, end of the right arm, arm
// length, spacer (the letters between the arms) and the mismatches between
// the arms. Arms that run into each other, as a palindrome's copies do, are
// cut at the centre (a spacer of 0 or 1), and unpaired letters at either
// end of the arms (which a budget forgives) are cut off; arms then shorter
// than `min_length` (the search's), and arms in two records, are left out.
// Where the search kept duplicates, the shorter arms around one spacer that
// a longer pair already holds are left out. Cutting unpaired inner letters
// widens the spacer: under the search's most gap it stops where the spacer
// would pass it, and the arm keeps those letters as mismatches.
class HairpinsFile : public RecordOutput {
 public:
  HairpinsFile(const std::string& path, const Store& store, const std::vector<SequenceRecord>& records,
               std::int32_t min_length);
  // Takes the spacer bound of the search whose records come next.
  void begin_search(const SearchRequest& request) { most_spacer_ = request.gap.most; }
  void add(const RepeatRecord& record) override;
  Status commit() override;
  const Status& status() const override { return out_.status(); }
  std::int64_t hairpins() const { return written_; }

 private:
  AtomicFile out_;
  const Store& store_;
  const std::vector<SequenceRecord>& records_;
  std::int32_t min_length_;
  std::optional<std::int32_t> most_spacer_;
  std::unordered_set<std::uint64_t> spacers_;  // (first, last + 1) of each spacer listed
  std::int64_t written_ = 0;
};

// Whether the records of `request` make up hairpins: those of a
// reverse-complement tandem search.
bool makes_hairpins(const SearchRequest& request);

}  // namespace rovalta
