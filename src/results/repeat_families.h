// Repeat families and repeat coverage: what the pairs of copies of one or
// more tandem searches say about a genome as a whole.
//
// Glossary: a pair is two copies a search found alike (RepeatPair); a copy
// is a stretch of one sequence record; a family is the copies that pairs
// join, directly or through other copies; a locus is the place of one copy
// of a family, where the pieces of that copy that pairs name are merged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/atomic_file.h"
#include "results/export.h"

namespace rovalta {

struct FamilyCopy {
  std::int32_t start = 0, end = 0;  // buffer positions [start, end), inside one sequence record
  std::int32_t record = 0;          // index into the sequence records
  // '+' or '-': the strand against the family's first copy on which the
  // direct and reverse-complement pairs place it; '.' when only
  // complementary or mirrored pairs name it.
  char strand = '.';
};

struct RepeatFamily {
  std::int32_t id = 0;  // 1 for the family of the most copies
  std::vector<FamilyCopy> copies;  // by position
  std::int32_t median_length = 0;  // the lower median of the copies' lengths
  std::uint8_t kinds = 0;          // bit 1 << RepeatKind of each kind of pair that joins the family
};

struct RepeatFamilies {
  std::vector<RepeatFamily> families;  // by id: most copies first, then by the first copy's position
  std::vector<std::int32_t> family_of_pair;  // per pair: the id of its family, 0 when it joins none
};

// The families of `pairs`, by these rules:
// 1. Pairs of one kind whose copies follow one another on both copies, with
//    gaps (or overlaps) of at most `join_gap` letters on each, are pieces of
//    one longer pair, parted by a change that the search did not forgive.
// 2. A pair whose two copies overlap joins no family: it is a tandem array
//    or a hairpin, which those summaries describe.
// 3. Copies are taken longest first; one that a longer copy kept before it
//    covers for 80 % of its length or more is that copy (where several do,
//    the one that reaches farthest), and the others are kept.
// 4. Pairs join the kept copies into families.
// 5. A family's copies that overlap, or lie within `join_gap` letters of
//    each other in one record, are one copy: their span. A family of one
//    copy after this is no family.
// The search's minimum length makes a good `join_gap`.
RepeatFamilies find_families(const std::vector<RepeatPair>& pairs, std::int32_t join_gap);

// "direct,reverse-complement": the names of the kinds in `kinds`, in the
// order of RepeatKind.
std::string repeat_kinds_text(std::uint8_t kinds);

// The pairs of one or more tandem searches, kept for their families.
class RepeatPairs {
 public:
  explicit RepeatPairs(std::size_t most_pairs) : most_pairs_(most_pairs) {}
  // False, and the pair is not kept, once `most_pairs` are kept.
  bool add(const RepeatPair& pair);
  const std::vector<RepeatPair>& pairs() const { return pairs_; }
  // The pairs, moved out.
  std::vector<RepeatPair> take() { return std::move(pairs_); }

 private:
  std::size_t most_pairs_;
  std::vector<RepeatPair> pairs_;
};

// How many pairs fit in a share of the memory: the families of more would
// not be found.
std::size_t pairs_that_fit();
// The failure of a search whose pairs passed `kept`.
Status too_many_pairs(std::size_t kept);

// The pairs of the result slots of a tandem search (none for a pattern
// search, or before any search); or the first record that does not
// convert, or too_many_pairs past pairs_that_fit().
StatusOr<std::vector<RepeatPair>> pairs_of(const SearchResults& results, const std::vector<SequenceRecord>& records);

// The families file, TSV with a header line: one line per copy, the
// families by id and each family's copies by position. Columns: family id,
// record name, start and end (0-based, end exclusive, in the record's own
// coordinates), strand, length, then the family's copies, median copy
// length and kinds of pair.
Status write_families_file(const std::string& path, const RepeatFamilies& found,
                           const std::vector<SequenceRecord>& records);

// The families' copies as BED6, for genome tools: record name, start and
// end (0-based, end exclusive), "family" and the family's id as the name,
// score 0, and the copy's strand; sorted by record, in the order of the
// loaded files, then by start and end, as bedtools sort -faidx sorts them.
Status write_families_bed(const std::string& path, const RepeatFamilies& found,
                          const std::vector<SequenceRecord>& records);

// Why the records' names cannot be the sequence ids of a track, if they
// cannot (bad_value): a genome browser finds each feature's record by its
// name in the sequence file, so every record needs a name, and one of its
// own. The message names the first record at fault and the others that
// share its name, with their buffer positions.
Status check_track_names(const std::vector<SequenceRecord>& records);

// `name` as a GFF3 sequence id: each byte outside a-z, A-Z, 0-9 and
// .:^*$@!+_?-| as %XX.
std::string sequence_id_of(std::string_view name);

// The pairs as a GFF3 track: each copy of each pair a repeat_region feature
// (1-based, inclusive), with its pair (ID PAIR.1 and PAIR.2, Name the
// pair's number), family when it joins one, kind and mismatches as
// attributes; the features by position. The sequence ids are the records'
// names with each byte outside a-z, A-Z, 0-9 and .:^*$@!+_?-| written %XX,
// as GFF3 has them; the attribute values are the writer's own words and
// numbers, which need no escapes. Fails, writing nothing, when
// check_track_names does.
Status write_repeat_track(const std::string& path, const std::vector<RepeatPair>& pairs,
                          const std::vector<std::int32_t>& family_of_pair,
                          const std::vector<SequenceRecord>& records);

// How much of each sequence record the copies of tandem searches' pairs
// cover, counted as the pairs come: one bit per letter.
class RepeatCoverage {
 public:
  RepeatCoverage(const std::vector<SequenceRecord>& records, std::int32_t letters);
  void add(const RepeatPair& pair);

  struct Row {
    std::string name;  // the record's, or "total"
    std::int64_t letters = 0, covered = 0;
    std::int64_t pairs[kRepeatKinds] = {};  // of each kind, with a copy in the record
    std::int32_t longest = 0;               // the longest pair with a copy in the record
    // covered / letters in per cent; 0 for a record without letters.
    double covered_percent() const;
  };
  // One row per sequence record, then the total.
  std::vector<Row> rows() const;

 private:
  void cover(std::int32_t start, std::int32_t end);

  const std::vector<SequenceRecord>& records_;
  std::vector<std::uint64_t> bits_;  // bit p: position p lies in a copy
  std::vector<Row> counts_;          // per record, without names and letters
  Row total_;
};

// The coverage as TSV with a header line: per record and in total, the
// letters, those covered by at least one copy, that share in per cent (two
// decimals), the pairs of each kind and the longest pair.
Status write_coverage_file(const std::string& path, const RepeatCoverage& coverage);

}  // namespace rovalta
