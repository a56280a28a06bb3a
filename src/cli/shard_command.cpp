/*
 * Runs one part of a search's loop over the loaded files and saves its hits with a header that
 * describes the request, the data and the part. The command checks the values, loads the files and
 * settles the range before it hands over to the run. There the header is completed first, since
 * the writer takes it at construction; the hits then stream into the writer as they are found, and
 * a commit ends the file.
 */
#include "cli/shard_command.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/index_report.h"
#include "cli/letters_view.h"
#include "cli/load.h"
#include "cli/pattern_text.h"
#include "cli/progress_line.h"
#include "cli/run_to_end.h"
#include "cli/values.h"
#include "cli/voice.h"
#include "index/sequence_index.h"
#include "run/shard_file.h"
#include "store/fingerprint.h"
#include "store/store.h"

namespace rovalta::cli {

namespace {

// Runs the part of the search and saves its hits.
Status run_shard(Store& store, const SearchRequest& request, const Options& o, const Values& values,
                 SequenceIndex* index, ProgressLine& line, const Voice& voice) {
  namespace fs = std::filesystem;
  ShardHeader header;
  header.request = request;
  header.letters = store.sequence().letter_count();
  header.fingerprint = letters_fingerprint(store.sequence(), values.workers);
  header.upper_case = o.ignore_case;
  ShardCut cut{o.shard_part, o.shard_count};
  // With these weights the cut depends on the index, which therefore has to be built before the
  // range is worked out; other requests are cut without them.
  if (index && parts_weighed_by_index(request)) {
    // The parts are cut by the index's estimate of their work, so it comes first.
    line.show("building the index of " + std::to_string(store.sequence().letter_count()) + " letters");
    // Nothing sets this flag, so the build is never asked to stop early.
    const std::atomic<bool> stop{false};
    StatusOr<const SuffixIndex*> built = index->build_for(store, values.workers, stop);
    line.clear();
    if (!built.ok()) return built.status();
    cut.weights = *built;
  }
  header.range = loop_range_of(store, request, cut, values.workers);
  // Paths are made absolute so that they hold from another working directory. Standard input gives
  // an empty place, as does a path that cannot be resolved, and both are refused.
  for (const std::string& file : o.files) {
    std::error_code error;
    const std::string place = file == "-" ? "" : fs::absolute(file, error).string();
    if (place.empty() || place.find('\n') != std::string::npos)
      return Status::bad_value("--shard: the merge loads the sequence files again, so \"" + file +
                               "\" must be a file whose name holds no line break");
    header.files.push_back(place);
  }
  ShardWriter shard(o.shard_path, header);
  // The callback holds the writer by reference, so the writer has to outlive the run.
  ShardPart part{header.range, [&shard](const Hit& hit) { shard.add(hit); }};
  StatusOr<SearchResults> found =
      run_search(store, request, o, values.workers, index, line, voice, "", nullptr, std::move(part));
  if (!found.ok()) return found.status();
  if (index) report_index(*index, voice);
  if (Status saved = shard.commit(); !saved.ok()) return saved;
  // The part counts from 0 inside the program and from 1 in the message: part 0 of 4 reads "shard
  // 1 of 4".
  voice.note("shard " + std::to_string(o.shard_part + 1) + " of " + std::to_string(o.shard_count) + ": iterations " +
             std::to_string(header.range.first) + " to " + std::to_string(header.range.last) + " of " +
             std::to_string(header.range.low) + " to " + std::to_string(header.range.high) + ", " +
             std::to_string(shard.hits()) + " hits saved to " + o.shard_path);
  return {};
}

}  // namespace

Status shard_command(const Options& o, StandardStreams& streams) {
  StatusOr<Values> values = checked_values(o, streams);
  if (!values.ok()) return values.status();
  const Voice voice = voice_of(o);
  // The values hold a search only when the options name one, so this command must not be called
  // without it.
  SearchRequest& request = *values->search;
  if (request.kind == SearchKind::pattern) {
    if (Status taken = take_pattern(request, values->pattern_dropped, o); !taken.ok()) return taken;
  }
  ProgressLine line(o.quiet);
  Store store;
  StatusOr<std::vector<SequenceRecord>> records = load_and_view(store, o, *values, line, voice, streams);
  if (!records.ok()) return records.status();
  // This has to follow the load: the default end is the loaded length, and a region is resolved
  // against the records.
  if (Status ranged = set_range(request, o, *values, store, *records); !ranged.ok()) return ranged;
  SequenceIndex index;
  if (!o.index_path.empty()) index.keep_in(o.index_path);
  return run_shard(store, request, o, *values, o.use_index ? &index : nullptr, line, voice);
}

}  // namespace rovalta::cli
