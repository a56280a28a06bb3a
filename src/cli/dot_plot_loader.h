// Finds and loads the dot-plot module that was built and installed with
// this program.
#pragma once

#include <string>

#include "plot/dot_plot_module.h"

namespace rovalta::cli {

struct LoadedDotPlot {
  plot::SaveDotPlotFn save = nullptr;  // null when the module could not be loaded
  std::string error;                   // then, why
};

// Looks beside the executable, then in ../lib/rovalta from its folder (the
// installed layout); never in the working folder or a search path.
LoadedDotPlot load_dot_plot_module();

}  // namespace rovalta::cli
