// The two files that the results are saved to: the records file and the
// nucleotides file. Both are written whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace rovalta {

struct WriteResult {
  bool ok = true;
  std::string message;  // for a failure: names the file and the reason
};

// Writes `bytes` as the file `path`, whole or not at all, as the files
// below are: for the pictures and other files made in memory.
WriteResult write_whole_file(const std::string& path, std::string_view bytes);

// For each filled slot 1 to real_len - 1, in order: the slot's text, CR LF.
WriteResult write_records_file(const Store& store, const std::string& path);

// For each filled slot 1 to real_len - 1, in order: the letters of xrom
// that the slot's first record names (from its first field, as many as its
// third field, none at or beyond c), CR LF. Bytes go out as they are.
WriteResult write_nucleotides_file(const Store& store, const std::string& path);

// A sequence record as the loader reports it: store positions [begin, end).
struct SequenceRecord {
  std::string name;
  std::int32_t begin, end;
};

// The records of the last pattern search as BED6, one line per record, read
// as the search the store last started (Store::last_search) wrote them:
// the sequence record's name, start and end (0-based, end exclusive) within
// it, the pattern offset as the name ("mirror" added for a backward
// reading), the mismatches the hit used as the score, and the strand: + for
// the forward reading, "." for the backward one, which reverses the pattern
// without complementing it. A hit outside the records, or across two, has
// no such line: `left_out` counts them.
WriteResult write_pattern_bed(const Store& store, const std::vector<SequenceRecord>& records, const std::string& path,
                              std::int64_t& left_out);

// The records of the last tandem search as BEDPE, one line per record, read
// as Store::last_search says: the
// first copy and the second, each as record name, start and end (0-based,
// end exclusive); the kind (direct, complement, mirror, reverse-complement)
// as the name; the mismatches used as the score; the strands + + for a
// direct copy, + - for a reverse complement, and + . for the complementary
// and mirrored copies, which no strand describes. Copies outside the records
// or across two have no line: `left_out` counts them.
WriteResult write_tandem_bedpe(const Store& store, const std::vector<SequenceRecord>& records, const std::string& path,
                               std::int64_t& left_out);

}  // namespace rovalta
