#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "cli/region.h"
#include "store/conversion.h"

namespace rovalta::cli {

// The help's parts, each of its own heading.
namespace {

// Input: the files and how their letters are read.
std::string usage_of_input() {
  return
    "Input:\n"
    "  -                      a file name: standard input (gzip files load too)\n"
    "  --ignore-case          lower-case letters count as capitals, in the files,\n"
    "                         the pattern and the probes\n"
    "  --list-records         print each record's name and range, 0-based, end\n"
    "                         exclusive, tab-separated, before its file's statistics\n";
}

// Search: its kind, its values (with their defaults), how it runs.
std::string usage_of_search() {
  const SearchRequest defaults;
  return
    "Search:\n"
    "  --tandem               tandem search (repeats of each stretch in the buffer)\n"
    "  --pattern TEXT         pattern search for the capital A, C, G, T of TEXT\n"
    "  --pattern-file FILE    pattern search, the text read from FILE (its header\n"
    "                         lines are names, not pattern)\n"
    "  --patterns FILE        pattern search for each probe of FILE, FASTA or one\n"
    "                         sequence a line, on one load; saves BED (--bed) only.\n"
    "                         A probe's N meets no letter (a mismatch), R, Y, S,\n"
    "                         W, K, M, B, D, H, V the letters they stand for;\n"
    "                         lower case is left out without --ignore-case, and\n"
    "                         other bytes are refused\n"
    "  --start N              C id: first search index (default " + std::to_string(defaults.start) + ")\n"
    "  --step N               step between search indices (default " + std::to_string(defaults.step) + ")\n"
    "  -l, --length N         minimum repeat length (default " + std::to_string(defaults.min_length) + ")\n"
    "  --count N              where the range ends (default: the loaded length)\n"
    "  --region REGION        tandem search: the search indices of NAME:START-END\n"
    "                         (1-based, inclusive; NAME alone is the whole record)\n"
    "                         instead of --start and --count; a whole text that is\n"
    "                         a record's name names it, and {NAME} takes a name\n"
    "                         whole: {chr1:100-200}, {chr1:100-200}:5-10\n"
    "  -m, --mismatches K     allow mismatches, forgiving K per candidate\n"
    "  --min-gap G            tandem search: only copies whose second one starts at\n"
    "                         least G letters after the end of the first (negative:\n"
    "                         overlapping); inverted: a spacer of at least G\n"
    "  --max-gap D            tandem search: at most D letters between the copies;\n"
    "                         looks only near each first copy\n"
    "  --reverse-complement   the second copy read backwards and complemented, the\n"
    "                         other strand (--revcomp; --inverted --complement)\n"
    "  --mirror               the second copy read backwards, not complemented;\n"
    "                         pattern: the buffer read backwards (--inverted)\n"
    "  --complement           compare with complements, A-T and C-G, read forwards\n"
    "  --inverted             read backwards: --mirror, or with --complement\n"
    "                         --reverse-complement\n"
    "  --kinds LIST           tandem search: search each kind of LIST in turn,\n"
    "                         of direct, complement, mirror, reverse-complement\n"
    "                         (comma-separated), on one load and one index\n"
    "  --both-strands         pattern search: search the pattern's reverse\n"
    "                         complement too; its BED lines have strand -\n"
    "  --keep-duplicates      do not exclude duplicate repeats\n"
    "  -j, --threads N        1 to " + std::to_string(kMaxWorkers) + " workers (default " + std::to_string(kMaxWorkers) + ")\n"
    "  --no-index             scan every candidate; build no index (same results)\n"
    "  --index FILE           keep the index in FILE: built and saved there once,\n"
    "                         mapped by later runs on the same letters (a file of\n"
    "                         other letters is rebuilt); alone, just builds it\n"
    "  --force                run a tandem search that would compare more than\n"
    "                         10^10 pairs of copies, or a probe set that would\n"
    "                         write more than 10^10 hits (refused without it)\n"
    "  --shard K/N            run part K of N of the search's range and save its\n"
    "                         hits to --shard-file, for rovalta-cli merge\n"
    "  --shard-file FILE      where --shard saves the part's hits\n";
}

// Output: the files saved, the dot plot, the view and the program's own options.
std::string usage_of_outputs() {
  return
    "Output (- or /dev/stdout: standard output, which then holds that file only):\n"
    "  -o, --records FILE     save the repeat records\n"
    "  --nucleotides FILE     save the letters of each slot's first repeat\n"
    "  --bed FILE             pattern search: save the hits as BED6 in record\n"
    "                         coordinates, the mismatches used as the score\n"
    "  --bedpe FILE           tandem search: save each pair of copies once as BEDPE\n"
    "  --tandem-arrays FILE   direct search: save the copies that overlap, merged\n"
    "                         into tandem arrays, one line each (period, copies)\n"
    "  --tandem-repeats FILE  alone: find tandem repeats as TRF does (gapped,\n"
    "                         scored, one array a place; .gff3: a GFF3 track)\n"
    "  --tandem-repeat-settings LIST  its periods=1-2000,weights=2,7,7,\n"
    "                         min-score=50,min-copies=1.85 and letters (a column)\n"
    "  --hairpins FILE        reverse-complement search: save each pair of arms\n"
    "                         and its spacer, one line each\n"
    "  --families FILE        tandem search: save the copies of all pairs grouped\n"
    "                         into repeat families, one line per copy (TSV)\n"
    "  --gff3 FILE            tandem search: save each copy of each pair as a GFF3\n"
    "                         repeat_region, with its family, kind and mismatches;\n"
    "                         the records' names, escaped %XX as GFF3 asks, are the\n"
    "                         sequence ids, so each record needs a name of its own\n"
    "  --summary FILE         tandem search: save per record and in total the\n"
    "                         letters in repeat copies, the pairs of each kind\n"
    "                         and the longest pair (TSV)\n"
    "  --dotplot FILE         draw the records as a dot plot, PNG or SVG by the name\n"
    "  --dotplot-size W H     the dot plot's size in pixels (default 1200 1200)\n"
    "  --dotplot-language L   the dot plot's texts in English (en, the default)\n"
    "                         or Russian (ru)\n"
    "  --view START COUNT     print COUNT letters from buffer position START\n"
    "  --view REGION          print the letters of NAME:START-END, as --region\n"
    "                         reads it\n"
    "  -q, --quiet            print only results, warnings and errors\n"
    "  -h, --help             show this help\n"
    "  --version              show the version\n"
    "  --                     end of options; every later argument is a file\n";
}

}  // namespace

std::string usage() {
  const char* const head =
    "usage: rovalta-cli [OPTIONS] FILE...\n"
    "       rovalta-cli merge [OUTPUT OPTIONS] SHARD...\n"
    "Loads the sequence files in order, prints their statistics, then runs at\n"
    "most one search (a tandem search of each kind --kinds names) and saves the\n"
    "files asked for. A merge loads the files its shard files were made of and\n"
    "saves what the whole search saves.\n"
    "\n";
  const char* const exit_status =
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written,\n"
    "2 bad options or field values.\n";
  return head + usage_of_input() + usage_of_search() + usage_of_outputs() + exit_status;
}

namespace {

// Codes of the long options that have no short form.
enum LongOnly : int {
  kTandem = 256,
  kPattern,
  kPatternFile,
  kPatterns,
  kStart,
  kStep,
  kCount,
  kInverted,
  kComplement,
  kKeepDuplicates,
  kNoIndex,
  kForce,
  kNucleotides,
  kView,
  kVersion,
  kIgnoreCase,
  kListRecords,
  kBed,
  kBedpe,
  kDotPlot,
  kDotPlotSize,
  kDotPlotLanguage,
  kReverseComplement,
  kMirror,
  kBothStrands,
  kRegion,
  kShard,
  kShardFile,
  kIndexFile,
  kMinGap,
  kMaxGap,
  kTandemArrays,
  kHairpins,
  kKinds,
  kFamilies,
  kGff3,
  kSummary,
  kTandemRepeats,
  kTandemRepeatSettings,
};

const option kLongOptions[] = {
    {"tandem", no_argument, nullptr, kTandem},
    {"pattern", required_argument, nullptr, kPattern},
    {"pattern-file", required_argument, nullptr, kPatternFile},
    {"patterns", required_argument, nullptr, kPatterns},
    {"start", required_argument, nullptr, kStart},
    {"step", required_argument, nullptr, kStep},
    {"length", required_argument, nullptr, 'l'},
    {"count", required_argument, nullptr, kCount},
    {"mismatches", required_argument, nullptr, 'm'},
    {"inverted", no_argument, nullptr, kInverted},
    {"complement", no_argument, nullptr, kComplement},
    {"keep-duplicates", no_argument, nullptr, kKeepDuplicates},
    {"threads", required_argument, nullptr, 'j'},
    {"no-index", no_argument, nullptr, kNoIndex},
    {"index", required_argument, nullptr, kIndexFile},
    {"force", no_argument, nullptr, kForce},
    {"records", required_argument, nullptr, 'o'},
    {"nucleotides", required_argument, nullptr, kNucleotides},
    {"view", required_argument, nullptr, kView},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"ignore-case", no_argument, nullptr, kIgnoreCase},
    {"list-records", no_argument, nullptr, kListRecords},
    {"bed", required_argument, nullptr, kBed},
    {"bedpe", required_argument, nullptr, kBedpe},
    {"dotplot", required_argument, nullptr, kDotPlot},
    {"dotplot-size", required_argument, nullptr, kDotPlotSize},
    {"dotplot-language", required_argument, nullptr, kDotPlotLanguage},
    {"reverse-complement", no_argument, nullptr, kReverseComplement},
    {"revcomp", no_argument, nullptr, kReverseComplement},
    {"mirror", no_argument, nullptr, kMirror},
    {"both-strands", no_argument, nullptr, kBothStrands},
    {"region", required_argument, nullptr, kRegion},
    {"shard", required_argument, nullptr, kShard},
    {"shard-file", required_argument, nullptr, kShardFile},
    {"min-gap", required_argument, nullptr, kMinGap},
    {"max-gap", required_argument, nullptr, kMaxGap},
    {"tandem-arrays", required_argument, nullptr, kTandemArrays},
    {"hairpins", required_argument, nullptr, kHairpins},
    {"kinds", required_argument, nullptr, kKinds},
    {"families", required_argument, nullptr, kFamilies},
    {"gff3", required_argument, nullptr, kGff3},
    {"summary", required_argument, nullptr, kSummary},
    {"tandem-repeats", required_argument, nullptr, kTandemRepeats},
    {"tandem-repeat-settings", required_argument, nullptr, kTandemRepeatSettings},
    {nullptr, 0, nullptr, 0},
};

// "-": arguments that are no options come back in order, as files; ":": a
// missing value is told apart from an unknown option.
constexpr const char* kShortOptions = "-:l:m:j:o:qh";

// "K/N", 1 <= K <= N <= 10000: the part, 0-based, and the count; else 0, 0.
std::pair<int, int> shard_of(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return {0, 0};
  const std::optional<std::int32_t> part = str_to_int(text.substr(0, slash)), count = str_to_int(text.substr(slash + 1));
  if (!part || !count || *count < 1 || *count > 10'000 || *part < 1 || *part > *count) return {0, 0};
  return {*part - 1, *count};
}

// What a merge takes from its shard files: the options of the search and
// of the data.
bool is_search_option(int code) {
  switch (code) {
    case kTandem: case kPattern: case kPatternFile: case kPatterns: case kStart: case kStep: case 'l': case kCount:
    case 'm': case kInverted: case kComplement: case kKeepDuplicates: case 'j': case kNoIndex: case kForce:
    case kIgnoreCase:
    case kReverseComplement: case kMirror: case kBothStrands: case kRegion: case kShard: case kShardFile: case kView:
    case kListRecords: case kIndexFile: case kMinGap: case kMaxGap: case kKinds:
      return true;
    default:
      return false;
  }
}

// The kinds that "direct,reverse-complement" names; an error for a name
// that is no kind, or one named twice.
std::string read_kinds(const std::string& text, std::vector<RepeatKind>& kinds) {
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string name = text.substr(from, comma - from);
    from = comma + 1;
    int kind = 0;
    while (kind < kRepeatKinds && name != repeat_kind_name(static_cast<RepeatKind>(kind))) ++kind;
    if (name == "revcomp") kind = static_cast<int>(RepeatKind::reverse_complement);
    if (kind == kRepeatKinds)
      return "--kinds: \"" + name + "\" is no kind; the kinds are direct, complement, mirror and reverse-complement";
    if (std::find(kinds.begin(), kinds.end(), static_cast<RepeatKind>(kind)) != kinds.end())
      return "--kinds names " + name + " twice";
    kinds.push_back(static_cast<RepeatKind>(kind));
  }
  return {};
}


// One reading of the command line: the options so far, the first error
// (the reading stops at it), getopt_long's arguments, and what the checks
// of the combinations need to know beside the options.
struct Reading {
  Options& o;
  std::string& error;
  std::vector<std::string> words;  // "rovalta-cli", then the arguments
  std::vector<char*> argv;         // getopt_long wants writable C strings
  int argc = 0;
  bool start_given = false, reverse_complement_named = false;

  Reading(Options& options, std::string& first_error, const std::vector<std::string>& args)
      : o(options), error(first_error), words({"rovalta-cli"}) {
    words.insert(words.end(), args.begin(), args.end());
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(words.size());
  }

  // The argument getopt_long has just read, for the messages.
  std::string last_read() const { return argv[static_cast<std::size_t>(optind - 1)]; }
  // Takes the argument after an option's value, for the options of two
  // values; null when there is none.
  const std::string* take_next() { return optind < argc ? &words[static_cast<std::size_t>(optind++)] : nullptr; }

  void set_search(SearchKind kind) {
    if (o.search && o.search != kind) error = "give at most one search";
    o.search = kind;
  }
};

// Each of these takes an option of its group, and says whether `code` was one.

// Input: the files (and a merge's shard files), how their letters are
// read, --list-records.
bool take_input_option(int code, const std::string& value, Reading& r) {
  Options& o = r.o;
  switch (code) {
    case 1: (o.merge ? o.shards : o.files).push_back(value); return true;
    case kIgnoreCase: o.ignore_case = true; return true;
    case kListRecords: o.list_records = true; return true;
    default: return false;
  }
}

// The search: its kind, its range, its mismatches, the copies it keeps.
bool take_search_option(int code, const std::string& value, Reading& r) {
  Options& o = r.o;
  switch (code) {
    case kTandem: r.set_search(SearchKind::tandem); return true;
    case kPattern: r.set_search(SearchKind::pattern), o.pattern_text = value, o.pattern_file.clear(); return true;
    case kPatternFile: r.set_search(SearchKind::pattern), o.pattern_file = value; return true;
    case kPatterns: o.patterns_path = value; return true;
    case kStart: o.start = value, r.start_given = true; return true;
    case kStep: o.step = value; return true;
    case 'l': o.length = value; return true;
    case kCount: o.count = value; return true;
    case 'm': o.mismatches = value; return true;
    case kInverted: o.inverted = true; return true;
    case kComplement: o.complement = true; return true;
    case kReverseComplement: o.inverted = o.complement = r.reverse_complement_named = true; return true;
    case kMirror: o.inverted = o.mirror = true; return true;
    case kBothStrands: o.both_strands = true; return true;
    case kRegion:
      if (StatusOr<Region> region = parse_region(value, "--region"); !region.ok()) r.error = region.status().message();
      o.region = value;
      return true;
    case kKeepDuplicates: o.keep_duplicates = true; return true;
    case kMinGap: o.min_gap = value; return true;
    case kMaxGap: o.max_gap = value; return true;
    case kKinds:
      o.kinds.clear();
      r.error = read_kinds(value, o.kinds);
      return true;
    default: return false;
  }
}

// How the search runs: its workers, its index, its bound, its shard.
bool take_run_option(int code, const std::string& value, Reading& r) {
  Options& o = r.o;
  switch (code) {
    case 'j': o.threads = value; return true;
    case kNoIndex: o.use_index = false; return true;
    case kIndexFile: o.index_path = value; return true;
    case kForce: o.force = true; return true;
    case kShard:
      std::tie(o.shard_part, o.shard_count) = shard_of(value);
      if (o.shard_count == 0) r.error = "--shard takes K/N, part K of N, 1 <= K <= N <= 10000";
      return true;
    case kShardFile: o.shard_path = value; return true;
    default: return false;
  }
}

// The files saved.
bool take_output_option(int code, const std::string& value, Reading& r) {
  Options& o = r.o;
  switch (code) {
    case 'o': o.records_path = value; return true;
    case kNucleotides: o.nucleotides_path = value; return true;
    case kBed: o.bed_path = value; return true;
    case kBedpe: o.bedpe_path = value; return true;
    case kTandemArrays: o.tandem_arrays_path = value; return true;
    case kHairpins: o.hairpins_path = value; return true;
    case kFamilies: o.families_path = value; return true;
    case kGff3: o.gff3_path = value; return true;
    case kSummary: o.summary_path = value; return true;
    case kTandemRepeats: o.tandem_repeats_path = value; return true;
    case kTandemRepeatSettings: o.tandem_repeat_settings = value; return true;
    default: return false;
  }
}

// The dot plot: its file, its size (two values), its language.
bool take_dot_plot_option(int code, const std::string& value, Reading& r) {
  Options& o = r.o;
  switch (code) {
    case kDotPlot: o.dot_plot_path = value; return true;
    case kDotPlotSize:
      // Two values: the first is the option's, the second the next argument.
      if (const std::string* height = r.take_next()) {
        o.dot_plot_size = {value, *height};
      } else {
        r.error = "--dotplot-size needs WIDTH and HEIGHT";
      }
      return true;
    case kDotPlotLanguage:
      if (value == "en" || value == "ru") {
        o.dot_plot_language = value == "ru" ? plot::Language::russian : plot::Language::english;
      } else {
        r.error = "--dotplot-language is en or ru";
      }
      return true;
    default: return false;
  }
}

// The view: START COUNT, two values, or a region, one.
bool take_view_option(int code, const std::string& value, Reading& r) {
  if (code != kView) return false;
  if (!str_to_int(value)) {
    if (StatusOr<Region> region = parse_region(value, "--view"); !region.ok()) r.error = region.status().message();
    r.o.view_region = value;
  } else if (const std::string* count = r.take_next()) {
    r.o.view.emplace(value, *count);
  } else {
    r.error = "--view needs START and COUNT, or a region NAME:START-END";
  }
  return true;
}

// The program's own: --quiet, --help, --version.
bool take_program_option(int code, Reading& r) {
  switch (code) {
    case 'q': r.o.quiet = true; return true;
    case 'h': r.o.help = true; return true;
    case kVersion: r.o.version = true; return true;
    default: return false;
  }
}

// Reads the options in order, up to the first error; then the files after
// "--".
void read_options(Reading& r) {
  optind = 0;  // a fresh scan, for every call
  opterr = 0;  // the messages are ours
  for (int code;
       r.error.empty() && (code = getopt_long(r.argc, r.argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    const std::string value = optarg ? optarg : "";
    if (r.o.merge && is_search_option(code)) {
      r.error = r.last_read() + ": a merge takes the search and the data from its shard files";
      break;
    }
    if (take_input_option(code, value, r) || take_search_option(code, value, r) || take_run_option(code, value, r) ||
        take_output_option(code, value, r) || take_dot_plot_option(code, value, r) ||
        take_view_option(code, value, r) || take_program_option(code, r))
      continue;
    r.error = code == ':' ? r.last_read() + " needs a value" : "unknown option: " + r.last_read();
  }
  // After "--" every argument is a file.
  for (int i = optind; r.error.empty() && i < r.argc; ++i)
    (r.o.merge ? r.o.shards : r.o.files).push_back(r.words[static_cast<std::size_t>(i)]);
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

// A probe set is a pattern search of its own, which saves BED only.
void check_probe_set(Options& o, Refusals& refuse) {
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
  refuse((o.min_gap || o.max_gap) && !tandem, "--min-gap and --max-gap bound the copies of a tandem search");
  refuse(!o.kinds.empty() && (o.inverted || o.complement),
         "--kinds names the kinds to search: give no --inverted, --complement, --mirror or --reverse-complement with "
         "it");
  refuse(!o.kinds.empty() && !tandem && !o.merge, "--kinds goes with a tandem search");
  if (tandem && o.kinds.empty()) o.kinds.push_back(repeat_kind(o.inverted, o.complement));
  const auto searches_kind = [&o](RepeatKind kind) {
    return std::find(o.kinds.begin(), o.kinds.end(), kind) != o.kinds.end();
  };
  refuse(o.kinds.size() > 1 && (!o.records_path.empty() || !o.nucleotides_path.empty() || !o.dot_plot_path.empty() ||
                                o.shard_count > 0),
         "-o, --nucleotides, --dotplot and --shard take the records of one search: with them --kinds names one kind");
  refuse(!o.merge && !o.tandem_arrays_path.empty() && (!tandem || !searches_kind(RepeatKind::direct)),
         "--tandem-arrays goes with a direct tandem search (not --complement, --mirror or --reverse-complement)");
  refuse(!o.merge && !o.hairpins_path.empty() && (!tandem || !searches_kind(RepeatKind::reverse_complement)),
         "--hairpins goes with a --reverse-complement tandem search");
  refuse(!o.merge && o.saves_families() && !tandem, "--families, --gff3 and --summary go with a tandem search");
}

// How the copies, or the pattern's strands, are read.
void check_strands(const Options& o, bool reverse_complement_named, Refusals& refuse) {
  const bool pattern = o.search == SearchKind::pattern;
  refuse(o.mirror && o.complement,
         "--mirror reads the second copy backwards without complementing it; backwards and complemented is "
         "--reverse-complement");
  refuse(reverse_complement_named && pattern,
         "--reverse-complement goes with a tandem search; --both-strands searches the pattern's reverse complement too");
  refuse(o.both_strands && !pattern, "--both-strands goes with a pattern search");
  refuse(o.both_strands && o.inverted,
         "--both-strands reads the pattern forwards on both strands; --mirror reads the buffer backwards");
  refuse(o.both_strands && (!o.records_path.empty() || !o.nucleotides_path.empty() || !o.dot_plot_path.empty()),
         "--both-strands saves BED (--bed) only: a records file, its letters and its dot plot are of one search");
}

// The range, the index and the shard of a run.
void check_run(const Options& o, bool start_given, Refusals& refuse) {
  const bool tandem = o.search == SearchKind::tandem;
  refuse(!o.region.empty() && !tandem, "--region goes with a tandem search");
  refuse(!o.region.empty() && (start_given || o.count), "--region stands for --start and --count: give one or the other");
  refuse(!o.index_path.empty() && !o.use_index, "--index keeps the index that --no-index does without");
  refuse(o.index_path == "-", "--index: the index is mapped from a file, so it cannot be standard output (-)");
  refuse(o.shard_count > 0 && o.shard_path.empty(), "--shard saves the part's hits to --shard-file FILE");
  refuse(o.shard_count == 0 && !o.shard_path.empty(), "--shard-file goes with --shard K/N");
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

// A dot plot draws a search's records, as PNG or SVG by its name.
void check_dot_plot(const Options& o, Refusals& refuse) {
  if (o.dot_plot_path.empty()) return;
  std::string extension = o.dot_plot_path.substr(std::min(o.dot_plot_path.size(), o.dot_plot_path.rfind('.')));
  for (char& x : extension) x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
  refuse(!o.search && !o.merge, "--dotplot goes with a search");
  refuse(extension != ".png" && extension != ".svg", "--dotplot: the file name must end in .png or .svg");
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& given) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  o.merge = !given.empty() && given.front() == "merge";
  Reading reading(o, parsed.error, std::vector<std::string>(given.begin() + (o.merge ? 1 : 0), given.end()));
  read_options(reading);
  Refusals refuse(parsed.error);
  refuse(!o.help && !o.version && !o.merge && o.files.empty(), "no sequence file given");
  refuse(o.merge && o.shards.empty(), "merge: no shard file given");
  check_probe_set(o, refuse);
  check_search_kinds(o, refuse);
  check_strands(o, reading.reverse_complement_named, refuse);
  check_run(o, reading.start_given, refuse);
  check_dot_plot(o, refuse);
  check_tandem_repeats(o, refuse);
  return parsed;
}

}  // namespace rovalta::cli
