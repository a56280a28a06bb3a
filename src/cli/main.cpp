// rovalta-cli: the headless front end over the same engine as the windows.
//
// Standard output carries the results asked for there, or else the load's
// statistics; every message of the program's own goes to standard error and
// begins with its name. --quiet leaves results, warnings and errors.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/dot_plot_loader.h"
#include "cli/options.h"
#include "cli/output_checks.h"
#include "cli/pattern_text.h"
#include "cli/probe_set.h"
#include "cli/progress_line.h"
#include "cli/region.h"
#include "cli/search_files.h"
#include "index/sequence_index.h"
#include "io/ending_signals.h"
#include "results/export.h"
#include "results/repeat_families.h"
#include "results/repeat_summaries.h"
#include "run/probe_set_run.h"
#include "run/progress.h"
#include "run/search_run.h"
#include "run/shard_file.h"
#include "store/conversion.h"
#include "store/loader.h"
#include "store/store.h"
#include "store/viewer.h"

namespace rovalta::cli {
namespace {

enum ExitStatus { kSuccess = 0, kFailed = 1, kBadValues = 2 };

// What a status says to the shell: a value the user gave is one thing, a
// file or the memory another.
int exit_status_of(const Status& status) {
  if (status.ok()) return kSuccess;
  const bool asked_wrong = status.code() == Status::Code::bad_value || status.code() == Status::Code::too_much_work;
  return asked_wrong ? kBadValues : kFailed;
}

// Set when standard input or output was closed at the start; /dev/null
// then holds its place, so that no file opened later becomes that stream.
bool stdin_was_closed = false;
bool stdout_was_closed = false;
bool wrote_to_stdout = false;

void print_line(std::FILE* stream, const std::string& line) {
  if (stream == stdout) wrote_to_stdout = true;
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

// A message of the program's own, the window's texts among them.
void say(const std::string& text) { print_line(stderr, "rovalta-cli: " + text); }
// About the data or the request: kept by --quiet.
void warn(const std::string& text) { say("warning: " + text); }

// What the run says beside its results: where the load's statistics go
// (nowhere with --quiet, standard error when a result takes standard
// output), and whether it tells how the run went.
struct Voice {
  bool quiet = false;
  std::FILE* statistics = stdout;

  void note(const std::string& text) const {
    if (!quiet) say(text);
  }
};

// The standard streams must be open before anything else is, or a file
// opened later would take their place and get their text.
void hold_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = open("/dev/null", O_RDWR);
    if (held == STDIN_FILENO) stdin_was_closed = true;
    if (held == STDOUT_FILENO) stdout_was_closed = true;
  }
}

// Exit status once everything is written: a failed write to standard output
// is an I/O error, like a failed save.
int finish_standard_output(int status) {
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) || (stdout_was_closed && wrote_to_stdout);
  if (!failed) return status;
  say("cannot write to standard output: " + std::string(std::strerror(stdout_was_closed ? EBADF : errno)));
  return status == kSuccess ? kFailed : status;
}

// The values of the command line, converted and checked before any file is
// read, so that a typo does not cost a genome load.
struct Values {
  int workers = kMaxWorkers;
  std::optional<SearchRequest> search;  // range_end still to come from the load without --count
  std::int64_t pattern_dropped = 0;     // letters of --pattern that are not in the pattern
  std::optional<Region> region;
  std::optional<std::pair<std::int32_t, std::int32_t>> view;  // start, count
  std::optional<Region> view_region;
  int dot_plot_width = 0, dot_plot_height = 0;
};

// "--option: message" for the first value that does not convert, with the
// conversion the windows use, or that no search can run with.
StatusOr<Values> convert_values(const Options& o) {
  Values values;
  const std::optional<std::int32_t> workers = str_to_int(o.threads);
  if (!workers || *workers < 1 || *workers > kMaxWorkers)
    return Status::bad_value("--threads takes a whole number from 1 to " + std::to_string(kMaxWorkers));
  values.workers = *workers;
  Status bad;
  const auto convert = [&bad](const char* option, const std::string& text) {
    const std::optional<std::int32_t> value = str_to_int(text);
    if (!value && bad.ok()) bad = Status::bad_value(std::string(option) + ": " + invalid_integer_message(text));
    return value.value_or(0);
  };
  SearchRequest request;
  if (o.mismatches) request.budget = convert("--mismatches", *o.mismatches);
  if (o.search == SearchKind::tandem) request.start = convert("--start", o.start);
  request.step = convert("--step", o.step);
  request.min_length = convert("--length", o.length);
  if (o.count) request.range_end = convert("--count", *o.count);
  if (o.view) values.view.emplace(convert("--view", o.view->first), convert("--view", o.view->second));
  if (o.min_gap) request.gap.least = convert("--min-gap", *o.min_gap);
  if (o.max_gap) request.gap.most = convert("--max-gap", *o.max_gap);
  if (!bad.ok()) return bad;
  if (o.search) {
    request.kind = *o.search;
    if (Status invalid = request.check_values(); !invalid.ok()) return invalid;
  }
  if (!o.region.empty()) {
    if (request.step < 1) return Status::bad_value("--region: the step of a region is 1 or more");
    values.region = *parse_region(o.region, "--region");  // its form was checked with the options
  }
  if (!o.view_region.empty()) values.view_region = *parse_region(o.view_region, "--view");
  if (!o.dot_plot_path.empty()) {
    const auto side = [](const std::string& text) {
      const std::optional<std::int32_t> value = str_to_int(text);
      return value && *value >= plot::kLeastPictureSide && *value <= plot::kMostPictureSide ? *value : 0;
    };
    values.dot_plot_width = side(o.dot_plot_size.first);
    values.dot_plot_height = side(o.dot_plot_size.second);
    if (!values.dot_plot_width || !values.dot_plot_height)
      return Status::bad_value("--dotplot-size: the width and the height are whole numbers from 16 to 16384");
  }
  if (o.search) {
    request.inverted = o.inverted;
    request.complement = o.complement;
    request.exclude_duplicates = !o.keep_duplicates;
    PatternText pattern(false, o.ignore_case);
    pattern.feed(o.pattern_text);
    request.pattern = pattern.letters();
    values.pattern_dropped = pattern.dropped();
    values.search = std::move(request);
  }
  return values;
}

// Says what would make a pattern search find less than the user may think.
void warn_about_the_pattern(const SearchRequest& request, std::int64_t dropped, const std::string& source,
                            bool ignore_case) {
  if (dropped > 0)
    warn(source + ": " + std::to_string(dropped) +
         " of its letters are not capital A, C, G or T (lower case, N, the other IUPAC codes) and are left out of "
         "the pattern" + (ignore_case ? "" : "; --ignore-case reads lower case as capitals"));
  const auto letters = static_cast<std::int64_t>(request.pattern.size());
  if (letters == 0) {
    warn("the pattern holds no capital A, C, G or T, so the search finds nothing");
  } else if (letters < request.min_length) {
    warn("the pattern has " + std::to_string(letters) + " letters, fewer than the minimum length " +
         std::to_string(request.min_length) + ", so no hit can be that long; give -l " + std::to_string(letters) +
         " or less");
  }
}

// Shows how far the load of each file has come, a few times a second.
class LoadProgressLine {
 public:
  explicit LoadProgressLine(ProgressLine& line) : line_(line) {}

  void update(const LoadProgress& at) {
    if (at.file != file_) {
      file_ = at.file;
      clock_.restart();
      last_shown_ = -1;
    }
    // The first piece shows at once, the rest every fifth of a second.
    const double seconds = clock_.seconds();
    if (last_shown_ >= 0 && seconds - last_shown_ < 0.2) return;
    last_shown_ = seconds;
    constexpr double kMegabyte = 1e6;
    std::string text = "loading " + std::string(at.path);
    if (at.files > 1) text += " (file " + std::to_string(at.file + 1) + " of " + std::to_string(at.files) + ")";
    line_.show(
        text + ": " +
        clock_.progress_text(at.bytes_read / kMegabyte, at.file_bytes < 0 ? -1 : at.file_bytes / kMegabyte, "MB"));
  }

 private:
  ProgressLine& line_;
  std::size_t file_ = SIZE_MAX;
  StepClock clock_;
  double last_shown_ = -1;
};

// What a warning says of a loaded file's finding, after the file's name.
std::string finding_text(const FileFinding& finding) {
  switch (finding.kind) {
    case FileFinding::Kind::looks_binary:
      return std::to_string(finding.count) + " of its " + std::to_string(finding.of) +
             " bytes are control codes, which no text holds: it looks like a binary file, whose bytes are loaded as "
             "they are";
    case FileFinding::Kind::no_sequence_letters:
      return "no sequence letters in it";
    case FileFinding::Kind::lines_end_in_cr_alone:
      return "its lines end in CR alone (classic Mac OS text); they are read as lines";
    case FileFinding::Kind::begins_like_fastq:
      return "it begins with @, as FASTQ does: its quality lines are loaded as sequence letters; convert it to FASTA "
             "first";
    case FileFinding::Kind::looks_like_protein:
      return std::to_string(finding.count) + " of its " + std::to_string(finding.of) +
             " letters are no nucleotide code: it looks like protein, which is compared as plain text";
    case FileFinding::Kind::lower_case:
      return std::to_string(finding.count) +
             " of its letters are lower case (soft-masked) and not counted in its statistics: they match only "
             "lower-case letters and pair with no complement; --ignore-case searches them as capitals";
  }
  return {};
}

// Loads the files, printing their statistics (and their records when asked)
// as `voice` says; returns the sequence records for the options that name
// or place hits in them.
StatusOr<std::vector<SequenceRecord>> load_files(Store& store, const Options& o, ProgressLine& line,
                                                 const Voice& voice) {
  LoadProgressLine load_progress(line);
  LoadSinks sinks;
  sinks.statistics = [&](const std::string& text) {
    line.clear();
    if (voice.statistics) print_line(voice.statistics, text);
  };
  std::size_t finished = 0;
  sinks.file_finished = [&] {
    ++finished;
    std::fflush(stdout);
  };
  if (line.shown()) sinks.progress = [&](const LoadProgress& at) { load_progress.update(at); };
  std::vector<SequenceRecord> records;
  if (o.list_records || !o.bed_path.empty() || !o.bedpe_path.empty() || !o.dot_plot_path.empty() ||
      !o.tandem_arrays_path.empty() || !o.hairpins_path.empty() || o.saves_families() || !o.region.empty() ||
      !o.view_region.empty()) {
    sinks.record = [&](std::string_view name, std::int32_t begin, std::int32_t end) {
      line.clear();
      if (o.list_records)
        print_line(stdout, std::string(name) + "\t" + std::to_string(begin) + "\t" + std::to_string(end));
      records.push_back({std::string(name), begin, end});
    };
  }
  sinks.findings = [&](const std::string& path, const std::vector<FileFinding>& findings) {
    line.clear();
    for (const FileFinding& finding : findings) warn(path + ": " + finding_text(finding));
  };
  const Status loaded = load_sequence_files(store, o.files, sinks, {.upper_case = o.ignore_case});
  line.clear();
  std::fflush(stdout);
  if (loaded.code() == Status::Code::capacity_exceeded) {
    // The message is the window's; here it also says which file and, when
    // the limit set it, why the capacity is what it is.
    std::string message = o.files[finished] + ": " + loaded.message();
    if (store.cut_to_limit())
      message += " (the address-space limit, ulimit -v, leaves room for " + std::to_string(store.len_arr) +
                 " letters; the capacity without it is " + std::to_string(kCapacity) + ")";
    return Status{Status::Code::capacity_exceeded, message};
  }
  if (!loaded.ok()) return loaded;
  return records;
}

// Names that two or more records share: their BED lines look alike.
void warn_about_shared_names(const std::vector<SequenceRecord>& records) {
  std::map<std::string_view, int> holders;
  for (const SequenceRecord& record : records) ++holders[record.name];
  constexpr int kNamed = 5;  // the shared names told one by one
  int shared = 0;
  for (const auto& [name, count] : holders) {
    if (count < 2) continue;
    if (++shared <= kNamed)
      warn(std::to_string(count) + " sequence records are named \"" + std::string(name) +
           "\": their BED lines cannot be told apart");
  }
  if (shared > kNamed) warn(std::to_string(shared - kNamed) + " more names are shared by two or more records");
}

// The track's sequence ids are the records' names: names that cannot be
// them are refused before the search, which would be lost.
Status check_names_for_the_track(const Options& o, const std::vector<SequenceRecord>& records) {
  if (o.gff3_path.empty()) return {};
  const Status named = rovalta::check_track_names(records);
  return named.ok() ? named : Status{named.code(), "--gff3: " + named.message()};
}

// The search's progress on the progress line, as the window's timer shows it.
class SearchProgressLine {
 public:
  // `positions` of `unit` in all ("positions", "probe offsets"), and what
  // is found of them ("slots found", "hits").
  SearchProgressLine(const Store& store, ProgressLine& line, std::int64_t positions, const char* unit = "positions",
                     const char* found = "slots found")
      : store_(store), line_(line), positions_(positions), unit_(unit), found_(found) {}

  void update(const SearchProgress& at) {
    show(at.indexing ? Step::indexing : Step::searching, at.processed, at.found);
  }
  void update(const ProbeProgress& at, std::int64_t hits) {
    show(at.indexing ? Step::indexing : at.counting ? Step::counting : Step::searching, at.searched, hits);
  }

 private:
  // The index is built before the first position, and a probe set's hits
  // may be counted before they are written: each step has its own clock.
  enum class Step { indexing, counting, searching };

  void show(Step step, std::int64_t processed, std::int64_t found) {
    if (!line_.shown()) return;
    if (step != step_) {
      step_ = step;
      clock_.restart();
    }
    const std::string done =
        clock_.progress_text(static_cast<double>(processed), static_cast<double>(positions_), unit_);
    switch (step_) {
      case Step::indexing:
        line_.show("building the index of " + std::to_string(store_.c) + " letters, " +
                   std::to_string(std::lround(clock_.seconds())) + " s");
        break;
      case Step::counting: line_.show("counting the hits before writing them: " + done); break;
      case Step::searching: line_.show(done + ", " + std::to_string(found) + " " + found_); break;
    }
  }

  const Store& store_;
  ProgressLine& line_;
  std::int64_t positions_;
  const char* unit_;
  const char* found_;
  StepClock clock_;
  Step step_ = Step::searching;
};


// "T s": the seconds since `began`, to a hundredth.
std::string seconds_since(std::chrono::steady_clock::time_point began) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  return seconds;
}

// "R records in S slots, found in T s": what a search or a merge found, and
// how long it took since `began`.
std::string found_text(const SearchFiles& found, std::chrono::steady_clock::time_point began) {
  return std::to_string(found.records()) + " records in " + std::to_string(found.filled_slots()) + " slots, found in " +
         seconds_since(began);
}

// Whether the records go to `files` as the search writes them: unless the
// dot plot reads them from the result slots afterwards, or the slots come
// downwards.
bool streams_records(const SearchRequest& request, const Options& o) {
  return o.dot_plot_path.empty() && writes_slots_in_order(request);
}

// A run's refusal says how to run it anyway.
Status offering_force(const Status& ended) {
  if (ended.code() != Status::Code::too_much_work) return ended;
  return {ended.code(), ended.message() + " Run it anyway with --force."};
}

// Runs the search to its end, showing its progress after its first second,
// with its records in `files` (null for a shard, whose hits go to its shard
// file); fails when the search could not start or did not finish, or a
// file could not be written.
StatusOr<SearchResults> search_to_end(Store& store, const SearchRequest& request, const Options& o,
                                      RunOptions options, ProgressLine& line, SearchFiles* files) {
  const bool streamed = files && streams_records(request, o);
  if (streamed) options.records = [files](const RepeatRecord& r) { files->add(r); };
  options.spill_over = slot_memory_share();
  StatusOr<std::unique_ptr<SearchRun>> started = SearchRun::start(store, request, std::move(options));
  if (!started.ok()) return started.status();
  SearchRun& run = **started;
  SearchProgressLine progress(store, line, fit_range(request, store.real_len).range_end);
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

// Runs the search to its end and tells what it found; `label` names the
// search in the summary when there are two.
StatusOr<SearchResults> run_search(Store& store, const SearchRequest& request, const Options& o, int workers,
                                   SequenceIndex* index, ProgressLine& line, const Voice& voice,
                                   const std::string& label, SearchFiles* files,
                                   std::optional<ShardPart> shard = std::nullopt) {
  if (request.kind == SearchKind::tandem && request.mismatches_forgiven() >= request.min_length)
    warn(std::to_string(request.mismatches_forgiven()) + " mismatches at a minimum length of " +
         std::to_string(request.min_length) + " forgive every letter: every pair of positions is a repeat");
  // The run fits the range itself; the exact mode keeps the range as given.
  const FittedRange fitted = fit_range(request, store.real_len);
  if (fitted.cut) say(range_cut_message(fitted.range_end));
  const auto began = std::chrono::steady_clock::now();
  StatusOr<SearchResults> found = search_to_end(
      store, request, o,
      {.workers = workers, .index = index, .most_pairs = o.force ? 0 : kMostPairs, .shard = std::move(shard)}, line,
      files);
  if (!found.ok()) return found.status();
  voice.note(kSearchFinished);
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

// The tandem range of a region: its search indices at the step, as the
// exact mode counts them from the start, or as the errors mode places them
// at the multiples of the step.
Status set_tandem_range(SearchRequest& request, const Region& region, const std::vector<SequenceRecord>& records) {
  const StatusOr<std::pair<std::int64_t, std::int64_t>> place = resolve_region(region, records, "--region");
  if (!place.ok()) return place.status();
  const auto [begin, end] = *place;
  const std::int64_t step = request.step;
  if (!request.budget) {
    request.start = static_cast<std::int32_t>(begin);
    request.range_end = static_cast<std::int32_t>(begin + (end - 1 - begin) / step * step);
    return {};
  }
  // The errors mode runs iterations start to range_end + 1 over positions iteration * step.
  request.start = static_cast<std::int32_t>((begin + step - 1) / step);
  request.range_end = static_cast<std::int32_t>((end - 1) / step - 1);
  if (request.range_end < 0)
    return Status::bad_value("--region: with --mismatches a region that ends at the buffer's first position holds "
                             "no search index");
  return {};
}

constexpr const char* kNothingSaved =
    "no output was asked for (-o, --nucleotides, --bed, --bedpe, --tandem-arrays, --hairpins, --families, --gff3, "
    "--summary, --dotplot), so nothing was saved";

// Tells what a BED or BEDPE file holds of the hits.
void report_export(const std::string& target, const ExportCounts& counts, const Voice& voice) {
  const std::string path = target == "-" ? "standard output" : target;
  voice.note(path + ": " + std::to_string(counts.lines) + " lines" +
             (counts.listed_once > 0 ? "; " + std::to_string(counts.listed_once) +
                                           " pairs were found from both copies and are listed once"
                                     : ""));
  if (counts.clipped > 0)
    warn(path + ": " + std::to_string(counts.clipped) +
         " hits run across a junction of sequence records; each is written as its parts inside single records, of "
         "the minimum length or more");
  if (counts.left_out > 0)
    warn(path + ": " + std::to_string(counts.left_out) +
         " hits have no part of the minimum length inside a single sequence record and are left out");
}

// Saves the files of one search's own, then the dot plot of its slots.
Status save_outputs(const SearchResults& results, SearchFiles& files, const std::vector<SequenceRecord>& records,
                    const Options& o, const Values& values, plot::SaveDotPlotFn save_dot_plot) {
  if (Status committed = files.commit(); !committed.ok()) return committed;
  if (save_dot_plot)
    return save_dot_plot(results, records, {.language = o.dot_plot_language, .files = o.files}, o.dot_plot_path,
                         values.dot_plot_width, values.dot_plot_height);
  return {};
}

// Saves the files that took every search's records, and tells what they hold.
Status save_command_files(CommandFiles& files, const Options& o, const Voice& voice) {
  if (Status committed = files.commit(); !committed.ok()) return committed;
  const auto place = [](const std::string& path) { return path == "-" ? std::string("standard output") : path; };
  if (files.bed()) report_export(o.bed_path, files.bed()->counts(), voice);
  if (files.bedpe()) report_export(o.bedpe_path, files.bedpe()->counts(), voice);
  if (files.tandem_arrays())
    voice.note(place(o.tandem_arrays_path) + ": " + std::to_string(files.tandem_arrays()->arrays()) + " tandem arrays");
  if (files.hairpins())
    voice.note(place(o.hairpins_path) + ": " + std::to_string(files.hairpins()->hairpins()) + " hairpins");
  if (const RepeatFamilies* found = files.families(); found && !o.families_path.empty()) {
    std::int64_t copies = 0;
    for (const RepeatFamily& family : found->families) copies += static_cast<std::int64_t>(family.copies.size());
    std::string text = place(o.families_path) + ": " + std::to_string(found->families.size()) + " families of " +
                       std::to_string(copies) + " copies";
    if (!found->families.empty())
      text += "; the largest has " + std::to_string(found->families.front().copies.size()) +
              " copies of median length " + std::to_string(found->families.front().median_length);
    voice.note(text);
  }
  if (const RepeatCoverage* coverage = files.coverage()) {
    const RepeatCoverage::Row total = coverage->rows().back();
    char share[32];
    std::snprintf(share, sizeof share, "%.2f", total.covered_percent());
    voice.note(place(o.summary_path) + ": " + std::to_string(total.covered) + " of " + std::to_string(total.letters) +
               " letters (" + share + " %) lie in repeat copies");
  }
  return {};
}

// Standard input can be read once, and only when it is open: a later "-"
// gets a warning, since it loads nothing, and a closed one is an error.
Status check_standard_input(const Options& o) {
  const auto named =
      std::count(o.files.begin(), o.files.end(), "-") + (o.pattern_file == "-") + (o.patterns_path == "-");
  if (named > 0 && stdin_was_closed)
    return {Status::Code::read_failed, "Cannot open file \"-\". " + std::string(std::strerror(EBADF))};
  if (named > 1)
    warn("standard input (-) is named " + std::to_string(named) +
         " times; it is read where it first stands, and after that it is empty");
  return {};
}

// Where the run's text goes, as the options ask.
Voice voice_of(const Options& o) {
  return {.quiet = o.quiet, .statistics = o.quiet ? nullptr : a_file_goes_to_standard_output(o) ? stderr : stdout};
}

// The dot plot's drawing, loaded only when a dot plot is asked for: null otherwise.
StatusOr<plot::SaveDotPlotFn> dot_plot_drawing(const Options& o) {
  if (o.dot_plot_path.empty()) return plot::SaveDotPlotFn{nullptr};
  return load_dot_plot_module();
}

// Says what became of the index file, if one was named: a file that held
// another index, or one that could not be saved, is a warning beside a
// search (which goes on without it).
void report_index(const SequenceIndex& index, const Voice& voice) {
  if (index.file().empty()) return;
  const SequenceIndex::FileUse& use = index.file_use();
  if (use.mapped) voice.note("the index of " + index.file() + " was used");
  if (use.saved) {
    if (!use.trouble.empty()) warn(use.trouble + ": the index was built anew and saved there");
    if (use.trouble.empty()) voice.note("the index was built and saved to " + index.file());
    return;
  }
  if (!use.trouble.empty()) warn(use.trouble + "; the search went on without saving the index");
}

// Builds the index of the loaded data, or checks the one its file holds,
// with no search.
Status build_index(const Store& store, SequenceIndex& index, int workers, ProgressLine& line, const Voice& voice) {
  line.show("building the index of " + std::to_string(store.c) + " letters");
  const std::atomic<bool> stop{false};
  StatusOr<const SuffixIndex*> built = index.build_for(store, workers, stop);
  line.clear();
  if (!built.ok()) return built.status();
  // Building the index was all that was asked: one not saved is a failure.
  const SequenceIndex::FileUse& use = index.file_use();
  if (!use.mapped && !use.saved && !use.trouble.empty()) return {Status::Code::write_failed, use.trouble};
  report_index(index, voice);
  return {};
}

// Runs part of the search and saves its hits, with what the merge checks:
// the request, the data and the part of the loop.
Status run_shard(Store& store, const SearchRequest& request, const Options& o, const Values& values,
                 SequenceIndex* index, ProgressLine& line, const Voice& voice) {
  namespace fs = std::filesystem;
  ShardHeader header;
  header.request = request;
  header.letters = store.c;
  header.fingerprint = letters_fingerprint(store.sequence(), values.workers);
  header.upper_case = o.ignore_case;
  ShardPart part{o.shard_part, o.shard_count, {}};
  header.range = loop_range_of(store, request, part);
  for (const std::string& file : o.files) {
    std::error_code error;
    const std::string place = file == "-" ? "" : fs::absolute(file, error).string();
    if (place.empty() || place.find('\n') != std::string::npos)
      return Status::bad_value("--shard: the merge loads the sequence files again, so \"" + file +
                               "\" must be a file whose name holds no line break");
    header.files.push_back(place);
  }
  ShardWriter shard(o.shard_path, header);
  part.hit = [&shard](const Hit& hit) { shard.add(hit); };
  StatusOr<SearchResults> found =
      run_search(store, request, o, values.workers, index, line, voice, "", nullptr, std::move(part));
  if (!found.ok()) return found.status();
  if (index) report_index(*index, voice);
  if (Status saved = shard.commit(); !saved.ok()) return saved;
  voice.note("shard " + std::to_string(o.shard_part + 1) + " of " + std::to_string(o.shard_count) + ": iterations " +
             std::to_string(header.range.first) + " to " + std::to_string(header.range.last) + " of " +
             std::to_string(header.range.low) + " to " + std::to_string(header.range.high) + ", " +
             std::to_string(shard.hits()) + " hits saved to " + o.shard_path);
  return {};
}

// rovalta-cli merge: the shards' search, saved as the whole run saves it.
Status run_merge(Options o) {
  std::vector<std::pair<std::string, ShardHeader>> shards;
  for (const std::string& path : o.shards) {
    if (path == "-") return Status::bad_value("merge: a shard file is read twice, so it cannot be standard input (-)");
    StatusOr<ShardHeader> header = read_shard_header(path);
    if (!header.ok()) return header.status();
    shards.emplace_back(path, std::move(*header));
  }
  StatusOr<std::vector<std::pair<std::string, ShardHeader>>> ordered = order_shards(std::move(shards));
  if (!ordered.ok()) return ordered.status();
  const SearchRequest& request = ordered->front().second.request;
  if (!o.bed_path.empty() && request.kind != SearchKind::pattern) return Status::bad_value("--bed goes with a pattern search");
  if (!o.bedpe_path.empty() && request.kind != SearchKind::tandem)
    return Status::bad_value("--bedpe goes with a tandem search");
  if (!o.tandem_arrays_path.empty() && !makes_tandem_arrays(request))
    return Status::bad_value("--tandem-arrays goes with a direct tandem search; the shards' is another");
  if (!o.hairpins_path.empty() && !makes_hairpins(request))
    return Status::bad_value("--hairpins goes with a reverse-complement tandem search; the shards' is another");
  if (o.saves_families() && request.kind != SearchKind::tandem)
    return Status::bad_value("--families, --gff3 and --summary go with a tandem search; the shards' is a pattern search");
  o.files = ordered->front().second.files;
  o.ignore_case = ordered->front().second.upper_case;
  o.search = request.kind;
  StatusOr<Values> values = convert_values(o);
  if (!values.ok()) return values.status();
  if (Status outputs = check_outputs(o, stdout_was_closed); !outputs.ok()) return outputs;
  const Voice voice = voice_of(o);
  StatusOr<plot::SaveDotPlotFn> drawing = dot_plot_drawing(o);
  if (!drawing.ok()) return drawing.status();
  const plot::SaveDotPlotFn save_dot_plot = *drawing;
  Store store;
  if (!store.allocate_store().ok()) return {Status::Code::out_of_memory, "not enough memory for the sequence store"};
  ProgressLine line(o.quiet);
  StatusOr<std::vector<SequenceRecord>> records = load_files(store, o, line, voice);
  if (!records.ok()) return records.status();
  if (Status named = check_names_for_the_track(o, *records); !named.ok()) return named;
  store.shrink_to_loaded();  // as the shards' runs did: their loops are of the store's slots
  const auto began = std::chrono::steady_clock::now();
  CommandFiles shared(store, *records, o, request.min_length);
  shared.begin_search(request);
  SearchFiles files(store, o, true, &shared);
  const bool streamed = streams_records(request, o);
  StatusOr<SearchResults> merged = merge_shards(
      store, *ordered, streamed ? RecordSink([&files](const RepeatRecord& r) { files.add(r); }) : RecordSink());
  if (!merged.ok()) return merged.status();
  if (!streamed) {
    if (Status added = add_slots(*merged, files); !added.ok()) return added;
  }
  if (!voice.quiet) say("merged " + std::to_string(ordered->size()) + " shard files: " + found_text(files, began));
  if (Status saved = save_outputs(*merged, files, *records, o, *values, save_dot_plot); !saved.ok()) return saved;
  return save_command_files(shared, o, voice);
}

// The probes of --patterns that can be searched, with a warning for each
// of the others and for what the usable ones leave out; an error when none
// is left.
StatusOr<std::vector<Probe>> usable_probes(const Options& o, std::int32_t min_length) {
  StatusOr<std::vector<Probe>> read = read_probe_set(o.patterns_path, o.ignore_case);
  if (!read.ok()) return read.status();
  std::vector<Probe> usable;
  std::map<std::string_view, int> holders;
  for (Probe& probe : *read) {
    const std::string named = "probe \"" + probe.name + "\"";
    if (probe.dropped > 0)
      warn(named + ": " + std::to_string(probe.dropped) +
           " of its letters are lower case and are left out of the probe; --ignore-case reads lower case as capitals");
    const auto letters = static_cast<std::int64_t>(probe.letters.size());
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

// Searches the probes as --pattern searches each, all on one pool of
// workers and one index, and saves their hits in probe order to the one
// BED file.
Status run_probe_set(Store& store, const SearchRequest& request, const std::vector<Probe>& probes,
                     const std::vector<SequenceRecord>& records, const Options& o, int workers, SequenceIndex* index,
                     ProgressLine& line, const Voice& voice) {
  CommandFiles shared(store, records, o, request.min_length);
  SearchFiles files(store, o, false, &shared);
  ProbeSet set{.min_length = request.min_length,
               .budget = request.mismatches_forgiven(),
               .backward = request.inverted,
               .both_strands = o.both_strands,
               .exclude_duplicates = request.exclude_duplicates};
  for (const Probe& probe : probes) set.probes.push_back(probe.letters);
  std::optional<std::pair<std::int32_t, bool>> searched;  // the probe and strand of the records that come
  std::int64_t with_hit = 0;
  const auto take = [&](const ProbeRecord& record) {
    const std::pair<std::int32_t, bool> search{record.probe, record.other_strand};
    if (search != searched) {
      with_hit += !searched || searched->first != record.probe;
      searched = search;
      const Probe& probe = probes[static_cast<std::size_t>(record.probe)];
      shared.begin_search(request, record.other_strand, probe.name,
                          record.other_strand ? reverse_complement(probe.letters) : probe.letters);
    }
    files.add(record.fields);
  };
  const auto began = std::chrono::steady_clock::now();
  StatusOr<std::unique_ptr<ProbeSetRun>> started = ProbeSetRun::start(
      store, std::move(set),
      {.workers = workers, .index = index, .most_records = o.force ? 0 : kMostPairs, .records = take});
  if (!started.ok()) return started.status();
  ProbeSetRun& run = **started;
  SearchProgressLine progress(store, line, run.progress().offsets, "probe offsets", "hits");
  while (!run.wait_for(std::chrono::seconds(1))) {
    progress.update(run.progress(), files.records());
    // A file that cannot be written ends the search: it would be lost work.
    if (files.failed()) run.stop();
  }
  const Status ended = run.wait();
  line.clear();
  if (files.failed()) return files.status();
  if (!ended.ok()) return offering_force(ended);
  if (index) report_index(*index, voice);
  voice.note(kSearchFinished);
  voice.note(std::to_string(files.records()) + " hits of " + std::to_string(probes.size()) + " probes (" +
             std::to_string(static_cast<std::int64_t>(probes.size()) - with_hit) + " probes without a hit), found in " +
             seconds_since(began));
  return save_command_files(shared, o, voice);
}

Status run(Options o) {
  if (o.merge) return run_merge(std::move(o));
  StatusOr<Values> values = convert_values(o);
  if (!values.ok()) return values.status();
  if (Status outputs = check_outputs(o, stdout_was_closed); !outputs.ok()) return outputs;
  if (Status input = check_standard_input(o); !input.ok()) return input;
  const Voice voice = voice_of(o);
  StatusOr<plot::SaveDotPlotFn> drawing = dot_plot_drawing(o);
  if (!drawing.ok()) return drawing.status();
  const plot::SaveDotPlotFn save_dot_plot = *drawing;
  std::vector<Probe> probes;
  if (!o.patterns_path.empty()) {
    StatusOr<std::vector<Probe>> usable = usable_probes(o, values->search->min_length);
    if (!usable.ok()) return usable.status();
    probes = std::move(*usable);
  } else if (values->search && values->search->kind == SearchKind::pattern) {
    std::string source = "--pattern";
    if (!o.pattern_file.empty()) {
      StatusOr<PatternText> read = read_pattern_file(o.pattern_file, o.ignore_case);
      if (!read.ok()) return read.status();
      values->search->pattern = read->letters();
      values->pattern_dropped = read->dropped();
      source = "pattern file \"" + o.pattern_file + "\"";
    }
    warn_about_the_pattern(*values->search, values->pattern_dropped, source, o.ignore_case);
  }

  Store store;
  if (!store.allocate_store().ok()) return {Status::Code::out_of_memory, "not enough memory for the sequence store"};
  ProgressLine line(o.quiet);
  StatusOr<std::vector<SequenceRecord>> records = load_files(store, o, line, voice);
  if (!records.ok()) return records.status();
  if (Status named = check_names_for_the_track(o, *records); !named.ok()) return named;
  store.shrink_to_loaded();  // nothing more is loaded: the index may have the room
  if (!o.bed_path.empty() || !o.bedpe_path.empty()) warn_about_shared_names(*records);

  if (values->view || values->view_region) {
    std::pair<std::int64_t, std::int64_t> place;
    if (values->view) {
      place = {values->view->first, values->view->second};
    } else {
      StatusOr<std::pair<std::int64_t, std::int64_t>> region = resolve_region(*values->view_region, *records, "--view");
      if (!region.ok()) return region.status();
      place = {region->first, region->second - region->first};
    }
    print_line(stdout, fetch_subsequence(store, static_cast<std::int32_t>(place.first),
                                         static_cast<std::int32_t>(place.second)));
    std::fflush(stdout);
  }
  SequenceIndex index;
  if (!o.index_path.empty()) index.keep_in(o.index_path);
  SequenceIndex* const used_index = o.use_index ? &index : nullptr;
  if (!values->search) return o.index_path.empty() ? Status() : build_index(store, index, values->workers, line, voice);
  SearchRequest& request = *values->search;
  if (!o.count) request.range_end = store.c;
  if (values->region) {
    if (Status ranged = set_tandem_range(request, *values->region, *records); !ranged.ok()) return ranged;
  }
  if (o.shard_count > 0) return run_shard(store, request, o, *values, used_index, line, voice);
  if (!probes.empty()) {
    if (Status searched = run_probe_set(store, request, probes, *records, o, values->workers, used_index, line, voice);
        !searched.ok())
      return searched;
    if (o.bed_path.empty()) voice.note(kNothingSaved);
    return {};
  }
  // The command's searches: the pattern, and its reverse complement with
  // --both-strands; or each kind of a tandem search.
  struct Search {
    SearchRequest request;
    std::string label;  // names the search in what it found, when there are more
    bool of_reverse_complement = false;
  };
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
  CommandFiles shared(store, *records, o, request.min_length);
  for (std::size_t k = 0; k < searches.size(); ++k) {
    const Search& search = searches[k];
    shared.begin_search(search.request, search.of_reverse_complement);
    // The records file and its letters are of the first search: --kinds
    // with them names one kind, and the pattern's reverse complement goes
    // to BED only.
    const bool own_files = k == 0;
    SearchFiles files(store, o, own_files, &shared);
    StatusOr<SearchResults> found =
        run_search(store, search.request, o, values->workers, used_index, line, voice, search.label, &files);
    if (!found.ok()) return found.status();
    if (k == 0) report_index(index, voice);
    if (own_files) {
      if (Status saved = save_outputs(*found, files, *records, o, *values, save_dot_plot); !saved.ok()) return saved;
    }
  }
  if (Status saved = save_command_files(shared, o, voice); !saved.ok()) return saved;
  if (o.records_path.empty() && o.nucleotides_path.empty() && o.bed_path.empty() && o.bedpe_path.empty() &&
      o.tandem_arrays_path.empty() && o.hairpins_path.empty() && !o.saves_families() && o.dot_plot_path.empty())
    voice.note(kNothingSaved);
  return {};
}

}  // namespace
}  // namespace rovalta::cli

int main(int argc, char** argv) {
  using namespace rovalta::cli;
  rovalta::take_ending_signals_on_one_thread();  // before any other thread starts
  const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "rovalta-cli: %s\n%s", parsed.error.c_str(), usage().c_str());
    return kBadValues;
  }
  hold_standard_streams();
  if (parsed.options.help || parsed.options.version) {
    wrote_to_stdout = true;
    std::fputs(parsed.options.help ? usage().c_str() : "rovalta-cli " ROVALTA_VERSION "\n", stdout);
    return finish_standard_output(kSuccess);
  }
  const rovalta::Status status = run(parsed.options);
  if (!status.ok()) say(status.message());
  return finish_standard_output(exit_status_of(status));
}
