// rovalta-cli FILE... SEARCH --shard K/N --shard-file FILE: runs part K of
// N of the search's loop and saves its hits to FILE, with what the merge
// checks (the request, the data and the part of the loop), for rovalta-cli
// merge to save the files of the whole search.
#pragma once

#include "cli/options.h"
#include "cli/standard_streams.h"
#include "io/status.h"

namespace rovalta::cli {

Status shard_command(const Options& o, StandardStreams& streams);

}  // namespace rovalta::cli
