// rovalta-cli: the headless front end over the same engine as the windows.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/dot_plot_loader.h"
#include "cli/options.h"
#include "cli/progress_line.h"
#include "index/sequence_index.h"
#include "search/export.h"
#include "search/posted_tasks.h"
#include "search/progress.h"
#include "search/search_run.h"
#include "store/conversion.h"
#include "store/file_reader.h"
#include "store/loader.h"
#include "store/store.h"
#include "store/viewer.h"

namespace rovalta::cli {
namespace {

enum ExitStatus { kSuccess = 0, kFailed = 1, kBadValues = 2 };

// A pattern file may hold up to 256 MiB, 25 times the text of the longest
// pattern (kQueryCapacity letters): beyond, it is no pattern.
constexpr std::int64_t kMaxPatternFileBytes = std::int64_t{1} << 28;

// Set when standard output was closed at the start; /dev/null then holds
// its place, so that no file opened later becomes standard output.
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
    if (open("/dev/null", O_RDWR) == STDOUT_FILENO) stdout_was_closed = true;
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

// The pattern letters of a pattern file, read piece by piece; nullopt, with
// the message in `error`, when the file cannot be read or is too large.
std::optional<std::string> read_pattern_file(const std::string& path, std::string& error) {
  FileReader reader(path);
  std::vector<std::uint8_t> chunk(1 << 20);
  std::string letters;
  std::int64_t bytes = 0;
  while (const std::size_t got = reader.read(chunk.data(), chunk.size())) {
    bytes += static_cast<std::int64_t>(got);
    if (bytes > kMaxPatternFileBytes) {
      error = "rovalta-cli: pattern file \"" + path + "\" holds more than " + std::to_string(kMaxPatternFileBytes) +
              " bytes";
      return std::nullopt;
    }
    take_pattern_letters(std::string_view(reinterpret_cast<const char*>(chunk.data()), got), letters);
  }
  if (!reader.error().empty()) {
    error = reader.error();
    return std::nullopt;
  }
  return letters;
}

// The terminal in the window's place: messages go to standard error, and
// while a run works the progress line shows how far it has come.
class TerminalFront : public SearchFrontEnd {
 public:
  TerminalFront(const Store& store, const SequenceIndex& index, ProgressLine& line)
      : store_(store), index_(index), line_(line) {}

  void show_message(const std::string& text) override {
    line_.clear();
    print_line(stderr, text);
  }
  void enter_running_state() override {}
  void set_count_field(std::int32_t) override {}
  void reset_progress(std::int32_t maximum) override {
    maximum_ = maximum;
    clock_.restart();
    building_ = false;
  }
  void update_progress() override {
    if (!line_.shown()) return;
    if (index_.building() != building_) {
      // The index is built before the first position: each step has its own clock.
      building_ = index_.building();
      clock_.restart();
    }
    if (building_) {
      line_.show("building the index of " + std::to_string(store_.c) + " letters, " +
                 std::to_string(std::lround(clock_.seconds())) + " s");
    } else {
      const ProgressCounts counts = progress_counts(store_);
      line_.show(clock_.progress_text(static_cast<double>(counts.processed), maximum_, "positions") + ", " +
                 std::to_string(counts.found) + " slots found");
    }
  }
  void leave_running_state() override { line_.clear(); }
  void post(std::function<void()> task) override { posted_.post(std::move(task)); }

  // The terminal's event loop: shows progress until the run's completion
  // arrives, then runs it.
  void wait_for_completion() {
    while (!posted_.run_one(std::chrono::seconds(1))) update_progress();
  }

 private:
  const Store& store_;
  const SequenceIndex& index_;
  ProgressLine& line_;
  std::int32_t maximum_ = 0;  // positions the run goes through
  StepClock clock_;
  bool building_ = false;
  PostedTasks posted_;
};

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
    line_.show(text + ": " +
               clock_.progress_text(at.bytes_read / kMegabyte, at.file_bytes < 0 ? -1 : at.file_bytes / kMegabyte,
                                    "MB"));
  }

 private:
  ProgressLine& line_;
  std::size_t file_ = SIZE_MAX;
  StepClock clock_;
  double last_shown_ = -1;
};

// Starts the search the options ask for; null when it was refused.
std::unique_ptr<SearchRun> start_search(Store& store, SequenceIndex& index, TerminalFront& front, const Options& o,
                                        const std::string& count, int workers) {
  if (o.search == Search::tandem) {
    TandemFields fields;
    fields.mismatches = o.mismatches.value_or("1");
    fields.start = o.start;
    fields.step = o.step;
    fields.length = o.length;
    fields.count = count;
    fields.allow_mismatches = o.mismatches.has_value();
    fields.inverted = o.inverted;
    fields.exclude_duplicates = !o.keep_duplicates;
    fields.complement = o.complement;
    return start_tandem_search(store, front, fields, workers, o.use_index ? &index : nullptr);
  }
  PatternFields fields;
  fields.mismatches = o.mismatches.value_or("1");
  fields.step = o.step;
  fields.length = o.length;
  fields.count = count;
  fields.pattern_text = o.pattern_text;
  fields.allow_mismatches = o.mismatches.has_value();
  fields.inverted = o.inverted;
  fields.exclude_duplicates = !o.keep_duplicates;
  return start_pattern_search(store, front, fields, workers, o.use_index ? &index : nullptr);
}

// The dot plot's width and height; nullopt for one that is no whole number
// from 16 to 16384.
std::pair<std::optional<int>, std::optional<int>> dot_plot_size(const Options& o) {
  const auto side = [](const std::string& text) -> std::optional<int> {
    const std::optional<std::int32_t> value = str_to_int(text);
    if (!value || *value < 16 || *value > 16384) return std::nullopt;
    return *value;
  };
  return {side(o.dot_plot_size.first), side(o.dot_plot_size.second)};
}

// The first value that does not convert, as "--option: message", checked
// before any file is read so that a typo does not cost a genome load; empty
// when all convert. The conversion is the windows' own.
std::string first_bad_value(const Options& o) {
  std::vector<std::pair<const char*, std::string>> values;
  if (o.mismatches) values.emplace_back("--mismatches", *o.mismatches);
  if (o.search == Search::tandem) values.emplace_back("--start", o.start);
  values.emplace_back("--step", o.step);
  values.emplace_back("--length", o.length);
  if (o.count) values.emplace_back("--count", *o.count);
  if (o.view) {
    values.emplace_back("--view", o.view->first);
    values.emplace_back("--view", o.view->second);
  }
  for (const auto& [option, value] : values)
    if (!str_to_int(value)) return std::string(option) + ": " + invalid_integer_message(value);
  if (!o.dot_plot_path.empty()) {
    const auto [width, height] = dot_plot_size(o);
    if (!width || !height) return "--dotplot-size: the width and the height are whole numbers from 16 to 16384";
  }
  return {};
}

int run(Options o) {
  std::optional<std::int32_t> workers = str_to_int(o.threads);
  if (!workers || *workers < 1 || *workers > kMaxWorkers) {
    print_line(stderr, "rovalta-cli: --threads takes a whole number from 1 to 10");
    return kBadValues;
  }
  if (const std::string bad = first_bad_value(o); !bad.empty()) {
    print_line(stderr, bad);
    return kBadValues;
  }
#if !ROVALTA_DOT_PLOT
  if (!o.dot_plot_path.empty()) {
    print_line(stderr, "rovalta-cli: --dotplot is not available: this build has no windows (ROVALTA_GUI=OFF)");
    return kBadValues;
  }
#endif
  plot::SaveDotPlotFn save_dot_plot = nullptr;
  if (!o.dot_plot_path.empty()) {
    const LoadedDotPlot module = load_dot_plot_module();
    if (!module.save) {
      print_line(stderr, "rovalta-cli: --dotplot is not available: " + module.error);
      return kBadValues;
    }
    save_dot_plot = module.save;
  }
  if (!o.pattern_file.empty()) {
    std::string error;
    std::optional<std::string> letters = read_pattern_file(o.pattern_file, error);
    if (!letters) {
      print_line(stderr, error);
      return kFailed;
    }
    o.pattern_text = std::move(*letters);
  }

  Store store;
  try {
    store.allocate_store();
  } catch (const std::bad_alloc&) {
    print_line(stderr, "rovalta-cli: not enough memory for the sequence store");
    return kFailed;
  }

  ProgressLine line(o.quiet);
  LoadProgressLine load_progress(line);
  LoadSinks sinks;
  sinks.statistics = [&](const std::string& text) {
    line.clear();
    print_line(stdout, text);
  };
  sinks.file_finished = [] { std::fflush(stdout); };
  if (line.shown()) sinks.progress = [&](const LoadProgress& at) { load_progress.update(at); };
  std::vector<SequenceRecord> records;  // for the BED and BEDPE files and the dot plot
  if (o.list_records || !o.bed_path.empty() || !o.bedpe_path.empty() || !o.dot_plot_path.empty()) {
    sinks.record = [&](std::string_view name, std::int32_t begin, std::int32_t end) {
      line.clear();
      if (o.list_records) print_line(stdout, std::string(name) + "\t" + std::to_string(begin) + "\t" + std::to_string(end));
      records.push_back({std::string(name), begin, end});
    };
  }
  const LoadResult loaded = load_sequence_files(store, o.files, sinks, {.upper_case = o.ignore_case});
  line.clear();
  std::fflush(stdout);
  if (loaded.status != LoadStatus::ok) {
    print_line(stderr, loaded.message);
    return kFailed;
  }

  if (o.view) {
    const std::optional<std::int32_t> start = str_to_int(o.view->first);
    const std::optional<std::int32_t> count = start ? str_to_int(o.view->second) : std::nullopt;
    if (!count) {
      print_line(stderr, invalid_integer_message(start ? o.view->second : o.view->first));
      return kBadValues;
    }
    print_line(stdout, fetch_subsequence(store, *start, *count));
    std::fflush(stdout);
  }

  if (o.search != Search::none) {
    SequenceIndex index;
    TerminalFront front(store, index, line);
    const std::string count = o.count.value_or(std::to_string(loaded.c));
    const std::unique_ptr<SearchRun> search = start_search(store, index, front, o, count, *workers);
    if (!search) return kBadValues;
    front.wait_for_completion();
    if (o.search == Search::tandem && progress_counts(store).processed == 0) {
      // The count is where the range ends, so a start past it searches nothing.
      const std::optional<std::int32_t> start = str_to_int(o.start), end = str_to_int(count);
      print_line(stderr, std::string("rovalta-cli: the range held no search index, so nothing was searched") +
                             (start && end && *start > *end
                                  ? " (--count is where the range ends, not how many positions it holds)"
                                  : ""));
    }
  }

  using Writer = WriteResult (*)(const Store&, const std::string&);
  for (const auto& [path, write] : {std::pair<std::string, Writer>{o.records_path, write_records_file},
                                    std::pair<std::string, Writer>{o.nucleotides_path, write_nucleotides_file}}) {
    if (path.empty()) continue;
    const WriteResult written = write(store, path);
    if (!written.ok) {
      print_line(stderr, written.message);
      return kFailed;
    }
  }
  for (const bool pairs : {false, true}) {
    const std::string& path = pairs ? o.bedpe_path : o.bed_path;
    if (path.empty()) continue;
    std::int64_t left_out = 0;
    const WriteResult written =
        pairs ? write_tandem_bedpe(store, records, path, left_out) : write_pattern_bed(store, records, path, left_out);
    if (!written.ok) {
      print_line(stderr, written.message);
      return kFailed;
    }
    if (left_out > 0)
      print_line(stderr, "rovalta-cli: " + std::to_string(left_out) + " hits lie outside a single sequence record " +
                             "and are left out of the " + (pairs ? "BEDPE" : "BED") + " file");
  }
  if (save_dot_plot) {
    const auto [width, height] = dot_plot_size(o);
    const WriteResult drawn = save_dot_plot(store, records, o.dot_plot_path, *width, *height);
    if (!drawn.ok) {
      print_line(stderr, drawn.message);
      return kFailed;
    }
  }
  return kSuccess;
}

}  // namespace
}  // namespace rovalta::cli

int main(int argc, char** argv) {
  using namespace rovalta::cli;
  const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "rovalta-cli: %s\n%s", parsed.error.c_str(), kUsage);
    return kBadValues;
  }
  hold_standard_streams();
  if (parsed.options.help || parsed.options.version) {
    wrote_to_stdout = true;
    std::fputs(parsed.options.help ? kUsage : "rovalta-cli 1.0.0.0\n", stdout);
    return finish_standard_output(kSuccess);
  }
  return finish_standard_output(run(parsed.options));
}
