// rovalta-cli FILE --hairpins OUT with no search: the gapped hairpin
// finder on the loaded records, alone, einverted's scoring, with its
// settings from --hairpin-settings and the spacer from --min-gap and
// --max-gap.
#pragma once

#include <string>

#include "align/gapped_hairpins.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "io/status.h"

namespace rovalta::cli {

// "weights=3,4,12,min-score=50,max-length=2000", any of them in any order,
// and the spacer's bounds from the options; the rest keep their defaults.
StatusOr<GappedHairpinSettings> read_hairpin_settings(const Options& o);

Status hairpins_command(const Options& o, StandardStreams& streams);

}  // namespace rovalta::cli
