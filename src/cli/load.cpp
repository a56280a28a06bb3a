/*
 * Loads the sequence files into the store and turns what the loader reports through its callbacks
 * into notes, warnings, a statistics file and the list of records. load_files allocates the store,
 * runs load_into, checks the names for a GFF3 track and then shrinks the store, in that order. The
 * callbacks capture locals of load_into by reference, so they are good only while that call runs.
 * Those that print clear the progress line first, so that messages do not land on top of it.
 */
#include "cli/load.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "io/atomic_file.h"
#include "results/repeat_families.h"

namespace rovalta::cli {

namespace {

// Shows how far the load of each file has come, a few times a second.
class LoadProgressLine {
 public:
  explicit LoadProgressLine(ProgressLine& line) : line_(line) {}

  void update(const LoadProgress& at) {
    // A new file restarts the clock, so the progress text covers this file alone, and sets
    // last_shown_ negative, so its first piece passes the time test below.
    if (at.file != file_) {
      file_ = at.file;
      clock_.restart();
      last_shown_ = -1;
    }
    // The first piece shows at once, the rest every fifth of a second.
    const double seconds = clock_.seconds();
    // Shown at 1.00 s, a piece that comes at 1.15 s is dropped and one at 1.25 s is shown.
    if (last_shown_ >= 0 && seconds - last_shown_ < 0.2) return;
    last_shown_ = seconds;
    constexpr double kMegabyte = 1e6;
    std::string text = "loading " + std::string(at.path);
    if (at.files > 1) text += " (file " + std::to_string(at.file + 1) + " of " + std::to_string(at.files) + ")";
    // A negative file size is handed on as -1 itself; divided like the others it would become
    // -0.000001.
    line_.show(
        text + ": " +
        clock_.progress_text(at.bytes_read / kMegabyte, at.file_bytes < 0 ? -1 : at.file_bytes / kMegabyte, "MB"));
  }

 private:
  ProgressLine& line_;
  // SIZE_MAX equals no real file index, so the very first update takes the new-file branch.
  std::size_t file_ = SIZE_MAX;
  StepClock clock_;
  // Seconds on clock_ when the line was last shown; negative until the current file has been shown
  // once.
  double last_shown_ = -1;
};

// What a warning says of a loaded file's finding, after the file's name.
std::string finding_text(const FileFinding& finding) {
  // Each listed kind returns from its own case, so the empty string after the switch is reached
  // only by a value outside them. A new kind needs a case here, or its warning ends after the
  // file's name.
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

// A file's statistics as the run tells them.
std::string statistics_text(const FileStatistics& file) {
  const std::string records = std::to_string(file.records) + (file.records == 1 ? " record" : " records");
  return file.path + ": " + std::to_string(file.end - file.begin) + " letters in " + records +
         ", buffer positions " + std::to_string(file.begin) + " to " + std::to_string(file.end) + " (C " +
         std::to_string(file.c_letters) + ", G " + std::to_string(file.g_letters) + ", A " +
         std::to_string(file.a_letters) + ", T " + std::to_string(file.t_letters) + ", N " +
         std::to_string(file.n_letters) + ")";
}

// The files' statistics, a line each, for scripts.
Status write_statistics_file(const std::string& path, const std::vector<FileStatistics>& files) {
  AtomicFile out(path);
  out.write("file\trecords\tletters\tC\tG\tA\tT\tN\tbuffer_start\tbuffer_end\n");
  for (const FileStatistics& file : files) {
    std::string line = file.path;
    // The values follow the header's columns after the file name, so a column added or moved must
    // change in both places. The braces widen the narrower fields to 64 bits, since a braced list
    // in a range-for needs one element type.
    for (const std::int64_t value : {file.records, std::int64_t{file.end} - file.begin, std::int64_t{file.c_letters},
                                     std::int64_t{file.g_letters}, std::int64_t{file.a_letters},
                                     std::int64_t{file.t_letters}, std::int64_t{file.n_letters},
                                     std::int64_t{file.begin}, std::int64_t{file.end}})
      line += '\t' + std::to_string(value);
    out.write(line + '\n');
  }
  // The writes and the commit are not checked one by one; the status read after the commit is what
  // the caller learns of them.
  out.commit();
  return out.status();
}

// Whether an option names or places hits in the sequence records.
bool needs_records(const Options& o) {
  // When this is false no record callback is set and load_into returns an empty vector. An option
  // that looks anything up in the records must therefore be listed here, or it finds none.
  return o.list_records || !o.bed_path.empty() || !o.bedpe_path.empty() || !o.dot_plot_path.empty() ||
         !o.tandem_arrays_path.empty() || !o.hairpins_path.empty() || o.saves_families() || !o.region.empty() ||
         !o.view_region.empty() || o.fasta || o.nucleotides_as_fasta() || !o.tandem_repeats_path.empty();
}

// Loads the files into the allocated store, telling their statistics as
// `voice` says and saving them to --stats's file (and printing their
// records when asked).
StatusOr<std::vector<SequenceRecord>> load_into(Store& store, const Options& o, ProgressLine& line,
                                                const Voice& voice, StandardStreams& streams) {
  LoadProgressLine load_progress(line);
  LoadSinks sinks;
  std::vector<FileStatistics> statistics;
  sinks.statistics = [&](const FileStatistics& file) {
    line.clear();
    voice.note(statistics_text(file));
    // The statistics are kept only for --stats; the note above is given to the voice either way.
    if (!o.stats_path.empty()) statistics.push_back(file);
  };
  std::size_t finished = 0;
  sinks.file_finished = [&] {
    // Counts the files loaded whole, so after a failed load it serves as the index of the file
    // that failed: with two finished, that is o.files[2].
    ++finished;
    std::fflush(stdout);
  };
  // With no progress line to show, the callback stays unset.
  if (line.shown()) sinks.progress = [&](const LoadProgress& at) { load_progress.update(at); };
  std::vector<SequenceRecord> records;
  if (needs_records(o)) {
    sinks.record = [&](std::string_view name, std::int32_t begin, std::int32_t end) {
      line.clear();
      if (o.list_records)
        streams.print_line(stdout, std::string(name) + "\t" + std::to_string(begin) + "\t" + std::to_string(end));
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
    // Which file, and, when the limit set it, why the capacity is what it is.
    std::string message = o.files[finished] + ": its letters would take the buffer past its capacity of " +
                          std::to_string(store.capacity()) + " letters";
    if (store.cut_to_limit())
      message += " (the address-space limit, ulimit -v, leaves room for " + std::to_string(store.capacity()) +
                 " letters; the capacity without it is " + std::to_string(kCapacity) + ")";
    return Status{Status::Code::capacity_exceeded, message};
  }
  if (!loaded.ok()) return loaded;
  // The statistics file is written only after the whole load succeeded, so a failed load does not
  // leave a table of some of the files.
  if (!o.stats_path.empty()) {
    if (Status saved = write_statistics_file(o.stats_path, statistics); !saved.ok()) return saved;
  }
  return records;
}

// The track's sequence ids are the records' names: names that cannot be
// them are refused before the search, which would be lost.
Status check_names_for_the_track(const Options& o, const std::vector<SequenceRecord>& records) {
  // Without --gff3 the names are free: duplicates, for instance, are no error here.
  if (o.gff3_path.empty()) return {};
  const Status named = rovalta::check_track_names(records);
  // The status code is kept, so the exit status stays that of the failed check; only the message
  // gains the option's name.
  return named.ok() ? named : Status{named.code(), "--gff3: " + named.message()};
}

}  // namespace

Status check_standard_input(const Options& o, const StandardStreams& streams) {
  // Each comparison adds 0 or 1 to the count, so two "-" among the files and --pattern-file - make
  // 3.
  const auto named =
      std::count(o.files.begin(), o.files.end(), "-") + (o.pattern_file == "-") + (o.patterns_path == "-");
  // One use of a closed input is enough to fail, so this comes before the warning about repeated
  // use.
  if (named > 0 && streams.input_was_closed())
    return {Status::Code::read_failed, "Cannot open file \"-\". " + std::string(std::strerror(EBADF))};
  if (named > 1)
    warn("standard input (-) is named " + std::to_string(named) +
         " times; it is read where it first stands, and after that it is empty");
  return {};
}

StatusOr<std::vector<SequenceRecord>> load_files(Store& store, const Options& o, ProgressLine& line,
                                                 const Voice& voice, StandardStreams& streams) {
  // The room is allocated before anything is read, and a failure is told in this one message
  // whatever status the store gave.
  if (!store.allocate_store().ok())
    return Status{Status::Code::out_of_memory, "not enough memory for the sequence store"};
  StatusOr<std::vector<SequenceRecord>> records = load_into(store, o, line, voice, streams);
  if (!records.ok()) return records.status();
  if (Status named = check_names_for_the_track(o, *records); !named.ok()) return named;
  // Nothing more is loaded: the index may have the room, and a merge's
  // loops are of the store's slots, as its shards' runs were.
  store.shrink_to_loaded();
  return records;
}

void warn_about_shared_names(const std::vector<SequenceRecord>& records) {
  // The keys are views into the records' names, which costs no copies but needs `records`
  // unchanged while the map lives. The map is sorted, so the warnings come in the order of the
  // names, not of the records.
  std::map<std::string_view, int> holders;
  for (const SequenceRecord& record : records) ++holders[record.name];
  constexpr int kNamed = 5;  // the shared names told one by one
  int shared = 0;
  for (const auto& [name, count] : holders) {
    if (count < 2) continue;
    // The count goes on past kNamed although the warnings stop: seven shared names give five
    // warnings and then "2 more names".
    if (++shared <= kNamed)
      warn(std::to_string(count) + " sequence records are named \"" + std::string(name) +
           "\": their BED lines cannot be told apart");
  }
  if (shared > kNamed) warn(std::to_string(shared - kNamed) + " more names are shared by two or more records");
}

}  // namespace rovalta::cli
