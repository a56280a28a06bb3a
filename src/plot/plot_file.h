// The dot plot as a file, for a front end that has no Qt of its own.
#pragma once

#include <string>
#include <vector>

#include "io/status.h"
#include "plot/plot_labels.h"
#include "results/repeat_plane.h"
#include "store/loader.h"

namespace rovalta::plot {

// Draws the records of `plane`, `width` by `height` pixels, with the texts
// of `labels`, and saves the picture: SVG when `path` ends in ".svg", else
// PNG.
Status save_dot_plot(RepeatPlane plane, const std::vector<SequenceRecord>& records, const PlotLabels& labels,
                     const std::string& path, int width, int height);

}  // namespace rovalta::plot
