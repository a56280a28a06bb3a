/*
 * Finishes a command's output once its searches are done. The dot plot is handed to the drawing
 * function the caller supplies, while the other shared files are committed together and then
 * described from the counts they hold. Ordinary figures go through the voice; hits that were
 * clipped or left out of a BED or BEDPE file are given as warnings.
 */
#include "cli/saved_files.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "results/export.h"
#include "results/repeat_families.h"
#include "results/repeat_summaries.h"

namespace rovalta::cli {

namespace {

// Tells what a BED or BEDPE file holds of the hits.
void report_export(const std::string& target, const ExportCounts& counts, const Voice& voice) {
  const std::string path = output_place(target);
  voice.note(path + ": " + std::to_string(counts.lines) + " lines" +
             (counts.listed_once > 0 ? "; " + std::to_string(counts.listed_once) +
                                           " pairs were found from both copies and are listed once"
                                     : ""));
  if (counts.clipped > 0)
    warn(path + ": " + std::to_string(counts.clipped) +
         " hits run across a junction of sequence records; each is written as its parts inside single records, of "
         "the minimum length or more");
  if (counts.left_out > 0)
    warn(path + ": " + std::to_string(counts.left_out) +
         " hits have no part of the minimum length inside a single sequence record and are left out");
}

}  // namespace

// Takes the plane by value and moves it on, so a caller that is done with it can move it in
// without copying the records. The drawing function is called unchecked: callers must have one.
Status save_dot_plot_file(RepeatPlane plane, const std::vector<SequenceRecord>& records, const Options& o,
                          const Values& values, plot::SaveDotPlotFn save_dot_plot) {
  return save_dot_plot(std::move(plane), records, {.language = o.dot_plot_language, .files = o.files},
                       o.dot_plot_path, values.dot_plot_width, values.dot_plot_height);
}

Status save_command_files(CommandFiles& files, const Options& o, const Voice& voice) {
  // Everything below describes written files, so a failed commit returns before any figure is
  // told. The families also exist only after this call, which finds them.
  if (Status committed = files.commit(); !committed.ok()) return committed;
  if (files.bed()) report_export(o.bed_path, files.bed()->counts(), voice);
  if (files.bedpe()) report_export(o.bedpe_path, files.bedpe()->counts(), voice);
  if (files.tandem_arrays())
    voice.note(output_place(o.tandem_arrays_path) + ": " + std::to_string(files.tandem_arrays()->arrays()) +
               " tandem arrays");
  if (files.hairpins())
    voice.note(output_place(o.hairpins_path) + ": " + std::to_string(files.hairpins()->hairpins()) + " hairpins");
  // Families are found for the families BED and the GFF3 file as well, so the path is checked too:
  // without it there is no families file to describe.
  if (const RepeatFamilies* found = files.families(); found && !o.families_path.empty()) {
    std::int64_t copies = 0;
    for (const RepeatFamily& family : found->families) copies += static_cast<std::int64_t>(family.copies.size());
    std::string text = output_place(o.families_path) + ": " + std::to_string(found->families.size()) + " families of " +
                       std::to_string(copies) + " copies";
    // The first family is told as the largest, so this text rests on the order of the list; with
    // no families there is no first one to read.
    if (!found->families.empty())
      text += "; the largest has " + std::to_string(found->families.front().copies.size()) +
              " copies of median length " + std::to_string(found->families.front().median_length);
    voice.note(text);
  }
  if (const RepeatCoverage* coverage = files.coverage()) {
    // The last row is read as the total over the records, so the rows must keep it at the end.
    const RepeatCoverage::Row total = coverage->rows().back();
    char share[32];
    std::snprintf(share, sizeof share, "%.2f", total.covered_percent());
    voice.note(output_place(o.summary_path) + ": " + std::to_string(total.covered) + " of " +
               std::to_string(total.letters) + " letters (" + share + " %) lie in repeat copies");
  }
  return {};
}

}  // namespace rovalta::cli
