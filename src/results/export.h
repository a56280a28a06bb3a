// The files a search's results are saved to: the records file and the
// nucleotides file, in the program's own formats, and BED and BEDPE for
// genome tools. Each is written whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "io/status.h"
#include "run/search_results.h"
#include "store/loader.h"

namespace rovalta {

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

// The records of pattern searches as BED6, one line per record: the
// sequence record's name, start and end (0-based, end exclusive) within it;
// as the name, the offset into the pattern where the matched letters begin
// ("_mirror" added for a backward reading); the mismatches the hit used as
// the score; and the strand: + for the forward reading, - for a search of
// the pattern's reverse complement (whose lines place the matched letters
// on the forward strand and count the offset in the pattern as given), "."
// for the backward reading, which reverses the pattern without
// complementing it. The file is written whole at commit, or not at all.
class PatternBedFile {
 public:
  PatternBedFile(const std::string& path, const std::vector<SequenceRecord>& records);

  // Adds the lines of one finished search; `of_reverse_complement` says
  // that its pattern is the reverse complement of the one given. With a
  // `probe` name, the name column is that name, followed by ":OFFSET" when
  // the matched letters begin past the probe's first letter.
  Status add(const SearchResults& results, bool of_reverse_complement, const std::string& probe = {});
  Status commit();
  const ExportCounts& counts() const { return counts_; }

 private:
  AtomicFile out_;
  const std::vector<SequenceRecord>& records_;
  ExportCounts counts_;
};

// The BED file of one search, forward or backward.
StatusOr<ExportCounts> write_pattern_bed(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                         const std::string& path);

// The records of a tandem search as BEDPE, one line per pair of copies: the
// first copy and the second, each as record name, start and end (0-based,
// end exclusive); the kind (direct, complement, mirror, reverse-complement)
// as the name; the mismatches used as the score; the strands + + for a
// direct copy, + - for a reverse complement, and + . for the complementary
// and mirrored copies, which no strand describes. A pair that the search
// found from both of its copies (each copy's search index found the other)
// has one line, the one found from the lower copy.
StatusOr<ExportCounts> write_tandem_bedpe(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                          const std::string& path);

}  // namespace rovalta
