// rovalta-cli merge [OUTPUT OPTIONS] SHARD...: the search and the data come
// from the shard files, so only the outputs are options.
#include "cli/option_table.h"

namespace rovalta::cli {

CLI::App* add_merge_subcommand(CLI::App& app, Options& o) {
  CLI::App* merge = app.add_subcommand(
      "merge",
      "usage: rovalta-cli merge [OUTPUT OPTIONS] SHARD...\n"
      "Loads the files the shard files of one search were made of, merges the\n"
      "parts' hits and saves what the whole search saves.\n"
      "\n");
  merge->option_defaults()->group("Input");
  merge->add_option("SHARD", o.shards, "the shard files of the parts of one search")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  add_sequence_file_option(*merge, o);
  add_output_options(*merge, o);
  add_program_options(*merge, o);
  return merge;
}

}  // namespace rovalta::cli
