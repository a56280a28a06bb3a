// rovalta-cli: the headless front end over the same engine as the windows.
//
// Standard output carries the results asked for there, or else the load's
// statistics; every message of the program's own goes to standard error and
// begins with its name. --quiet leaves results, warnings and errors.
//
// Each command has a file of its own: the search (search_command), the
// probe set (probe_set_command), the shard run (shard_command), the merge
// (merge_command), the index built alone (index_command), the view of
// the loaded files with no search (view_command), the tandem repeat
// finder (tandem_repeats_command) and the gapped hairpin finder
// (hairpins_command).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/hairpins_command.h"
#include "cli/index_command.h"
#include "cli/merge_command.h"
#include "cli/options.h"
#include "cli/probe_set_command.h"
#include "cli/search_command.h"
#include "cli/shard_command.h"
#include "cli/tandem_repeats_command.h"
#include "cli/standard_streams.h"
#include "cli/view_command.h"
#include "cli/voice.h"
#include "io/atomic_file.h"
#include "io/ending_signals.h"

namespace rovalta::cli {
namespace {

// The one command that the options ask for.
Status run_command(const Options& o, StandardStreams& streams) {
  if (o.merge) return merge_command(o, streams);
  if (!o.tandem_repeats_path.empty()) return tandem_repeats_command(o, streams);
  if (!o.hairpins_path.empty() && !o.search) return hairpins_command(o, streams);
  if (!o.search) return o.index_path.empty() ? view_command(o, streams) : index_command(o, streams);
  if (o.shard_count > 0) return shard_command(o, streams);
  if (!o.patterns_path.empty()) return probe_set_command(o, streams);
  return search_command(o, streams);
}

}  // namespace
}  // namespace rovalta::cli

int main(int argc, char** argv) {
  using namespace rovalta::cli;
  rovalta::take_ending_signals_on_one_thread();  // before any other thread starts
  const ParsedOptions parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "rovalta-cli: %s\nTry 'rovalta-cli --help' for more information.\n", parsed.error.c_str());
    return kBadValues;
  }
  StandardStreams streams;  // before any file is opened
  if (!parsed.printout.empty()) {
    streams.print(parsed.printout);
    return streams.finish(kSuccess);
  }
  // The .gz outputs are compressed on as many threads as the search has.
  rovalta::AtomicFile::set_compression_threads(parsed.options.threads);
  const rovalta::Status status = run_command(parsed.options, streams);
  if (!status.ok()) say(status.message());
  return streams.finish(exit_status_of(status));
}
