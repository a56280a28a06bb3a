#include "cli/options.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <thread>

#include "cli/option_table.h"
#include "cli/region.h"
#include "run/search_run.h"
#include "store/conversion.h"

namespace rovalta::cli {

int most_workers() {
  cpu_set_t cpus;
  // A machine of more CPUs than a cpu_set_t holds fails the call: all of them, then.
  const int usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus)
                                                                   : static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(usable, 1, kMostWorkers);
}

namespace {

constexpr const char* kDescription =
    "usage: rovalta-cli [OPTIONS] FILE...\n"
    "       rovalta-cli patterns [OPTIONS] PROBES FILE...\n"
    "       rovalta-cli merge [OUTPUT OPTIONS] SHARD...\n"
    "Loads the sequence files in order, prints their statistics, then runs at\n"
    "most one search (a tandem search of each kind --kinds names) and saves the\n"
    "files asked for. A merge loads the files its shard files were made of and\n"
    "saves what the whole search saves.\n"
    "\n";

constexpr const char* kFooter =
    "\n"
    "After --, every argument is a file.\n"
    "Exit status: 0 success, 1 a file could not be read or written,\n"
    "2 bad options or field values.\n";

// Options that go together, or never, and what the refusal says.
struct Pairing {
  const char* option;
  const char* other;
  bool needed;  // `option` needs `other`; else it excludes it
  const char* message;
};

constexpr const char* kRegionOrRange = "--region stands for --start and --count: give one or the other";
constexpr const char* kKindsOrFlags =
    "--kinds names the kinds to search: give no --inverted, --complement, --mirror or --reverse-complement with it";
constexpr const char* kMirrorIsNotComplemented =
    "--mirror reads the second copy backwards without complementing it; backwards and complemented is "
    "--reverse-complement";
constexpr const char* kBothStrandsForwards =
    "--both-strands reads the pattern forwards on both strands; --mirror reads the buffer backwards";

constexpr Pairing kPairings[] = {
    {"--index", "--no-index", false, "--index keeps the index that --no-index does without"},
    {"--region", "--start", false, kRegionOrRange},
    {"--region", "--count", false, kRegionOrRange},
    {"--kinds", "--inverted", false, kKindsOrFlags},
    {"--kinds", "--complement", false, kKindsOrFlags},
    {"--kinds", "--mirror", false, kKindsOrFlags},
    {"--kinds", "--reverse-complement", false, kKindsOrFlags},
    {"--mirror", "--complement", false, kMirrorIsNotComplemented},
    {"--mirror", "--reverse-complement", false, kMirrorIsNotComplemented},
    {"--both-strands", "--inverted", false, kBothStrandsForwards},
    {"--both-strands", "--mirror", false, kBothStrandsForwards},
    {"--shard", "--shard-file", true, "--shard saves the part's hits to --shard-file FILE"},
    {"--shard-file", "--shard", true, "--shard-file goes with --shard K/N"},
};

void add_pairings(CLI::App& app) {
  for (const Pairing& pairing : kPairings) {
    CLI::Option* option = app.get_option_no_throw(pairing.option);
    CLI::Option* other = app.get_option_no_throw(pairing.other);
    if (!option || !other) continue;
    if (pairing.needed) option->needs(other);
    else option->excludes(other);
  }
}

// The refusal of the first pairing that the command line breaks.
std::string broken_pairing(const CLI::App& app) {
  for (const Pairing& pairing : kPairings) {
    const CLI::Option* option = app.get_option_no_throw(pairing.option);
    const CLI::Option* other = app.get_option_no_throw(pairing.other);
    if (option && other && option->count() > 0 && (other->count() > 0) != pairing.needed) return pairing.message;
  }
  return {};
}

// Each option's callback runs as it is read, in the order of the command
// line: the first bad value is the one reported, and a later --pattern
// replaces an earlier --pattern-file.
void trigger_on_parse(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) option->trigger_on_parse();
  for (CLI::App* command : app.get_subcommands({})) trigger_on_parse(*command);
}

// --view START COUNT takes two values, --view REGION one: COUNT goes under
// a name of its own after a START that is a number.
std::vector<std::string> with_view_counts(std::vector<std::string> args) {
  for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    std::size_t count = 0;  // where COUNT is
    if (args[i] == "--view" && i + 2 < args.size() && str_to_int(args[i + 1])) count = i + 2;
    if (args[i].starts_with("--view=") && i + 1 < args.size() && str_to_int(args[i].substr(7))) count = i + 1;
    if (count) args.insert(args.begin() + static_cast<std::ptrdiff_t>(count), kViewCount);
  }
  return args;
}

// The first word of a CLI11 message that names an option.
std::string option_named_in(const std::string& message) {
  const std::size_t from = message.find('-');
  if (from == std::string::npos) return {};
  return message.substr(from, message.find_first_of(":, ", from) - from);
}

// A reading's failure in the words of the earlier command line.
std::string message_of(const CLI::ParseError& error, const CLI::App& parsed) {
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) return option_named_in(error.what()) + " needs a value";
  if (dynamic_cast<const CLI::ExcludesError*>(&error) || dynamic_cast<const CLI::RequiresError*>(&error)) {
    if (std::string broken = broken_pairing(parsed); !broken.empty()) return broken;
  }
  return error.what();
}

// An argument that no option of the command takes: an option of another
// command is told apart from a typo.
std::string extra_message(const std::string& extra, const CLI::App& main, const CLI::App& command) {
  const std::string name = extra.substr(0, extra.find('='));
  if (&command != &main && main.get_option_no_throw(name)) {
    if (command.get_name() == "merge") return extra + ": a merge takes the search and the data from its shard files";
    return extra + ": a probe set searches each probe as a pattern and saves BED (--bed) only";
  }
  return "unknown option: " + extra;
}

// The first combination that makes no sense: once one is refused, the
// others are not looked at.
class Refusals {
 public:
  explicit Refusals(std::string& error) : error_(error) {}
  void operator()(bool wrong, const char* why) {
    if (error_.empty() && wrong) error_ = why;
  }

 private:
  std::string& error_;
};

// The view: START COUNT, or a region.
void read_view(Options& o, const OptionWords& words, std::string& error) {
  if (words.view_count) {
    const std::optional<std::int32_t> start = str_to_int(words.view), count = str_to_int(*words.view_count);
    if (!count) error = "--view: " + invalid_integer_message(*words.view_count);
    else o.view.emplace(*start, *count);
  } else if (str_to_int(words.view)) {
    error = "--view needs START and COUNT, or a region NAME:START-END";
  } else if (StatusOr<Region> region = parse_region(words.view, "--view"); !region.ok()) {
    error = region.status().message();
  } else {
    o.view_region = words.view;
  }
}

// A probe set is a pattern search of its own, which saves BED only.
void check_probe_set(Options& o, Refusals& refuse) {
  refuse(o.probe_pieces && o.patterns_path.empty(), "--probe-pieces goes with --patterns");
  if (o.patterns_path.empty()) return;
  refuse(o.search.has_value(), "--patterns searches each probe of its file as a pattern: give no --pattern, "
                               "--pattern-file or --tandem with it");
  refuse(!o.records_path.empty() || !o.nucleotides_path.empty() || !o.bedpe_path.empty() || !o.dot_plot_path.empty() ||
             o.shard_count > 0 || !o.shard_path.empty() || !o.tandem_arrays_path.empty() ||
             !o.hairpins_path.empty() || o.saves_families(),
         "--patterns saves BED (--bed) only: -o, --nucleotides, --bedpe, --dotplot and --shard save the hits of "
         "one pattern");
  o.search = SearchKind::pattern;
}

// The options that go with one kind of search, and the kinds of a tandem
// search: --kinds, or the one its flags name, with the files that take one
// search's records or that some kinds only make. A merge checks its
// outputs against its shards' search instead.
void check_search_kinds(Options& o, Refusals& refuse) {
  const bool pattern = o.search == SearchKind::pattern, tandem = o.search == SearchKind::tandem;
  refuse(!o.merge && !o.bed_path.empty() && !pattern, "--bed goes with a pattern search");
  refuse(!o.merge && !o.bedpe_path.empty() && !tandem, "--bedpe goes with a tandem search");
  refuse((o.min_gap || o.max_gap) && !tandem && (o.search || o.hairpins_path.empty()),
         "--min-gap and --max-gap bound the copies of a tandem search, or the spacer of --hairpins run alone");
  refuse(!o.kinds.empty() && !tandem && !o.merge, "--kinds goes with a tandem search");
  if (tandem && o.kinds.empty()) o.kinds.push_back(repeat_kind(o.inverted, o.complement));
  const auto searches_kind = [&o](RepeatKind kind) {
    return std::find(o.kinds.begin(), o.kinds.end(), kind) != o.kinds.end();
  };
  refuse(o.kinds.size() > 1 && (!o.records_path.empty() || !o.nucleotides_path.empty() || o.shard_count > 0),
         "-o, --nucleotides and --shard take the records of one search: with them --kinds names one kind");
  refuse(!o.merge && !o.tandem_arrays_path.empty() && (!tandem || !searches_kind(RepeatKind::direct)),
         "--tandem-arrays goes with a direct tandem search (not --complement, --mirror or --reverse-complement)");
  refuse(!o.merge && !o.hairpins_path.empty() && o.search && (!tandem || !searches_kind(RepeatKind::reverse_complement)),
         "--hairpins goes with a --reverse-complement tandem search, or alone with the files (gapped hairpins)");
  refuse(!o.merge && o.saves_families() && !tandem,
         "--families, --families-bed, --gff3 and --summary go with a tandem search");
}

// How the copies, or the pattern's strands, are read.
void check_strands(const Options& o, Refusals& refuse) {
  const bool pattern = o.search == SearchKind::pattern;
  refuse(o.reverse_complement && pattern,
         "--reverse-complement goes with a tandem search; --both-strands searches the pattern's reverse complement too");
  refuse(o.both_strands && !pattern, "--both-strands goes with a pattern search");
  refuse(o.both_strands && (!o.records_path.empty() || !o.nucleotides_path.empty() || !o.dot_plot_path.empty()),
         "--both-strands saves BED (--bed) only: a records file, its letters and its dot plot are of one search");
}

// The range, the index and the shard of a run.
void check_run(const Options& o, Refusals& refuse) {
  const bool tandem = o.search == SearchKind::tandem;
  refuse(!o.region.empty() && !tandem, "--region goes with a tandem search");
  refuse(o.index_path == "-", "--index: the index is mapped from a file, so it cannot be standard output (-)");
  refuse(o.shard_count > 0 && !o.search, "--shard goes with a search");
  refuse(o.shard_count > 0 && (!o.records_path.empty() || !o.nucleotides_path.empty() || !o.bed_path.empty() ||
                               !o.bedpe_path.empty() || !o.dot_plot_path.empty() || o.both_strands ||
                               !o.tandem_arrays_path.empty() || !o.hairpins_path.empty() || o.saves_families()),
         "a shard saves its hits only (--shard-file); rovalta-cli merge saves the files of the whole search");
}

// The tandem repeat finder runs alone, on the files, its own settings,
// --ignore-case, the workers and --quiet.
void check_tandem_repeats(const Options& o, Refusals& refuse) {
  refuse(!o.tandem_repeat_settings.empty() && o.tandem_repeats_path.empty(),
         "--tandem-repeat-settings goes with --tandem-repeats");
  if (o.tandem_repeats_path.empty()) return;
  refuse(o.merge || o.search || o.view || !o.region.empty() || o.shard_count > 0 || !o.records_path.empty() ||
             !o.nucleotides_path.empty() || !o.bed_path.empty() || !o.bedpe_path.empty() ||
             !o.tandem_arrays_path.empty() || !o.hairpins_path.empty() || o.saves_families() ||
             !o.dot_plot_path.empty() || !o.index_path.empty() || o.list_records || !o.use_index || o.force ||
             o.keep_duplicates || !o.view_region.empty() || o.mismatches || o.count,
         "--tandem-repeats runs alone: give it the files and only --tandem-repeat-settings, --ignore-case, -j or "
         "--quiet");
}

// With no search, --hairpins runs the gapped hairpin finder alone, on the
// files, its own settings, the spacer's bounds, --ignore-case, the workers
// and --quiet.
void check_gapped_hairpins(const Options& o, Refusals& refuse) {
  const bool alone = !o.hairpins_path.empty() && !o.search && !o.merge;
  refuse(!o.hairpin_settings.empty() && !alone, "--hairpin-settings goes with --hairpins run alone (no search)");
  if (!alone || !o.tandem_repeats_path.empty()) return;
  refuse(o.view || !o.region.empty() || !o.records_path.empty() || !o.nucleotides_path.empty() ||
             !o.bed_path.empty() || !o.bedpe_path.empty() || !o.tandem_arrays_path.empty() || o.saves_families() ||
             !o.dot_plot_path.empty() || !o.index_path.empty() || o.list_records || !o.use_index || o.force ||
             o.keep_duplicates || !o.view_region.empty() || o.mismatches || o.count || o.start || o.inverted ||
             o.complement || !o.kinds.empty(),
         "--hairpins with no search runs alone: give it the files and only --hairpin-settings, --min-gap, "
         "--max-gap, --ignore-case, -j or --quiet");
}

// A dot plot draws a search's records, as PNG or SVG by its name.
void check_dot_plot(const Options& o, Refusals& refuse) {
  if (o.dot_plot_path.empty()) return;
  std::string extension = o.dot_plot_path.substr(std::min(o.dot_plot_path.size(), o.dot_plot_path.rfind('.')));
  for (char& x : extension) x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
  refuse(!o.search && !o.merge, "--dotplot goes with a search");
  refuse(extension != ".png" && extension != ".svg", "--dotplot: the file name must end in .png or .svg");
}

}  // namespace

std::unique_ptr<CLI::App> command_line(Options& o, OptionWords& words) {
  auto app = std::make_unique<CLI::App>(kDescription, "rovalta-cli");
  app->set_help_flag();  // -h is an option of the table
  app->formatter(help_formatter());
  app->footer(kFooter);
  app->allow_extras();  // reported in the program's words
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  add_input_options(*app, o);
  add_sequence_file_option(*app, o);
  add_search_options(*app, o, words);
  add_output_options(*app, o);
  add_tandem_repeat_options(*app, o);
  add_program_options(*app, o);
  // The build's, not the reader's: the man page and the completion.
  app->add_flag("--man", words.man)->group("");
  app->add_option("--completion", words.completion)->group("");
  add_patterns_subcommand(*app, o, words);
  add_merge_subcommand(*app, o);
  add_pairings(*app);
  for (CLI::App* command : app->get_subcommands({})) add_pairings(*command);
  trigger_on_parse(*app);
  return app;
}

ParsedOptions parse_options(const std::vector<std::string>& given) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  OptionWords words;
  const std::unique_ptr<CLI::App> app = command_line(o, words);
  std::vector<std::string> args = with_view_counts(given);
  std::reverse(args.begin(), args.end());  // CLI11 reads from the back
  const CLI::App* command = app.get();
  try {
    app->parse(args);
  } catch (const CLI::ParseError& error) {
    for (const CLI::App* sub : app->get_subcommands()) command = sub;
    parsed.error = message_of(error, *command);
    return parsed;
  }
  for (const CLI::App* sub : app->get_subcommands()) command = sub;
  o.merge = command->get_name() == "merge";
  // CLI11 keeps the "--" that ended the options among what no option took.
  std::vector<std::string> extras = app->remaining(true);
  std::erase(extras, "--");
  if (!extras.empty()) {
    parsed.error = extra_message(extras.front(), *app, *command);
    return parsed;
  }
  if (words.man || !words.completion.empty()) {
    if (!words.completion.empty() && words.completion != "bash") parsed.error = "--completion: only bash is known";
    else parsed.printout = words.man ? man_page(*app) : bash_completion(*app);
    return parsed;
  }
  if (o.help) parsed.printout = command->help();
  if (o.version) parsed.printout = "rovalta-cli " ROVALTA_VERSION "\n";
  if (!parsed.printout.empty()) return parsed;
  if (const CLI::Option* view = command->get_option_no_throw("--view"); view && view->count() > 0)
    read_view(o, words, parsed.error);
  Refusals refuse(parsed.error);
  refuse(command->get_name() == "patterns" && o.patterns_path.empty(), "patterns: no probe file given");
  refuse(!o.merge && o.files.empty(), "no sequence file given");
  refuse(o.merge && o.shards.empty(), "merge: no shard file given");
  check_probe_set(o, refuse);
  check_search_kinds(o, refuse);
  check_strands(o, refuse);
  check_run(o, refuse);
  check_dot_plot(o, refuse);
  check_tandem_repeats(o, refuse);
  check_gapped_hairpins(o, refuse);
  refuse(!o.merge && !o.sequence_files.empty(),
         "--sequence-file goes with rovalta-cli merge: a search loads the files it is given");
  refuse(o.fasta && !o.view && o.view_region.empty() && o.nucleotides_path.empty(),
         "--fasta goes with --view or --nucleotides");
  return parsed;
}

}  // namespace rovalta::cli
