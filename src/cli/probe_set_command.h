// rovalta-cli FILE... --patterns FILE: searches each probe of the probe set
// as --pattern searches it, all on one load, one index and one pool of
// workers, and saves their hits in probe order to the one BED file.
#pragma once

#include "cli/options.h"
#include "cli/standard_streams.h"
#include "io/status.h"

namespace rovalta::cli {

Status probe_set_command(const Options& o, StandardStreams& streams);

}  // namespace rovalta::cli
