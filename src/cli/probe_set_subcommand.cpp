// rovalta-cli patterns PROBES FILE...: each probe of PROBES searched as
// --pattern searches it, on one load; --patterns PROBES is the same run.
#include "cli/option_table.h"

namespace rovalta::cli {

namespace {

// What the table offers a search that a probe set has no use for: the other
// searches, the tandem search's own options, and every file but BED.
constexpr const char* kNotForProbes[] = {
    "--patterns", "--tandem", "--pattern", "--pattern-file", "--start", "--region", "--kinds", "--min-gap",
    "--max-gap", "--reverse-complement", "--complement", "--shard", "--shard-file", "--records", "--nucleotides",
    "--bedpe", "--tandem-arrays", "--hairpins", "--families", "--families-bed", "--gff3", "--summary", "--dotplot", "--dotplot-size",
    "--dotplot-language",
};

}  // namespace

CLI::App* add_patterns_subcommand(CLI::App& app, Options& o, OptionWords& words) {
  CLI::App* patterns = app.add_subcommand(
      "patterns",
      "usage: rovalta-cli patterns [OPTIONS] PROBES FILE...\n"
      "Loads the sequence files and searches each probe of PROBES, FASTA or one\n"
      "sequence a line, as a pattern; saves BED (--bed) only. A probe's N meets\n"
      "no letter (a mismatch), R, Y, S, W, K, M, B, D, H, V the letters they\n"
      "stand for; lower case is left out without --ignore-case, and other bytes\n"
      "are refused.\n"
      "\n");
  patterns->option_defaults()->group("Input");
  patterns->add_option("PROBES", o.patterns_path, "the probe set, FASTA or one sequence a line");
  add_input_options(*patterns, o);
  add_search_options(*patterns, o, words);
  add_output_options(*patterns, o);
  add_program_options(*patterns, o);
  for (const char* name : kNotForProbes) patterns->remove_option(patterns->get_option(name));
  return patterns;
}

}  // namespace rovalta::cli
