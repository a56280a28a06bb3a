#include "cli/run_to_end.h"

#include <cstdio>
#include <memory>

#include "cli/search_progress_line.h"
#include "results/export.h"
#include "run/progress.h"

namespace rovalta::cli {

namespace {

// Runs the search to its end, showing its progress after its first second,
// with its records in `files` when there are files.
StatusOr<SearchResults> search_to_end(Store& store, const SearchRequest& request, const Options& o,
                                      RunOptions options, ProgressLine& line, SearchFiles* files) {
  const bool streamed = files && streams_records(request, o);
  if (streamed) options.records = [files](const RepeatRecord& r) { files->add(r); };
  options.spill_over = slot_memory_share();
  StatusOr<std::unique_ptr<SearchRun>> started = SearchRun::start(store, request, std::move(options));
  if (!started.ok()) return started.status();
  SearchRun& run = **started;
  SearchProgressLine progress(store, line, fit_range(request, store.sequence().real_len).range_end);
  while (!run.wait_for(std::chrono::seconds(1))) {
    SearchProgress at = run.progress();
    if (streamed) at.found = files->filled_slots();
    progress.update(at);
    // A file that cannot be written ends the search: it would be lost work.
    if (streamed && files->failed()) run.stop();
  }
  const Status ended = run.wait();
  line.clear();
  if (streamed && files->failed()) return files->status();
  // A search that did not finish has no results to save: the files asked
  // for keep what they held.
  if (!ended.ok()) return offering_force(ended);
  if (files && !streamed) {
    if (Status added = add_slots(run.results(), *files); !added.ok()) return added;
  }
  return run.results();
}

}  // namespace

StatusOr<SearchResults> run_search(Store& store, const SearchRequest& request, const Options& o, int workers,
                                   SequenceIndex* index, ProgressLine& line, const Voice& voice,
                                   const std::string& label, SearchFiles* files, std::optional<ShardPart> shard) {
  if (request.kind == SearchKind::tandem && request.mismatches_forgiven() >= request.min_length)
    warn(std::to_string(request.mismatches_forgiven()) + " mismatches at a minimum length of " +
         std::to_string(request.min_length) + " forgive every letter: every pair of positions is a repeat");
  // The run fits the range itself; the exact mode keeps the range as given.
  const FittedRange fitted = fit_range(request, store.sequence().real_len);
  if (fitted.cut)
    warn("the range reaches past the loaded letters, so it ends at " + std::to_string(fitted.range_end) +
         " (the most --count can be here)");
  const auto began = std::chrono::steady_clock::now();
  StatusOr<SearchResults> found = search_to_end(
      store, request, o,
      {.workers = workers, .index = index, .most_pairs = o.force ? 0 : kMostComparisons, .shard = std::move(shard)}, line,
      files);
  if (!found.ok()) return found.status();
  if (request.kind == SearchKind::tandem && progress_counts(store).processed == 0) {
    // The range's end is where it ends, so a start past it searches nothing.
    warn(std::string("the range held no search index, so nothing was searched") +
         (request.start > request.range_end && o.region.empty()
              ? " (--count is where the range ends, not how many positions it holds)"
              : ""));
  }
  if (!voice.quiet && files) say(label + found_text(*files, began));
  return found;
}

bool streams_records(const SearchRequest& request, const Options& o) {
  return o.dot_plot_path.empty() && writes_slots_in_order(request);
}

Status offering_force(const Status& ended) {
  if (ended.code() != Status::Code::too_much_work) return ended;
  return {ended.code(), ended.message() + " Run it anyway with --force."};
}

std::string seconds_since(std::chrono::steady_clock::time_point began) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  return seconds;
}

std::string found_text(const SearchFiles& found, std::chrono::steady_clock::time_point began) {
  return std::to_string(found.records()) + " records in " + std::to_string(found.filled_slots()) + " slots, found in " +
         seconds_since(began);
}

}  // namespace rovalta::cli
