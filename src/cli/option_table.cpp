/*
 * Declares the command line's options on a CLI::App and binds each to a field of Options, directly
 * or through a callback that checks the text and converts it. The bindings hold references to the
 * Options and OptionWords passed in, so both must outlive the parse. Text that a callback refuses
 * is thrown as a CLI::ValidationError. The group set on option_defaults applies to the options
 * added after it, so moving a declaration can move it to another heading of the help.
 */
#include "cli/option_table.h"

#include <algorithm>

#include "cli/region.h"
#include "store/conversion.h"

namespace rovalta::cli {

namespace {

// The long name of "-l,--length": what the messages call the option.
std::string long_name(const std::string& names) { return names.substr(names.rfind(',') + 1); }

// A whole number as the window reads its fields, or the window's message
// under the option's name.
std::int32_t window_integer(const std::string& name, const std::string& text) {
  // The throw comes before anything is assigned, so a refused text leaves the option's field as it
  // was.
  const std::optional<std::int32_t> value = str_to_int(text);
  if (!value) throw CLI::ValidationError(name, invalid_integer_message(text));
  return *value;
}

// An option of one whole number, stored as it is read.
template <class Target>
CLI::Option* add_integer(CLI::App& app, const std::string& names, Target& target, const std::string& description) {
  // The target is captured by reference and the name by value, since `names` may be gone when the
  // parse runs. For "-l,--length" long_name cuts after the last comma and gives "--length"; with
  // no comma, npos + 1 wraps to 0 and the whole text is the name.
  return app
      .add_option_function<std::string>(
          names, [&target, name = long_name(names)](const std::string& text) { target = window_integer(name, text); },
          description)
      ->option_text("N");
}

// An option of one file name.
CLI::Option* add_file(CLI::App& app, const std::string& names, std::string& path, const std::string& description) {
  return app.add_option(names, path, description)->option_text("FILE");
}

void set_search(Options& o, SearchKind kind) {
  // The same kind may be set twice, so --pattern and --pattern-file can stand together, while
  // --tandem with either of them is refused.
  if (o.search && o.search != kind) throw CLI::ValidationError("give at most one search");
  o.search = kind;
}

// "K/N", 1 <= K <= N <= 10000: the part, 0-based, and the count.
void read_shard(Options& o, const std::string& text) {
  const std::size_t slash = text.find('/');
  // With no slash the whole text is read as the part and the count stays empty, so "3" is refused
  // below just as "3/" is.
  const std::optional<std::int32_t> part = str_to_int(text.substr(0, slash)),
                                    count = slash == std::string::npos ? std::nullopt : str_to_int(text.substr(slash + 1));
  if (!part || !count || *count < 1 || *count > 10'000 || *part < 1 || *part > *count)
    throw CLI::ValidationError("--shard takes K/N, part K of N, 1 <= K <= N <= 10000");
  // "3/8" is stored as part 2 of 8. The count is at least 1 here, and run_command takes a count
  // above 0 as the request for a shard run.
  o.shard_part = *part - 1;
  o.shard_count = *count;
}

// The kinds that "direct,reverse-complement" names, each once.
void read_kinds(Options& o, const std::string& text) {
  // The list is emptied first, so a call replaces the kinds of an earlier one and does not add to
  // them.
  o.kinds.clear();
  // The bound is <= so that an empty name at the end is read too. "direct," has 7 characters: the
  // first name ends at the comma at 6, the second starts at 7, is empty and is refused.
  for (std::size_t from = 0; from <= text.size();) {
    // With no further comma find gives npos, which min turns into the end of the text; `from` then
    // becomes size + 1 and the loop ends.
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string name = text.substr(from, comma - from);
    from = comma + 1;
    int kind = 0;
    while (kind < kRepeatKinds && name != repeat_kind_name(static_cast<RepeatKind>(kind))) ++kind;
    // The short name matches nothing in the loop above, which leaves `kind` at kRepeatKinds; it
    // has to be replaced before the test below refuses it.
    if (name == "revcomp") kind = static_cast<int>(RepeatKind::reverse_complement);
    if (kind == kRepeatKinds)
      throw CLI::ValidationError("--kinds: \"" + name +
                                 "\" is no kind; the kinds are direct, complement, mirror and reverse-complement");
    // Kinds are compared after conversion, so "revcomp,reverse-complement" counts as naming one
    // kind twice.
    if (std::find(o.kinds.begin(), o.kinds.end(), static_cast<RepeatKind>(kind)) != o.kinds.end())
      throw CLI::ValidationError("--kinds names " + name + " twice");
    o.kinds.push_back(static_cast<RepeatKind>(kind));
  }
}

void read_region(std::string& region, const std::string& text, const char* option) {
  // Only the form of the region is checked, and the text itself is kept: which record it names can
  // be settled only once the files are loaded.
  if (StatusOr<Region> read = parse_region(text, option); !read.ok())
    throw CLI::ValidationError(read.status().message());
  region = text;
}

}  // namespace

void add_input_options(CLI::App& app, Options& o) {
  app.option_defaults()->group("Input");
  app.add_option("FILE", o.files,
                 "the sequence files, loaded in order; - is standard input\n"
                 "(gzip files load too)")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_flag("--ignore-case", o.ignore_case,
               "lower-case letters count as capitals, in the files,\n"
               "the pattern and the probes");
  // This flag also makes needs_records true, so the load collects the records as well as printing
  // them.
  app.add_flag("--list-records", o.list_records,
               "print each record's name and range, 0-based, end\n"
               "exclusive, tab-separated, before its file's statistics");
}

// The settings of both finders are kept as plain text here; nothing in them is checked while the
// options are declared. The second group call moves the hairpin settings under a heading of their
// own.
void add_tandem_repeat_options(CLI::App& app, Options& o) {
  app.option_defaults()->group("Tandem repeats (run alone)");
  add_file(app, "--tandem-repeats", o.tandem_repeats_path,
           "find tandem repeats as TRF does (gapped, scored, one\n"
           "array a place; a name in .gff3: a GFF3 track)");
  app.add_option("--tandem-repeat-settings", o.tandem_repeat_settings,
                 "its periods=1-2000,weights=2,7,7,min-score=50,\n"
                 "min-copies=1.85 and letters (a column of them)")
      ->option_text("LIST");
  app.option_defaults()->group("Gapped hairpins (--hairpins with no search)");
  // The --hairpins option itself is declared among the outputs, because it also goes with a
  // search; run_command starts the finder only when no search is set.
  app.add_option("--hairpin-settings", o.hairpin_settings,
                 "its weights=3,4,12,min-score=50,max-length=2000;\n"
                 "the spacer: --min-gap (0) and --max-gap (100)")
      ->option_text("LIST");
}

void add_sequence_file_option(CLI::App& app, Options& o) {
  // Each one is read as it comes: appended, not set.
  app.add_option_function<std::string>(
         "--sequence-file", [&o](const std::string& path) { o.sequence_files.push_back(path); },
         "merge: load FILE in place of the sequence files the\n"
         "shards name (once a file, in their order); its\n"
         "letters must be theirs")
      ->option_text("FILE")
      ->group("Input");
}

void add_search_options(CLI::App& app, Options& o, OptionWords& words) {
  // Made only to quote its values in the help texts below, so that the stated defaults follow
  // SearchRequest when it changes.
  const SearchRequest defaults;
  app.option_defaults()->group("Search");
  app.add_flag_callback(
      "--tandem", [&o] { set_search(o, SearchKind::tandem); },
      "tandem search (repeats of each stretch in the buffer)");
  app.add_option_function<std::string>(
         "--pattern",
         [&o](const std::string& text) {
           // set_search comes first, so a clash with --tandem throws before the pattern fields
           // change. Clearing the file name lets a text read after --pattern-file take its place.
           set_search(o, SearchKind::pattern);
           o.pattern_text = text;
           o.pattern_file.clear();
         },
         "pattern search for the capital A, C, G, T of TEXT")
      ->option_text("TEXT");
  app.add_option_function<std::string>(
         "--pattern-file",
         [&o](const std::string& path) {
           // The pattern text is left as it is, so after --pattern and then --pattern-file both
           // fields are filled. Code that reads them cannot take a filled pattern_text to mean
           // that no file was named.
           set_search(o, SearchKind::pattern);
           o.pattern_file = path;
         },
         "pattern search, the text read from FILE (its header\n"
         "lines are names, not pattern)")
      ->option_text("FILE");
  // Only the path is stored, with no call of set_search. run_command looks at the path only when a
  // search is set, so the kind must be filled in before it is called.
  add_file(app, "--patterns", o.patterns_path,
           "pattern search for each probe of FILE, FASTA or one\n"
           "sequence a line, on one load; saves BED (--bed) only.\n"
           "A probe's N meets no letter (a mismatch), R, Y, S,\n"
           "W, K, M, B, D, H, V the letters they stand for;\n"
           "lower case is left out without --ignore-case, and\n"
           "other bytes are refused. A hit is a whole probe\n"
           "within -m mismatches; probes shorter than -l are\n"
           "skipped (also: rovalta-cli patterns)");
  app.add_flag("--probe-pieces", o.probe_pieces,
               "--patterns: hits are pieces of a probe, -l or longer,\n"
               "at every offset, as --pattern searches a pattern");
  add_integer(app, "--start", o.start, "C id: first search index (default " + std::to_string(defaults.start) + ")");
  add_integer(app, "--step", o.step, "step between search indices (default " + std::to_string(defaults.step) + ")");
  add_integer(app, "-l,--length", o.length, "minimum repeat length (default " + std::to_string(defaults.min_length) + ")");
  add_integer(app, "--count", o.count, "where the range ends (default: the loaded length)");
  app.add_option_function<std::string>(
         "--region", [&o](const std::string& text) { read_region(o.region, text, "--region"); },
         "tandem search: the search indices of NAME:START-END\n"
         "(1-based, inclusive; NAME alone is the whole record)\n"
         "instead of --start and --count; a whole text that is\n"
         "a record's name names it, and {NAME} takes a name\n"
         "whole: {chr1:100-200}, {chr1:100-200}:5-10")
      ->option_text("REGION");
  add_integer(app, "-m,--mismatches", o.mismatches, "allow mismatches, forgiving K per candidate")->option_text("K");
  // window_integer sets no range of its own, so negative values pass: -5 lets the second copy
  // start up to 5 letters before the first one ends.
  add_integer(app, "--min-gap", o.min_gap,
              "tandem search: only copies whose second one starts at\n"
              "least G letters after the end of the first (negative:\n"
              "overlapping); inverted: a spacer of at least G")
      ->option_text("G");
  add_integer(app, "--max-gap", o.max_gap,
              "tandem search: at most D letters between the copies;\n"
              "looks only near each first copy; --hairpins alone:\n"
              "the spacer (0 to 100 unless given)")
      ->option_text("D");
  // The two general flags are set along with the specific one, so code that reads only `inverted`
  // and `complement` sees the same search as with --inverted --complement.
  app.add_flag_callback(
      "--reverse-complement,--revcomp", [&o] { o.inverted = o.complement = o.reverse_complement = true; },
      "the second copy read backwards and complemented, the\n"
      "other strand (--revcomp; --inverted --complement)");
  // `complement` is left untouched, so together with --complement both it and `mirror` are set;
  // the two are not compared here.
  app.add_flag_callback(
      "--mirror", [&o] { o.inverted = o.mirror = true; },
      "the second copy read backwards, not complemented;\n"
      "pattern: the buffer read backwards (--inverted)");
  app.add_flag("--complement", o.complement, "compare with complements, A-T and C-G, read forwards");
  app.add_flag("--inverted", o.inverted,
               "read backwards: --mirror, or with --complement\n"
               "--reverse-complement");
  app.add_option_function<std::string>(
         "--kinds", [&o](const std::string& text) { read_kinds(o, text); },
         "tandem search: search each kind of LIST in turn,\n"
         "of direct, complement, mirror, reverse-complement\n"
         "(comma-separated), on one load and one index")
      ->option_text("LIST");
  app.add_flag("--both-strands", o.both_strands,
               "pattern search: search the pattern's reverse\n"
               "complement too; its BED lines have strand -");
  app.add_flag("--keep-duplicates", o.keep_duplicates, "do not exclude duplicate repeats");
  // The number of workers is asked for once and serves as the default, the upper bound and the
  // text of the message. The callback copies it, because this local is gone when the parse runs.
  const int most = most_workers();
  o.threads = most;
  app.add_option_function<std::string>(
         "-j,--threads",
         [&o, most](const std::string& text) {
           const std::optional<std::int32_t> workers = str_to_int(text);
           // With 8 CPUs, "8" passes while "0", "9" and "four" are refused; the count is not cut
           // down to fit.
           if (!workers || *workers < 1 || *workers > most)
             throw CLI::ValidationError("--threads takes a whole number from 1 to " + std::to_string(most));
           o.threads = *workers;
         },
         "1 to N workers, N the CPUs this run may use (its\n"
         "affinity, as taskset and SLURM set it; default N)")
      ->option_text("N");
  app.add_flag_callback(
      "--no-index", [&o] { o.use_index = false; }, "scan every candidate; build no index (same results)");
  add_file(app, "--index", o.index_path,
           "keep the index in FILE: built and saved there once,\n"
           "mapped by later runs on the same letters (a file of\n"
           "other letters is rebuilt); alone, just builds it");
  app.add_flag("--force", o.force,
               "run a tandem search that would compare more than\n"
               "5 x 10^10 pairs of copies, or a probe set that would\n"
               "write more than 10^10 hits (refused without it)");
  app.add_option_function<std::string>(
         "--shard", [&o](const std::string& text) { read_shard(o, text); },
         "run part K of N of the search's range and save its\n"
         "hits to --shard-file, for rovalta-cli merge")
      ->option_text("K/N");
  add_file(app, "--shard-file", o.shard_path, "where --shard saves the part's hits");
  // The view reads the letters of the search's input; a merge has none.
  app.option_defaults()->group("Output (- or /dev/stdout: standard output, which then holds that file only)");
  // The words are kept as text because the first may be a start or a region, which is told apart
  // only when it is known whether a count came with it.
  app.add_option("--view", words.view,
                 "print COUNT letters from buffer position START;\n"
                 "--view REGION: the letters of NAME:START-END, as\n"
                 "--region reads it")
      ->option_text("START COUNT|REGION");
  // An option with an empty group is left out of CLI11's help, so the count shows only as part of
  // --view's own text.
  app.add_option(kViewCount, words.view_count)->group("");
}

// The merge subcommand declares these options too. An output added here is therefore offered by
// merge as well, and needs a test in check_outputs_against if some kinds of search cannot make it.
void add_output_options(CLI::App& app, Options& o) {
  // CLI11 gathers options under a heading by the group's exact text, so this string must stay the
  // same as in add_search_options and add_program_options, or the help splits into two headings.
  app.option_defaults()->group("Output (- or /dev/stdout: standard output, which then holds that file only)");
  add_file(app, "-o,--records", o.records_path, "save the repeat records");
  add_file(app, "--nucleotides", o.nucleotides_path, "save the letters of each slot's first repeat");
  add_file(app, "--bed", o.bed_path,
           "pattern search: save the hits as BED6 in record\n"
           "coordinates, the mismatches used as the score");
  add_file(app, "--bedpe", o.bedpe_path, "tandem search: save each pair of copies once as BEDPE");
  add_file(app, "--tandem-arrays", o.tandem_arrays_path,
           "direct search: save the copies that overlap, merged\n"
           "into tandem arrays, one line each (period, copies)");
  add_file(app, "--hairpins", o.hairpins_path,
           "reverse-complement search: save each pair of arms\n"
           "and its spacer, one line each; with no search: find\n"
           "hairpins as einverted does (gapped arms, scored)");
  add_file(app, "--families", o.families_path,
           "tandem search: save the copies of all pairs grouped\n"
           "into repeat families, one line per copy (TSV)");
  add_file(app, "--families-bed", o.families_bed_path, "tandem search: save the families' copies as sorted BED6");
  // The names are checked only after the load, by check_names_for_the_track, and a name that
  // cannot be an id ends the run before the search.
  add_file(app, "--gff3", o.gff3_path,
           "tandem search: save each copy of each pair as a GFF3\n"
           "repeat_region, with its family, kind and mismatches;\n"
           "the records' names, escaped %XX as GFF3 asks, are the\n"
           "sequence ids, so each record needs a name of its own");
  add_file(app, "--summary", o.summary_path,
           "tandem search: save per record and in total the\n"
           "letters in repeat copies, the pairs of each kind\n"
           "and the longest pair (TSV)");
  add_file(app, "--stats", o.stats_path,
           "save each loaded file's records, letters, counts of\n"
           "C, G, A, T and N and buffer range (TSV)");
  add_file(app, "--dotplot", o.dot_plot_path, "draw the records as a dot plot, PNG or SVG by the name");
  app.add_option_function<std::vector<std::string>>(
         "--dotplot-size",
         [&o](const std::vector<std::string>& sides) {
           // Read as they come, the values may stop short at the end of the line.
           if (sides.size() != 2) throw CLI::ValidationError("--dotplot-size needs WIDTH and HEIGHT");
           // 0 stands for a refused side, whether the text is no number or is out of range, so one
           // test below covers both. This works as long as kLeastPictureSide is above 0.
           const auto side = [](const std::string& text) {
             const std::optional<std::int32_t> value = str_to_int(text);
             return value && *value >= plot::kLeastPictureSide && *value <= plot::kMostPictureSide ? *value : 0;
           };
           // Both sides are stored before they are tested: "800 x" leaves 800 and 0 in the options
           // and then throws, so the fields are of use only after a parse that succeeded.
           o.dot_plot_width = side(sides[0]);
           o.dot_plot_height = side(sides[1]);
           if (!o.dot_plot_width || !o.dot_plot_height)
             throw CLI::ValidationError("--dotplot-size", "the width and the height are whole numbers from " +
                                                              std::to_string(plot::kLeastPictureSide) + " to " +
                                                              std::to_string(plot::kMostPictureSide));
         },
         "the dot plot's size in pixels (default " + std::to_string(plot::kPictureSide) + " " +
             std::to_string(plot::kPictureSide) + ")")
      ->expected(2)
      ->option_text("W H");
  app.add_option_function<std::string>(
         "--dotplot-language",
         [&o](const std::string& language) {
           // The match is exact, so "EN" is refused. Past this line only two texts remain and
           // whatever is not "ru" is English; a third language must be added to both lines.
           if (language != "en" && language != "ru") throw CLI::ValidationError("--dotplot-language is en or ru");
           o.dot_plot_language = language == "ru" ? plot::Language::russian : plot::Language::english;
         },
         "the dot plot's texts in English (en, the default)\n"
         "or Russian (ru)")
      ->option_text("L");
  app.add_flag("--fasta", o.fasta,
               "the letters printed or saved as FASTA, headed\n"
               ">NAME:START-END (a nucleotides file named .fa,\n"
               ".fasta or .fna is FASTA anyway)");
}

// Help and version are plain flags that only set their fields, so reading them does not end the
// parse. These options are declared for merge as well, under the same heading as the outputs.
void add_program_options(CLI::App& app, Options& o) {
  app.option_defaults()->group("Output (- or /dev/stdout: standard output, which then holds that file only)");
  app.add_flag("-q,--quiet", o.quiet,
               "print only results, warnings and errors, not the\n"
               "files' statistics or how the run went");
  app.add_flag("-h,--help", o.help, "show this help");
  app.add_flag("--version", o.version, "show the version");
}

}  // namespace rovalta::cli
