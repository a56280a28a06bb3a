// The files a command saves, committed once its searches have ended, and
// what it tells of what they hold.
#pragma once

#include <vector>

#include "cli/options.h"
#include "cli/search_files.h"
#include "cli/values.h"
#include "cli/voice.h"
#include "plot/dot_plot_module.h"

namespace rovalta::cli {

// What a command that saves nothing says.
inline constexpr const char* kNothingSaved =
    "no output was asked for (-o, --nucleotides, --bed, --bedpe, --tandem-arrays, --hairpins, --families, --gff3, "
    "--summary, --dotplot), so nothing was saved";

// Saves the dot plot of `plane`: the records of the command's searches,
// each search's read from its slots before the next one clears them.
Status save_dot_plot_file(RepeatPlane plane, const std::vector<SequenceRecord>& records, const Options& o,
                          const Values& values, plot::SaveDotPlotFn save_dot_plot);

// Saves the files that took every search's records, and tells what they hold.
Status save_command_files(CommandFiles& files, const Options& o, const Voice& voice);

}  // namespace rovalta::cli
