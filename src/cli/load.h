// The sequence files loaded into the store as every command loads them
// (a merge, those its shards were made of): their statistics and records
// printed as the options and the voice say, what looks wrong in them
// warned of, and the checks of standard input before it is read.
#pragma once

#include <vector>

#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/standard_streams.h"
#include "cli/voice.h"
#include "io/status.h"
#include "store/loader.h"
#include "store/store.h"

namespace rovalta::cli {

// Standard input can be read once, and only when it is open: a later "-"
// gets a warning, since it loads nothing, and a closed one is an error.
Status check_standard_input(const Options& o, const StandardStreams& streams);

// Allocates `store` and loads the files of `o` into it, showing the load
// on `line`; checks that the records' names can be the track's sequence
// ids, if a track is asked for, and shrinks the store to what was loaded,
// since nothing more is. Returns the sequence records, for the options that
// name or place hits in them.
StatusOr<std::vector<SequenceRecord>> load_files(Store& store, const Options& o, ProgressLine& line,
                                                 const Voice& voice, StandardStreams& streams);

// Names that two or more records share: their BED lines look alike.
void warn_about_shared_names(const std::vector<SequenceRecord>& records);

}  // namespace rovalta::cli
