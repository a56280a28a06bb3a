// The dot plot as a file, for a front end that has no Qt of its own.
#pragma once

#include <string>
#include <vector>

#include "search/export.h"
#include "store/store.h"

namespace rovalta::plot {

// Draws the records of the store's last search, `width` by `height` pixels,
// and saves the picture: SVG when `path` ends in ".svg", else PNG.
WriteResult save_dot_plot(const Store& store, const std::vector<SequenceRecord>& records, const std::string& path,
                          int width, int height);

}  // namespace rovalta::plot
