// The files a search's results are saved to: the records file and the
// nucleotides file, in the program's own formats, and BED and BEDPE for
// genome tools. Each is written whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The records of a pattern search as BED6, one line per record: the
// sequence record's name, start and end (0-based, end exclusive) within it,
// the pattern offset as the name ("mirror" added for a backward reading),
// the mismatches the hit used as the score, and the strand: + for the
// forward reading, "." for the backward one, which reverses the pattern
// without complementing it. A hit outside the records, or across two, has
// no such line; the count of those is returned.
StatusOr<std::int64_t> write_pattern_bed(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                         const std::string& path);

// The records of a tandem search as BEDPE, one line per record: the first
// copy and the second, each as record name, start and end (0-based, end
// exclusive); the kind (direct, complement, mirror, reverse-complement) as
// the name; the mismatches used as the score; the strands + + for a direct
// copy, + - for a reverse complement, and + . for the complementary and
// mirrored copies, which no strand describes. Copies outside the records or
// across two have no line; the count of those is returned.
StatusOr<std::int64_t> write_tandem_bedpe(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                          const std::string& path);

}  // namespace rovalta
