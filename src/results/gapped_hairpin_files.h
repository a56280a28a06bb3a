// The gapped hairpins' file: one pair of arms a line, BED's columns first.
#pragma once

#include <string>
#include <vector>

#include "align/gapped_hairpins.h"
#include "io/status.h"
#include "store/loader.h"

namespace rovalta {

// Writes the hairpins of each record (hairpins[r] those of records[r], by
// start), whole or not at all. Tab-separated, after a '#' header line:
// name, the left arm's start and the right arm's end (0-based, end
// exclusive, in the record), the two arms' lengths, the spacer, score, and
// the alignment's matches, mismatches and gap letters.
Status write_gapped_hairpins(const std::string& path, const std::vector<std::vector<GappedHairpin>>& hairpins,
                             const std::vector<SequenceRecord>& records);

}  // namespace rovalta
