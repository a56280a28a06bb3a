// rovalta-cli patterns PROBES FILE...: each probe of PROBES searched as
// --pattern searches it, on one load; --patterns PROBES is the same run.
#include "cli/option_table.h"

namespace rovalta::cli {

CLI::App* add_patterns_subcommand(CLI::App& app, Options& o, OptionWords& words) {
  CLI::App* patterns = app.add_subcommand(
      "patterns",
      "usage: rovalta-cli patterns [OPTIONS] PROBES FILE...\n"
      "Loads the sequence files and searches each probe of PROBES, FASTA or one\n"
      "sequence a line, as a pattern; saves BED (--bed) only.\n"
      "\n");
  patterns->option_defaults()->group("Input");
  patterns->add_option("PROBES", o.patterns_path, "the probe set, FASTA or one sequence a line");
  add_input_options(*patterns, o);
  add_search_options(*patterns, o, words);
  patterns->remove_option(patterns->get_option("--patterns"));  // PROBES says it
  add_output_options(*patterns, o);
  add_program_options(*patterns, o);
  return patterns;
}

}  // namespace rovalta::cli
