// rovalta-cli: the headless front end over the same engine as the windows.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "index/sequence_index.h"
#include "search/export.h"
#include "search/posted_tasks.h"
#include "search/progress.h"
#include "search/search_run.h"
#include "store/conversion.h"
#include "store/loader.h"
#include "store/store.h"
#include "store/viewer.h"

namespace rovalta::cli {
namespace {

enum ExitStatus { kSuccess = 0, kFailed = 1, kBadValues = 2 };

void print_line(std::FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

// The terminal in the window's place: messages go to standard error, and
// while a run works a progress line shows there when it is a terminal.
class TerminalFront : public SearchFrontEnd {
 public:
  TerminalFront(const Store& store, const SequenceIndex& index)
      : store_(store), index_(index), show_progress_(isatty(STDERR_FILENO)) {}

  void show_message(const std::string& text) override {
    clear_progress();
    print_line(stderr, text);
  }
  void enter_running_state() override {}
  void set_count_field(std::int32_t) override {}
  void reset_progress(std::int32_t) override {}
  void update_progress() override {
    if (!show_progress_) return;
    if (index_.building()) {
      std::fputs("\r\033[Kbuilding the index", stderr);
      progress_shown_ = true;
      return;
    }
    const ProgressCounts counts = progress_counts(store_);
    std::fprintf(stderr, "\r%lld positions processed, %lld slots found", static_cast<long long>(counts.processed),
                 static_cast<long long>(counts.found));
    progress_shown_ = true;
  }
  void leave_running_state() override { clear_progress(); }
  void post(std::function<void()> task) override { posted_.post(std::move(task)); }

  // The terminal's event loop: shows progress until the run's completion
  // arrives, then runs it.
  void wait_for_completion() {
    while (!posted_.run_one(std::chrono::seconds(1))) update_progress();
  }

 private:
  void clear_progress() {
    if (progress_shown_) std::fputs("\r\033[K", stderr);
    progress_shown_ = false;
  }

  const Store& store_;
  const SequenceIndex& index_;
  const bool show_progress_;
  bool progress_shown_ = false;
  PostedTasks posted_;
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

int run(Options o) {
  std::optional<std::int32_t> workers = str_to_int(o.threads);
  if (!workers || *workers < 1 || *workers > kMaxWorkers) {
    print_line(stderr, "rovalta-cli: --threads takes a whole number from 1 to 10");
    return kBadValues;
  }
  if (!o.pattern_file.empty()) {
    std::ifstream in(o.pattern_file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
      print_line(stderr, "Cannot read file \"" + o.pattern_file + "\". " + std::strerror(errno));
      return kFailed;
    }
    o.pattern_text = text.str();
  }

  Store store;
  try {
    store.allocate_store();
  } catch (const std::bad_alloc&) {
    print_line(stderr, "rovalta-cli: not enough memory for the sequence store");
    return kFailed;
  }

  LoadSinks sinks;
  sinks.header = [](std::string_view) {};
  sinks.statistics = [](const std::string& line) { print_line(stdout, line); };
  sinks.file_finished = [] { std::fflush(stdout); };
  const LoadResult loaded = load_sequence_files(store, o.files, sinks);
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
    TerminalFront front(store, index);
    const std::unique_ptr<SearchRun> search =
        start_search(store, index, front, o, o.count.value_or(std::to_string(loaded.c)), *workers);
    if (!search) return kBadValues;
    front.wait_for_completion();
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
  return std::fflush(stdout) == 0 ? kSuccess : kFailed;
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
  if (parsed.options.help) {
    std::fputs(kUsage, stdout);
    return kSuccess;
  }
  return run(parsed.options);
}
