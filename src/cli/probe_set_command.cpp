/*
 * Runs a search for a set of probes from the checked options to the saved files. The probes are
 * read and sifted before the sequences are loaded, so a bad probe file fails early; the range is
 * then set in the request, which the run reads. While the run works, its records pass through a
 * callback that tells the shared files when the probe or strand changes, and the calling thread
 * shows progress and stops the run if a file fails.
 */
#include "cli/probe_set_command.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/index_report.h"
#include "cli/letters_view.h"
#include "cli/load.h"
#include "cli/probe_set.h"
#include "cli/progress_line.h"
#include "cli/run_to_end.h"
#include "cli/saved_files.h"
#include "cli/search_files.h"
#include "cli/search_progress_line.h"
#include "cli/values.h"
#include "cli/voice.h"
#include "index/sequence_index.h"
#include "records/repeat_records.h"
#include "run/probe_set_run.h"
#include "store/store.h"

namespace rovalta::cli {

namespace {

// The probes of --patterns that can be searched, with a warning for each
// of the others and for what the usable ones leave out; an error when none
// is left.
StatusOr<std::vector<Probe>> usable_probes(const Options& o, std::int32_t min_length) {
  StatusOr<std::vector<Probe>> read = read_probe_set(o.patterns_path, o.ignore_case);
  if (!read.ok()) return read.status();
  std::vector<Probe> usable;
  // The keys view the names inside usable, so the map is filled only once that vector has stopped
  // growing; a reallocation would move the strings and could leave the views dangling.
  std::map<std::string_view, int> holders;
  for (Probe& probe : *read) {
    const std::string named = "probe \"" + probe.name + "\"";
    if (probe.dropped > 0)
      warn(named + ": " + std::to_string(probe.dropped) +
           " of its letters are lower case and are left out of the probe; --ignore-case reads lower case as capitals");
    const auto letters = static_cast<std::int64_t>(probe.letters.size());
    // Tested before the length, so that an empty probe gets its own message and not advice about
    // the minimum length.
    if (letters == 0) {
      warn(named + " holds no letter to search and is skipped");
    } else if (letters < min_length) {
      warn(named + " has " + std::to_string(letters) + " letters, fewer than the minimum length " +
           std::to_string(min_length) + ", and is skipped");
    } else {
      usable.push_back(std::move(probe));
    }
  }
  for (const Probe& probe : usable) ++holders[probe.name];
  for (const auto& [name, count] : holders)
    if (count > 1)
      warn(std::to_string(count) + " probes are named \"" + std::string(name) +
           "\": their BED lines cannot be told apart");
  if (usable.empty())
    return Status::bad_value("--patterns: \"" + o.patterns_path + "\" holds no probe that can be searched");
  return usable;
}

// Searches the probes to their end and saves their hits.
Status run_probe_set(Store& store, const SearchRequest& request, const std::vector<Probe>& probes,
                     const std::vector<SequenceRecord>& records, const Options& o, int workers, SequenceIndex* index,
                     ProgressLine& line, const Voice& voice) {
  // Declared before files, which is given a pointer to it, so that it is destroyed after files.
  CommandFiles shared(store, records, o, request.min_length);
  SearchFiles files(store, o, false, &shared);
  ProbeSet set{.pieces = o.probe_pieces,
               .min_length = request.min_length,
               .budget = request.mismatches_forgiven(),
               .backward = request.inverted,
               .both_strands = o.both_strands,
               .exclude_duplicates = request.exclude_duplicates};
  // Copied in the order of probes, so that a record's probe number is an index into both lists;
  // the originals are still needed for their names and letters.
  for (const Probe& probe : probes) set.probes.push_back(probe.letters);
  std::optional<std::pair<std::int32_t, bool>> searched;  // the probe and strand of the records that come
  std::int64_t with_hit = 0;
  // Relies on the records of one probe coming together, and within it those of one strand. Records
  // of probe 0 forward, probe 0 on the other strand, then probe 2 forward begin three searches but
  // raise with_hit only to 2; with 4 probes, 2 are reported without a hit.
  const auto take = [&](const ProbeRecord& record) {
    const std::pair<std::int32_t, bool> search{record.probe, record.other_strand};
    if (search != searched) {
      // Must read searched before the next line overwrites it. A change of strand alone does not
      // count the probe again.
      with_hit += !searched || searched->first != record.probe;
      searched = search;
      const Probe& probe = probes[static_cast<std::size_t>(record.probe)];
      shared.begin_search(request, record.other_strand, probe.name,
                          record.other_strand ? reverse_complement(probe.letters) : probe.letters);
    }
    files.add(record.fields);
  };
  const auto began = std::chrono::steady_clock::now();
  // The callback holds references to files, shared, searched and with_hit. All are declared before
  // started, so the run is destroyed while they still exist.
  StatusOr<std::unique_ptr<ProbeSetRun>> started = ProbeSetRun::start(
      store, std::move(set),
      {.workers = workers,
       .index = index,
       .most_records = o.force ? 0 : kMostPairs,
       .records = take,
       .sequence_records = records});
  if (!started.ok()) return started.status();
  ProbeSetRun& run = **started;
  SearchProgressLine progress(store, line, run.progress().offsets, "probe offsets", "hits");
  // Wakes about once a second to redraw the progress and look for a failed file, and leaves as
  // soon as the run has ended.
  while (!run.wait_for(std::chrono::seconds(1))) {
    progress.update(run.progress(), files.records());
    // A file that cannot be written ends the search: it would be lost work.
    if (files.failed()) run.stop();
  }
  // Needed after a stop as well: it gives the run's final status, and the counts below are read
  // only after it.
  const Status ended = run.wait();
  line.clear();
  // Looked at before the run's own status, because a failed file makes the loop stop the run, and
  // the file's error is the cause to report.
  if (files.failed()) return files.status();
  if (!ended.ok()) return offering_force(ended);
  if (index) report_index(*index, voice);
  voice.note(std::to_string(files.records()) + " hits of " + std::to_string(probes.size()) + " probes (" +
             std::to_string(static_cast<std::int64_t>(probes.size()) - with_hit) + " probes without a hit), found in " +
             seconds_since(began));
  // Reached only when the search and its file writes have succeeded; each failure above returns
  // first.
  return save_command_files(shared, o, voice);
}

}  // namespace

Status probe_set_command(const Options& o, StandardStreams& streams) {
  StatusOr<Values> values = checked_values(o, streams);
  if (!values.ok()) return values.status();
  const Voice voice = voice_of(o);
  // A reference into values, not a copy: set_range changes the request in place, and the run below
  // must see that range.
  SearchRequest& request = *values->search;
  StatusOr<std::vector<Probe>> probes = usable_probes(o, request.min_length);
  if (!probes.ok()) return probes.status();
  ProgressLine line(o.quiet);
  Store store;
  StatusOr<std::vector<SequenceRecord>> records = load_and_view(store, o, *values, line, voice, streams);
  if (!records.ok()) return records.status();
  if (!o.bed_path.empty()) warn_about_shared_names(*records);
  if (Status ranged = set_range(request, o, *values, store, *records); !ranged.ok()) return ranged;
  SequenceIndex index;
  if (!o.index_path.empty()) index.keep_in(o.index_path);
  // With use_index off the run gets a null index, and no index report is made.
  if (Status searched = run_probe_set(store, request, *probes, *records, o, values->workers,
                                      o.use_index ? &index : nullptr, line, voice);
      !searched.ok())
    return searched;
  if (o.bed_path.empty()) voice.note(kNothingSaved);
  return {};
}

}  // namespace rovalta::cli
