// The tandem repeats' file: one array a line, BED's columns first, or a
// GFF3 track when the name ends in .gff3.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "align/tandem_repeats.h"
#include "io/status.h"
#include "store/loader.h"

namespace rovalta {

// Whether `path` names a GFF3 file (.gff3, any case).
bool names_gff3(const std::string& path);

// Writes the arrays of each record (arrays[r] those of records[r], by
// start), whole or not at all. Tab-separated, after a '#' header line:
// record, start, end (0-based, end exclusive, in the record), period,
// copies (one decimal), consensus unit, identity and indels (% of the
// alignment's columns, one decimal), score, and with `letters` given (the
// records' letters) the array's letters. As GFF3: a tandem_repeat feature
// per array (1-based, inclusive; the score its score) with period, copies
// and consensus as attributes; the records need names of their own.
Status write_tandem_repeats(const std::string& path, const std::vector<std::vector<TandemRepeat>>& arrays,
                            const std::vector<SequenceRecord>& records,
                            const std::vector<std::string_view>* letters = nullptr);

}  // namespace rovalta
