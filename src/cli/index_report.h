// What became of the index file that --index names, told once the index
// has been built or mapped.
#pragma once

#include "cli/voice.h"
#include "index/sequence_index.h"

namespace rovalta::cli {

// Nothing without a file; a file that held another index, or one that
// could not be saved, is a warning beside a search (which goes on without
// it).
void report_index(const SequenceIndex& index, const Voice& voice);

}  // namespace rovalta::cli
