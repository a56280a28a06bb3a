// The letters that --view names, printed on standard output once the files
// are loaded, before any search.
#pragma once

#include <vector>

#include "cli/standard_streams.h"
#include "cli/values.h"
#include "io/status.h"
#include "store/loader.h"
#include "store/store.h"

namespace rovalta::cli {

// COUNT letters from buffer position START, or the letters of a region, as
// FASTA with --fasta; nothing without --view. Fails when the region is not
// among the records.
Status print_view(const Store& store, const std::vector<SequenceRecord>& records, const Values& values,
                  StandardStreams& streams);

}  // namespace rovalta::cli
