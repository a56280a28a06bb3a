#include "cli/search_command.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "cli/dot_plot_loader.h"
#include "cli/index_report.h"
#include "cli/letters_view.h"
#include "cli/load.h"
#include "cli/pattern_text.h"
#include "cli/progress_line.h"
#include "cli/run_to_end.h"
#include "cli/saved_files.h"
#include "cli/search_files.h"
#include "cli/values.h"
#include "cli/voice.h"
#include "index/sequence_index.h"
#include "records/repeat_records.h"
#include "results/repeat_plane.h"
#include "run/probe_set_run.h"
#include "store/store.h"

namespace rovalta::cli {

namespace {

// One of the command's searches.
struct Search {
  SearchRequest request;
  std::string label;  // names the search in what it found, when there are more
  bool of_reverse_complement = false;
};

// The command's searches: the pattern, and its reverse complement with
// --both-strands; or each kind of a tandem search.
std::vector<Search> searches_of(const SearchRequest& request, const Options& o) {
  std::vector<Search> searches;
  if (request.kind == SearchKind::pattern) {
    searches.push_back({request, o.both_strands ? "the pattern: " : ""});
    if (o.both_strands) {
      searches.push_back({request, "the pattern's reverse complement: ", true});
      searches.back().request.pattern = reverse_complement(request.pattern);
    }
  } else {
    for (const RepeatKind kind : o.kinds) {
      searches.push_back({request, o.kinds.size() > 1 ? std::string(repeat_kind_name(kind)) + ": " : ""});
      searches.back().request.inverted = kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement;
      searches.back().request.complement = kind == RepeatKind::complement || kind == RepeatKind::reverse_complement;
    }
  }
  return searches;
}

// Whether an option asks for a file of the search's.
bool saves_a_file(const Options& o) {
  return !o.records_path.empty() || !o.nucleotides_path.empty() || !o.bed_path.empty() || !o.bedpe_path.empty() ||
         !o.tandem_arrays_path.empty() || !o.hairpins_path.empty() || o.saves_families() || !o.dot_plot_path.empty();
}

// Runs the searches one after another, each to its end, and saves their
// files: the first search's own, and those that take every search's records.
Status run_searches(Store& store, const std::vector<Search>& searches, const std::vector<SequenceRecord>& records,
                    const Options& o, const Values& values, SequenceIndex& index, ProgressLine& line,
                    const Voice& voice, plot::SaveDotPlotFn save_dot_plot) {
  SequenceIndex* const used_index = o.use_index ? &index : nullptr;
  CommandFiles shared(store, records, o, searches.front().request.min_length);
  RepeatPlane plotted;  // the records of every search, for the dot plot
  for (std::size_t k = 0; k < searches.size(); ++k) {
    const Search& search = searches[k];
    shared.begin_search(search.request, search.of_reverse_complement);
    // The records file and its letters are of the first search: --kinds
    // with them names one kind, and the pattern's reverse complement goes
    // to BED only.
    const bool own_files = k == 0;
    SearchFiles files(store, o, own_files, &shared);
    StatusOr<SearchResults> found =
        run_search(store, search.request, o, values.workers, used_index, line, voice, search.label, &files);
    if (!found.ok()) return found.status();
    if (k == 0) report_index(index, voice);
    if (own_files) {
      if (Status committed = files.commit(); !committed.ok()) return committed;
    }
    if (save_dot_plot) {
      if (Status read = add_repeat_records(plotted, *found); !read.ok()) return read;
    }
  }
  if (save_dot_plot) {
    if (Status drawn = save_dot_plot_file(std::move(plotted), records, o, values, save_dot_plot); !drawn.ok())
      return drawn;
  }
  return save_command_files(shared, o, voice);
}

}  // namespace

Status search_command(const Options& o, StandardStreams& streams) {
  StatusOr<Values> values = checked_values(o, streams);
  if (!values.ok()) return values.status();
  const Voice voice = voice_of(o);
  const StatusOr<plot::SaveDotPlotFn> drawing = dot_plot_drawing(o);
  if (!drawing.ok()) return drawing.status();
  SearchRequest& request = *values->search;
  if (request.kind == SearchKind::pattern) {
    if (Status taken = take_pattern(request, values->pattern_dropped, o); !taken.ok()) return taken;
  }
  ProgressLine line(o.quiet);
  Store store;
  StatusOr<std::vector<SequenceRecord>> records = load_and_view(store, o, *values, line, voice, streams);
  if (!records.ok()) return records.status();
  if (!o.bed_path.empty() || !o.bedpe_path.empty()) warn_about_shared_names(*records);
  if (Status ranged = set_range(request, o, *values, store, *records); !ranged.ok()) return ranged;
  SequenceIndex index;
  if (!o.index_path.empty()) index.keep_in(o.index_path);
  if (Status searched = run_searches(store, searches_of(request, o), *records, o, *values, index, line, voice,
                                     *drawing);
      !searched.ok())
    return searched;
  if (!saves_a_file(o)) voice.note(kNothingSaved);
  return {};
}

}  // namespace rovalta::cli
