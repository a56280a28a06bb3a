#include "cli/view_command.h"

#include <vector>

#include "cli/letters_view.h"
#include "cli/load.h"
#include "cli/progress_line.h"
#include "cli/values.h"
#include "cli/voice.h"
#include "store/store.h"

namespace rovalta::cli {

Status view_command(const Options& o, StandardStreams& streams) {
  StatusOr<Values> values = checked_values(o, streams);
  if (!values.ok()) return values.status();
  const Voice voice = voice_of(o);
  ProgressLine line(o.quiet);
  Store store;
  StatusOr<std::vector<SequenceRecord>> records = load_files(store, o, line, voice, streams);
  if (!records.ok()) return records.status();
  return print_view(store, *records, *values, streams);
}

}  // namespace rovalta::cli
