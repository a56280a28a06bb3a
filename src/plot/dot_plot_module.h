// The dot plot as a module of its own, which the command line loads only
// when a dot plot is asked for: its other runs start without Qt, some 15 ms
// and 8 MiB sooner and lighter.
#pragma once

#include <string>
#include <vector>

#include "io/status.h"
#include "plot/plot_labels.h"
#include "results/repeat_plane.h"
#include "store/loader.h"

namespace rovalta::plot {

inline constexpr const char* kModuleFile = "librovalta-dotplot.so";
inline constexpr const char* kModuleEntry = "rovalta_save_dot_plot";

// save_dot_plot, as the module exports it.
using SaveDotPlotFn = Status (*)(RepeatPlane plane, const std::vector<SequenceRecord>& records,
                                 const PlotLabels& labels, const std::string& path, int width, int height);

}  // namespace rovalta::plot
