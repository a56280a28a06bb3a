// The one table of rovalta-cli's options: each group added to every command
// that takes it, with its value's name, its description and its check. The
// help, the man page and the bash completion are all made from it.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>

#include "cli/options.h"

namespace rovalta::cli {

// Where the pieces of the table are kept between the reading and the checks
// that need the whole command line.
struct OptionWords {
  std::string view;                        // --view START, or REGION
  std::optional<std::string> view_count;   // COUNT, when START was a number
  bool man = false;                        // --man: print the man page
  std::string completion;                  // --completion bash: print the completion
};

// The groups, in the order the help shows them.
void add_input_options(CLI::App& app, Options& o);
void add_search_options(CLI::App& app, Options& o, OptionWords& words);
void add_output_options(CLI::App& app, Options& o);
void add_program_options(CLI::App& app, Options& o);
// The tandem repeat finder's file and settings: the main command's only.
void add_tandem_repeat_options(CLI::App& app, Options& o);
// --sequence-file, a merge's: the search refuses it in words of its own.
void add_sequence_file_option(CLI::App& app, Options& o);

// rovalta-cli merge [OUTPUT OPTIONS] SHARD... (merge_subcommand.cpp).
CLI::App* add_merge_subcommand(CLI::App& app, Options& o);
// rovalta-cli patterns PROBES FILE...: what --patterns PROBES does
// (probe_set_subcommand.cpp).
CLI::App* add_patterns_subcommand(CLI::App& app, Options& o, OptionWords& words);

// The whole command line, bound to `o` and `words`.
std::unique_ptr<CLI::App> command_line(Options& o, OptionWords& words);

// The long option for COUNT after --view START: CLI11 reads a fixed number
// of values, so parse_options hands it COUNT under a name of its own.
inline constexpr const char* kViewCount = "--view-count";

// The texts made from the table: the help's layout, the man page, the
// completion.
std::shared_ptr<CLI::Formatter> help_formatter();
std::string man_page(const CLI::App& app);
std::string bash_completion(const CLI::App& app);

}  // namespace rovalta::cli
