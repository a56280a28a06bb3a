// rovalta-cli FILE... with no search: loads the files and prints their
// statistics (their records too with --list-records), then the letters that
// --view names.
#pragma once

#include "cli/options.h"
#include "cli/standard_streams.h"
#include "io/status.h"

namespace rovalta::cli {

Status view_command(const Options& o, StandardStreams& streams);

}  // namespace rovalta::cli
