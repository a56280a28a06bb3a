// A search run to its end, with its progress on the progress line and its
// records in the command's files, and what a command says of how it went.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/progress_line.h"
#include "cli/search_files.h"
#include "cli/voice.h"
#include "index/sequence_index.h"
#include "run/search_run.h"
#include "store/store.h"

namespace rovalta::cli {

// Runs the search to its end, warning of a request that finds every pair
// or a range that holds nothing, and tells what it found; `label` names
// the search in the summary when there are more. Its records go to `files`
// (null for a shard, whose hits go to `shard`'s file); fails when the
// search could not start or did not finish, or a file could not be
// written.
StatusOr<SearchResults> run_search(Store& store, const SearchRequest& request, const Options& o, int workers,
                                   SequenceIndex* index, ProgressLine& line, const Voice& voice,
                                   const std::string& label, SearchFiles* files,
                                   std::optional<ShardPart> shard = std::nullopt);

// Whether the records go to the files as the search writes them: unless
// the dot plot reads them from the result slots afterwards, or the slots
// come downwards.
bool streams_records(const SearchRequest& request, const Options& o);

// A run's refusal says how to run it anyway.
Status offering_force(const Status& ended);

// "T s": the seconds since `began`, to a hundredth.
std::string seconds_since(std::chrono::steady_clock::time_point began);

// "R records in S slots, found in T s": what a search or a merge found, and
// how long it took since `began`.
std::string found_text(const SearchFiles& found, std::chrono::steady_clock::time_point began);

}  // namespace rovalta::cli
