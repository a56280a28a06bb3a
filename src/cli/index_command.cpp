#include "cli/index_command.h"

#include <atomic>
#include <string>
#include <vector>

#include "cli/index_report.h"
#include "cli/letters_view.h"
#include "cli/load.h"
#include "cli/progress_line.h"
#include "cli/values.h"
#include "cli/voice.h"
#include "index/sequence_index.h"
#include "store/store.h"

namespace rovalta::cli {

namespace {

// Builds the index of the loaded data, or checks the one its file holds.
Status build_index(const Store& store, SequenceIndex& index, int workers, ProgressLine& line, const Voice& voice) {
  line.show("building the index of " + std::to_string(store.sequence().letter_count()) + " letters");
  const std::atomic<bool> stop{false};
  StatusOr<const SuffixIndex*> built = index.build_for(store, workers, stop);
  line.clear();
  if (!built.ok()) return built.status();
  // Building the index was all that was asked: one not saved is a failure.
  const SequenceIndex::FileUse& use = index.file_use();
  if (!use.mapped && !use.saved && !use.trouble.empty()) return {Status::Code::write_failed, use.trouble};
  report_index(index, voice);
  return {};
}

}  // namespace

Status index_command(const Options& o, StandardStreams& streams) {
  StatusOr<Values> values = checked_values(o, streams);
  if (!values.ok()) return values.status();
  const Voice voice = voice_of(o);
  ProgressLine line(o.quiet);
  Store store;
  StatusOr<std::vector<SequenceRecord>> records = load_and_view(store, o, *values, line, voice, streams);
  if (!records.ok()) return records.status();
  SequenceIndex index;
  index.keep_in(o.index_path);
  return build_index(store, index, values->workers, line, voice);
}

}  // namespace rovalta::cli
