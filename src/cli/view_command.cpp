/*
 * Checks the option values, then leaves both the load and the printing to the shared loader.
 */
#include "cli/view_command.h"


#include "cli/letters_view.h"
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
  // Only the status is passed on, as nothing here uses the records.
  return load_and_view(store, o, *values, line, voice, streams).status();
}

}  // namespace rovalta::cli
