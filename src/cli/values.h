// The values of the command line, converted with the conversion the windows
// use and checked before any file is read, so that a typo does not cost a
// genome load; and the parts of the search request that only the load can
// give.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "cli/region.h"
#include "cli/standard_streams.h"
#include "io/status.h"
#include "run/search_request.h"
#include "store/loader.h"
#include "store/store.h"

namespace rovalta::cli {

struct Values {
  int workers = 1;
  std::optional<SearchRequest> search;  // range_end still to come from the load without --count
  std::int64_t pattern_dropped = 0;     // letters of --pattern that are not in the pattern
  std::optional<Region> region;
  std::optional<std::pair<std::int32_t, std::int32_t>> view;  // start, count
  std::optional<Region> view_region;
  bool view_as_fasta = false;
  int dot_plot_width = 0, dot_plot_height = 0;
};

// The search request of the options, or "--option: message" for the first
// value that no search can run with.
StatusOr<Values> convert_values(const Options& o);

// The values converted, then the outputs and standard input checked: all
// that a command over sequence files refuses before it reads the first.
StatusOr<Values> checked_values(const Options& o, const StandardStreams& streams);

// The request's range once the files are loaded: to the loaded length
// without --count, and the search indices of --region.
Status set_range(SearchRequest& request, const Options& o, const Values& values, const Store& store,
                 const std::vector<SequenceRecord>& records);

// The parts of a settings list between `separator`s ("a,b,,c": a, b, "", c).
std::vector<std::string_view> split_list(std::string_view text, char separator);

}  // namespace rovalta::cli
