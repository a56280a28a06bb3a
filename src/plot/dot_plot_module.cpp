/*
 * Exports save_dot_plot under one C-linkage name that a loader can find as plain text; the plane
 * is moved on, not copied, and the assertion at the end stops the build if the signature drifts
 * from SaveDotPlotFn.
 */
#include "plot/dot_plot_module.h"

#include <type_traits>
#include <utility>

#include "plot/plot_file.h"

extern "C" rovalta::Status rovalta_save_dot_plot(rovalta::RepeatPlane plane,
                                                 const std::vector<rovalta::SequenceRecord>& records,
                                                 const rovalta::plot::PlotLabels& labels, const std::string& path,
                                                 int width, int height) {
  return rovalta::plot::save_dot_plot(std::move(plane), records, labels, path, width, height);
}

// The exported name is the one the command line looks up.
static_assert(std::is_same_v<decltype(&rovalta_save_dot_plot), rovalta::plot::SaveDotPlotFn>);
