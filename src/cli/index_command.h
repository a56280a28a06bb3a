// rovalta-cli FILE... --index FILE with no search: builds the index of the
// loaded letters and saves it to FILE, or checks the one that FILE holds,
// for later runs to map. The files' statistics and --view are printed as
// with no index.
#pragma once

#include "cli/options.h"
#include "cli/standard_streams.h"
#include "io/status.h"

namespace rovalta::cli {

Status index_command(const Options& o, StandardStreams& streams);

}  // namespace rovalta::cli
