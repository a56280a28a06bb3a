// rovalta-cli FILE --tandem-repeats OUT: the tandem repeat finder on the
// loaded records, alone, with its settings from --tandem-repeat-settings.
#pragma once

#include <string>

#include "align/tandem_repeats.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "io/status.h"

namespace rovalta::cli {

struct TandemRepeatChoices {
  TandemRepeatSettings settings;
  bool letters = false;  // the array's letters as a last column
};

// "periods=1-2000,weights=2,7,7,min-score=50,min-copies=1.85,letters", any
// of them in any order; the rest keep their defaults.
StatusOr<TandemRepeatChoices> read_tandem_repeat_settings(const std::string& text);

Status tandem_repeats_command(const Options& o, StandardStreams& streams);

}  // namespace rovalta::cli
