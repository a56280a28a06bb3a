/*
 * Produces the files of a whole search from the hits that its parts saved. The search, the letter
 * case and, unless --sequence-file is given, the file names come from the first shard's header and
 * are written into a copy of the options, on which the usual checks, load and saving then run.
 * Whatever can be refused from the headers and options is refused before the load. The merged hits
 * reach SearchFiles either one by one during the merge or from the finished slots after it.
 */
#include "cli/merge_command.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cli/dot_plot_loader.h"
#include "cli/load.h"
#include "cli/output_checks.h"
#include "cli/progress_line.h"
#include "cli/run_to_end.h"
#include "cli/saved_files.h"
#include "cli/search_files.h"
#include "cli/values.h"
#include "cli/voice.h"
#include "results/export.h"
#include "results/repeat_summaries.h"
#include "run/shard_file.h"
#include "store/store.h"

namespace rovalta::cli {

namespace {

using Shards = std::vector<std::pair<std::string, ShardHeader>>;

// The shards' headers, in the order of their parts; fails when they are not
// the parts of one search.
StatusOr<Shards> read_shards(const Options& o) {
  Shards shards;
  for (const std::string& path : o.shards) {
    if (path == "-") return Status::bad_value("merge: a shard file is read twice, so it cannot be standard input (-)");
    StatusOr<ShardHeader> header = read_shard_header(path);
    if (!header.ok()) return header.status();
    shards.emplace_back(path, std::move(*header));
  }
  // The shards may be given in any order on the command line; from here on they are taken as
  // order_shards leaves them.
  return order_shards(std::move(shards));
}

// The outputs that the shards' search cannot make.
Status check_outputs_against(const SearchRequest& request, const Options& o) {
  // The request tested here is the shards', known only once a header is read, so these pairings
  // cannot be checked while the options are parsed.
  if (!o.bed_path.empty() && request.kind != SearchKind::pattern)
    return Status::bad_value("--bed goes with a pattern search");
  if (!o.bedpe_path.empty() && request.kind != SearchKind::tandem)
    return Status::bad_value("--bedpe goes with a tandem search");
  if (!o.tandem_arrays_path.empty() && !makes_tandem_arrays(request))
    return Status::bad_value("--tandem-arrays goes with a direct tandem search; the shards' is another");
  if (!o.hairpins_path.empty() && !makes_hairpins(request))
    return Status::bad_value("--hairpins goes with a reverse-complement tandem search; the shards' is another");
  if (o.saves_families() && request.kind != SearchKind::tandem)
    return Status::bad_value(
        "--families, --families-bed, --gff3 and --summary go with a tandem search; the shards' is a pattern search");
  return {};
}

}  // namespace

Status merge_command(const Options& given, StandardStreams& streams) {
  StatusOr<Shards> ordered = read_shards(given);
  if (!ordered.ok()) return ordered.status();
  // This refers into `ordered`, which must stay in place to the end: the request is used again for
  // the shared files and the choice of streaming.
  const SearchRequest& request = ordered->front().second.request;
  if (Status outputs = check_outputs_against(request, given); !outputs.ok()) return outputs;
  // The search and the data are the shards': the same letters, which the
  // merge checks against their digest, may lie in files of other names.
  Options o = given;
  o.files = given.sequence_files.empty() ? ordered->front().second.files : given.sequence_files;
  o.ignore_case = ordered->front().second.upper_case;
  o.search = request.kind;
  // The conversion and the checks below read the options, so they come after the shards' search
  // and files are filled in.
  StatusOr<Values> values = convert_values(o);
  if (!values.ok()) return values.status();
  if (Status outputs = check_outputs(o, streams.output_was_closed()); !outputs.ok()) return outputs;
  const Voice voice = voice_of(o);
  // Asked for before the load, so a picture that cannot be drawn fails before the long work.
  const StatusOr<plot::SaveDotPlotFn> drawing = dot_plot_drawing(o);
  if (!drawing.ok()) return drawing.status();
  ProgressLine line(o.quiet);
  Store store;
  StatusOr<std::vector<SequenceRecord>> records = load_files(store, o, line, voice, streams);
  if (!records.ok()) return records.status();
  const auto began = std::chrono::steady_clock::now();
  CommandFiles shared(store, *records, o, request.min_length);
  shared.begin_search(request);
  // SearchFiles is given a pointer to `shared`, so `shared` is declared first and outlives it.
  SearchFiles files(store, o, true, &shared);
  const bool streamed = streams_records(request, o);
  // An empty sink means that nothing is streamed; the hits are then added from the merged slots
  // below. The sink holds a reference to `files`, which lives past the merge.
  StatusOr<SearchResults> merged = merge_shards(
      store, *ordered, streamed ? RecordSink([&files](const RepeatRecord& r) { files.add(r); }) : RecordSink());
  if (!merged.ok()) return merged.status();
  if (!streamed) {
    if (Status added = add_slots(*merged, files); !added.ok()) return added;
  }
  if (!voice.quiet) say("merged " + std::to_string(ordered->size()) + " shard files: " + found_text(files, began));
  // The record files are committed before the picture and the shared files, so a failure in those
  // later steps comes after the hits are committed.
  if (Status committed = files.commit(); !committed.ok()) return committed;
  if (*drawing) {
    StatusOr<RepeatPlane> plotted = read_repeat_plane(*merged);
    if (!plotted.ok()) return plotted.status();
    if (Status drawn = save_dot_plot_file(std::move(*plotted), *records, o, *values, *drawing); !drawn.ok())
      return drawn;
  }
  return save_command_files(shared, o, voice);
}

}  // namespace rovalta::cli
