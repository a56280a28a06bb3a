// rovalta-cli FILE... --tandem | --pattern TEXT | --pattern-file FILE: one
// search over the loaded files (a tandem search of each kind that --kinds
// names, or the pattern and, with --both-strands, its reverse complement),
// on one load and one index, its records saved to the files asked for as
// it writes them.
#pragma once

#include "cli/options.h"
#include "cli/standard_streams.h"
#include "io/status.h"

namespace rovalta::cli {

Status search_command(const Options& o, StandardStreams& streams);

}  // namespace rovalta::cli
