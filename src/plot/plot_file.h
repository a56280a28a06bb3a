// The dot plot as a file, for a front end that has no Qt of its own.
#pragma once

#include <string>
#include <vector>

#include "io/status.h"
#include "run/search_results.h"
#include "store/loader.h"

namespace rovalta::plot {

// Draws the records of `results`, `width` by `height` pixels, and saves the
// picture: SVG when `path` ends in ".svg", else PNG.
Status save_dot_plot(const SearchResults& results, const std::vector<SequenceRecord>& records,
                     const std::string& path, int width, int height);

}  // namespace rovalta::plot
