/*
 * Turns what the index recorded about its file into messages: a note when the file was mapped or
 * saved without trouble, a warning when trouble was met, worded by whether the save succeeded.
 */
#include "cli/index_report.h"

namespace rovalta::cli {

void report_index(const SequenceIndex& index, const Voice& voice) {
  if (index.file().empty()) return;
  const SequenceIndex::FileUse& use = index.file_use();
  if (use.mapped) voice.note("the index of " + index.file() + " was used");
  if (use.saved) {
    if (!use.trouble.empty()) warn(use.trouble + ": the index was built anew and saved there");
    if (use.trouble.empty()) voice.note("the index was built and saved to " + index.file());
    return;
  }
  if (!use.trouble.empty()) warn(use.trouble + "; the search went on without saving the index");
}

}  // namespace rovalta::cli
