// rovalta-cli: the headless front end over the same engine as the windows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/dot_plot_loader.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "index/sequence_index.h"
#include "io/ending_signals.h"
#include "io/file_reader.h"
#include "results/export.h"
#include "run/search_run.h"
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

// A pattern file may hold up to 256 MiB, 25 times the text of the longest
// pattern (kQueryCapacity letters): beyond, it is no pattern.
constexpr std::int64_t kMaxPatternFileBytes = std::int64_t{1} << 28;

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
  const int error = stdout_was_closed ? EBADF : errno;
  std::fprintf(stderr, "rovalta-cli: cannot write to standard output: %s\n", std::strerror(error));
  return status == kSuccess ? kFailed : status;
}

// The pattern letters of a pattern file, read piece by piece.
StatusOr<std::string> read_pattern_file(const std::string& path) {
  FileReader reader(path);
  std::vector<std::uint8_t> chunk(1 << 20);
  std::string letters;
  std::int64_t bytes = 0;
  while (const std::size_t got = reader.read(chunk.data(), chunk.size())) {
    bytes += static_cast<std::int64_t>(got);
    if (bytes > kMaxPatternFileBytes)
      return Status(Status::Code::read_failed, "rovalta-cli: pattern file \"" + path + "\" holds more than " +
                                                   std::to_string(kMaxPatternFileBytes) + " bytes");
    take_pattern_letters(std::string_view(reinterpret_cast<const char*>(chunk.data()), got), letters);
  }
  if (!reader.status().ok()) return reader.status();
  return letters;
}

// The values of the command line, converted and checked before any file is
// read, so that a typo does not cost a genome load.
struct Values {
  int workers = kMaxWorkers;
  std::optional<SearchRequest> search;                        // range_end still to come from the load without --count
  std::optional<std::pair<std::int32_t, std::int32_t>> view;  // start, count
  int dot_plot_width = 0, dot_plot_height = 0;
};

// "--option: message" for the first value that does not convert, with the
// conversion the windows use.
StatusOr<Values> convert_values(const Options& o) {
  Values values;
  const std::optional<std::int32_t> workers = str_to_int(o.threads);
  if (!workers || *workers < 1 || *workers > kMaxWorkers)
    return Status::bad_value("rovalta-cli: --threads takes a whole number from 1 to " + std::to_string(kMaxWorkers));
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
  if (!bad.ok()) return bad;
  if (!o.dot_plot_path.empty()) {
    const auto side = [](const std::string& text) {
      const std::optional<std::int32_t> value = str_to_int(text);
      return value && *value >= 16 && *value <= 16384 ? *value : 0;
    };
    values.dot_plot_width = side(o.dot_plot_size.first);
    values.dot_plot_height = side(o.dot_plot_size.second);
    if (!values.dot_plot_width || !values.dot_plot_height)
      return Status::bad_value("--dotplot-size: the width and the height are whole numbers from 16 to 16384");
  }
  if (o.search) {
    request.kind = *o.search;
    request.inverted = o.inverted;
    request.complement = o.complement;
    request.exclude_duplicates = !o.keep_duplicates;
    take_pattern_letters(o.pattern_text, request.pattern);
    values.search = std::move(request);
  }
  return values;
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

// Loads the files, printing their statistics (and their records when asked)
// on standard output; returns the sequence records for the files that place
// hits in them.
StatusOr<std::vector<SequenceRecord>> load_files(Store& store, const Options& o, ProgressLine& line) {
  LoadProgressLine load_progress(line);
  LoadSinks sinks;
  sinks.statistics = [&](const std::string& text) {
    line.clear();
    print_line(stdout, text);
  };
  std::size_t finished = 0;
  sinks.file_finished = [&] {
    ++finished;
    std::fflush(stdout);
  };
  if (line.shown()) sinks.progress = [&](const LoadProgress& at) { load_progress.update(at); };
  std::vector<SequenceRecord> records;
  if (o.list_records || !o.bed_path.empty() || !o.bedpe_path.empty() || !o.dot_plot_path.empty()) {
    sinks.record = [&](std::string_view name, std::int32_t begin, std::int32_t end) {
      line.clear();
      if (o.list_records)
        print_line(stdout, std::string(name) + "\t" + std::to_string(begin) + "\t" + std::to_string(end));
      records.push_back({std::string(name), begin, end});
    };
  }
  sinks.warning = [&](const std::string& path, const std::string& doubt) {
    line.clear();
    print_line(stderr, "rovalta-cli: warning: " + path + ": " + doubt);
  };
  const Status loaded = load_sequence_files(store, o.files, sinks, {.upper_case = o.ignore_case});
  line.clear();
  std::fflush(stdout);
  if (loaded.code() == Status::Code::capacity_exceeded) {
    // The message is the window's; here it also says which file and, when
    // the limit set it, why the capacity is what it is.
    std::string message = "rovalta-cli: " + o.files[finished] + ": " + loaded.message();
    if (store.cut_to_limit())
      message += " (the address-space limit, ulimit -v, leaves room for " + std::to_string(store.len_arr) +
                 " letters; the capacity without it is " + std::to_string(kCapacity) + ")";
    return Status{Status::Code::capacity_exceeded, message};
  }
  if (!loaded.ok()) return loaded;
  return records;
}

// The search's progress on the progress line, as the window's timer shows it.
class SearchProgressLine {
 public:
  SearchProgressLine(const Store& store, ProgressLine& line, std::int32_t positions)
      : store_(store), line_(line), positions_(positions) {}

  void update(const SearchProgress& at) {
    if (!line_.shown()) return;
    if (at.indexing != indexing_) {
      // The index is built before the first position: each step has its own clock.
      indexing_ = at.indexing;
      clock_.restart();
    }
    if (indexing_) {
      line_.show("building the index of " + std::to_string(store_.c) + " letters, " +
                 std::to_string(std::lround(clock_.seconds())) + " s");
    } else {
      line_.show(clock_.progress_text(static_cast<double>(at.processed), positions_, "positions") + ", " +
                 std::to_string(at.found) + " slots found");
    }
  }

 private:
  const Store& store_;
  ProgressLine& line_;
  std::int32_t positions_;
  StepClock clock_;
  bool indexing_ = false;
};

// Runs the search to its end, showing its progress; fails when the search
// could not start or did not finish.
StatusOr<SearchResults> run_search(Store& store, const SearchRequest& request, const Options& o, int workers,
                                   ProgressLine& line) {
  if (Status invalid = request.validate(); !invalid.ok()) return invalid;
  if (request.kind == SearchKind::tandem && request.mismatches_forgiven() >= request.min_length)
    print_line(stderr, "rovalta-cli: warning: " + std::to_string(request.mismatches_forgiven()) +
                           " mismatches at a minimum length of " + std::to_string(request.min_length) +
                           " forgive every letter: every pair of positions is a repeat");
  // The run fits the range itself; the exact mode keeps the range as given.
  const FittedRange fitted = fit_range(request, store.real_len);
  if (fitted.cut) print_line(stderr, range_cut_message(fitted.range_end));
  SequenceIndex index;
  StatusOr<std::unique_ptr<SearchRun>> started =
      SearchRun::start(store, request,
                       {.workers = workers,
                        .index = o.use_index ? &index : nullptr,
                        .most_pairs = o.force ? 0 : kMostPairs});
  if (!started.ok()) return started.status();
  SearchRun& run = **started;
  SearchProgressLine progress(store, line, fitted.range_end);
  while (!run.wait_for(std::chrono::seconds(1))) progress.update(run.progress());
  const Status ended = run.wait();
  line.clear();
  // A search that did not finish has no results to save: the files asked
  // for keep what they held.
  if (ended.code() == Status::Code::too_much_work)
    return Status{ended.code(), "rovalta-cli: " + ended.message() + " Run it anyway with --force."};
  if (!ended.ok()) return ended;
  print_line(stderr, kSearchFinished);
  if (request.kind == SearchKind::tandem && run.progress().processed == 0) {
    // The range's end is where it ends, so a start past it searches nothing.
    print_line(stderr, std::string("rovalta-cli: the range held no search index, so nothing was searched") +
                           (request.start > request.range_end
                                ? " (--count is where the range ends, not how many positions it holds)"
                                : ""));
  }
  return run.results();
}

// Saves every file the options ask for.
Status save_outputs(const SearchResults& results, const std::vector<SequenceRecord>& records, const Options& o,
                    const Values& values, plot::SaveDotPlotFn save_dot_plot) {
  using Writer = Status (*)(const SearchResults&, const std::string&);
  for (const auto& [path, write] : {std::pair<std::string, Writer>{o.records_path, write_records_file},
                                    std::pair<std::string, Writer>{o.nucleotides_path, write_nucleotides_file}}) {
    if (path.empty()) continue;
    if (Status written = write(results, path); !written.ok()) return written;
  }
  for (const bool pairs : {false, true}) {
    const std::string& path = pairs ? o.bedpe_path : o.bed_path;
    if (path.empty()) continue;
    const StatusOr<std::int64_t> left_out =
        pairs ? write_tandem_bedpe(results, records, path) : write_pattern_bed(results, records, path);
    if (!left_out.ok()) return left_out.status();
    if (*left_out > 0)
      print_line(stderr, "rovalta-cli: " + std::to_string(*left_out) + " hits lie outside a single sequence record " +
                             "and are left out of the " + (pairs ? "BEDPE" : "BED") + " file");
  }
  if (save_dot_plot)
    return save_dot_plot(results, records, o.dot_plot_path, values.dot_plot_width, values.dot_plot_height);
  return {};
}

// Standard input can be read once, and only when it is open: a later "-"
// gets a warning, since it loads nothing, and a closed one is an error.
Status check_standard_input(const Options& o) {
  const auto named = std::count(o.files.begin(), o.files.end(), "-") + (o.pattern_file == "-");
  if (named > 0 && stdin_was_closed)
    return {Status::Code::read_failed, "Cannot open file \"-\". " + std::string(std::strerror(EBADF))};
  if (named > 1)
    print_line(stderr, "rovalta-cli: warning: standard input (-) is named " + std::to_string(named) +
                           " times; it is read where it first stands, and after that it is empty");
  return {};
}

// Whether a save to `path` can be made at all, asked before anything is
// read so that hours of search do not end in a save that cannot be: a
// folder (or a name ending in "/"), a folder that does not exist, or one
// that cannot be written.
Status check_output_place(const std::string& path) {
  namespace fs = std::filesystem;
  const auto cannot = [&](int error) {
    return Status{Status::Code::write_failed, "Cannot create file \"" + path + "\". " + std::strerror(error)};
  };
  struct stat target {};
  const bool exists = stat(path.c_str(), &target) == 0;
  if (path.ends_with('/') || (exists && S_ISDIR(target.st_mode))) return cannot(EISDIR);
  if (exists && !S_ISREG(target.st_mode)) return {};  // a device or a pipe, written in place
  struct stat link {};
  if (!exists && lstat(path.c_str(), &link) == 0) return {};  // a link to a file still to be made
  std::error_code error;
  const fs::path place = exists ? fs::canonical(path, error) : fs::absolute(path, error);
  const fs::path folder = place.parent_path();
  struct stat in {};
  if (stat(folder.c_str(), &in) != 0) return cannot(errno);
  if (!S_ISDIR(in.st_mode)) return cannot(ENOTDIR);
  if (access(folder.c_str(), W_OK) != 0) return cannot(errno);
  return {};
}

// An output that would overwrite an input or another output, named before
// anything is read: the same file (device and inode) where it exists, the
// same path where it does not yet. Standard output, devices and pipes are
// written in place, and so replace nothing.
Status check_outputs_apart(const Options& o) {
  namespace fs = std::filesystem;
  struct Named {
    const char* what;  // the option, or the kind of input
    std::string path;
  };
  std::vector<Named> inputs;
  for (const std::string& file : o.files) inputs.push_back({"sequence file", file});
  if (!o.pattern_file.empty()) inputs.push_back({"pattern file", o.pattern_file});
  const std::vector<Named> outputs = {{"--records", o.records_path},
                                      {"--nucleotides", o.nucleotides_path},
                                      {"--bed", o.bed_path},
                                      {"--bedpe", o.bedpe_path},
                                      {"--dotplot", o.dot_plot_path}};
  // The same file, or for a file still to be made the same place.
  const auto same = [](const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    return fs::weakly_canonical(fs::absolute(a, error), error) == fs::weakly_canonical(fs::absolute(b, error), error);
  };
  const auto replaceable = [](const std::string& path) {
    struct stat target {};
    return path != "-" && (stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode));
  };
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const Named& out = outputs[k];
    if (out.path.empty() || out.path == "-") continue;
    if (Status place = check_output_place(out.path); !place.ok()) return place;
    if (!replaceable(out.path)) continue;
    for (const Named& in : inputs) {
      if (in.path != "-" && same(out.path, in.path))
        return Status::bad_value("rovalta-cli: " + std::string(out.what) + " \"" + out.path + "\" would overwrite the " +
                                 in.what + " \"" + in.path + "\"");
    }
    for (std::size_t j = 0; j < k; ++j) {
      if (!outputs[j].path.empty() && same(out.path, outputs[j].path))
        return Status::bad_value("rovalta-cli: " + std::string(outputs[j].what) + " and " + out.what +
                                 " name the same file \"" + out.path + "\"");
    }
  }
  return {};
}

Status run(Options o) {
  StatusOr<Values> values = convert_values(o);
  if (!values.ok()) return values.status();
  if (Status apart = check_outputs_apart(o); !apart.ok()) return apart;
  if (Status input = check_standard_input(o); !input.ok()) return input;
  plot::SaveDotPlotFn save_dot_plot = nullptr;
  if (!o.dot_plot_path.empty()) {
    // Loaded only when a dot plot is asked for.
    StatusOr<plot::SaveDotPlotFn> drawing = load_dot_plot_module();
    if (!drawing.ok()) return drawing.status();
    save_dot_plot = *drawing;
  }
  if (!o.pattern_file.empty()) {
    StatusOr<std::string> letters = read_pattern_file(o.pattern_file);
    if (!letters.ok()) return letters.status();
    values->search->pattern = std::move(*letters);
  }

  Store store;
  if (!store.allocate_store().ok())
    return {Status::Code::out_of_memory, "rovalta-cli: not enough memory for the sequence store"};
  ProgressLine line(o.quiet);
  StatusOr<std::vector<SequenceRecord>> records = load_files(store, o, line);
  if (!records.ok()) return records.status();
  store.shrink_to_loaded();  // nothing more is loaded: the index may have the room

  if (values->view) {
    print_line(stdout, fetch_subsequence(store, values->view->first, values->view->second));
    std::fflush(stdout);
  }
  SearchResults results;
  if (values->search) {
    SearchRequest& request = *values->search;
    if (!o.count) request.range_end = store.c;
    StatusOr<SearchResults> found = run_search(store, request, o, values->workers, line);
    if (!found.ok()) return found.status();
    results = *found;
  }
  return save_outputs(results, *records, o, *values, save_dot_plot);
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
  if (!status.ok()) print_line(stderr, status.message());
  return finish_standard_output(exit_status_of(status));
}
