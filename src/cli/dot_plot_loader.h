// Finds and loads the dot-plot module that was built and installed with
// this program.
#pragma once

#include <string>

#include "cli/options.h"
#include "io/status.h"
#include "plot/dot_plot_module.h"

namespace rovalta::cli {

// Looks beside the executable, then in ../lib/rovalta from its folder (the
// installed layout); never in the working folder or a search path. Fails
// with what --dotplot tells the user when there is none to load.
StatusOr<plot::SaveDotPlotFn> load_dot_plot_module();

// The dot plot's drawing, loaded only when a dot plot is asked for: null
// otherwise.
StatusOr<plot::SaveDotPlotFn> dot_plot_drawing(const Options& o);

}  // namespace rovalta::cli
