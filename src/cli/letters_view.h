// The letters that --view names, printed on standard output once the files
// are loaded, before any search.
#pragma once

#include <vector>

#include "cli/load.h"
#include "cli/progress_line.h"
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

// How every command but the merge begins: the files loaded (load_files),
// then the letters --view asks for printed.
StatusOr<std::vector<SequenceRecord>> load_and_view(Store& store, const Options& o, const Values& values,
                                                    ProgressLine& line, const Voice& voice, StandardStreams& streams);

}  // namespace rovalta::cli
