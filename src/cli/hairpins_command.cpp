/*
 * Reads the hairpin finder's settings from the options, then runs the finder over the loaded
 * records and writes what it finds. Settings and general values are checked before any file is
 * loaded, so a mistyped option fails early. Each step returns its own failed status at once, and
 * the closing count is noted only after the output has been written.
 */
#include "cli/hairpins_command.h"

#include <string_view>
#include <vector>

#include "cli/load.h"
#include "cli/progress_line.h"
#include "cli/values.h"
#include "cli/voice.h"
#include "results/gapped_hairpin_files.h"
#include "store/conversion.h"
#include "store/store.h"
#include "store/viewer.h"

namespace rovalta::cli {

namespace {

Status bad_setting(std::string_view what) { return Status::bad_value("--hairpin-settings: " + std::string(what)); }

}  // namespace

StatusOr<GappedHairpinSettings> read_hairpin_settings(const Options& o) {
  GappedHairpinSettings settings;
  if (o.min_gap) settings.min_spacer = *o.min_gap;
  if (o.max_gap) settings.max_spacer = *o.max_gap;
  if (settings.min_spacer < 0) return Status::bad_value("--min-gap: the arms of a gapped hairpin do not overlap (0 or more)");
  // Compared after both options are applied, so raising --min-gap alone above the default maximum
  // is refused here too.
  if (settings.max_spacer < settings.min_spacer)
    return Status::bad_value("--max-gap: the spacer's most must be no less than its least (--min-gap, 0 unless given)");
  const std::vector<std::string_view> items =
      o.hairpin_settings.empty() ? std::vector<std::string_view>{} : split_list(o.hairpin_settings, ',');
  // Items are taken in order, so a key given twice keeps its last value.
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::string_view item = items[k];
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) return bad_setting(std::string("\"").append(item) + "\" is no key=value");
    const std::string_view key = item.substr(0, equals), value = item.substr(equals + 1);
    if (key == "weights") {
      // The match, the mismatch and the gap letter: this item and the next two.
      constexpr std::string_view kUsage = "weights takes MATCH,MISMATCH,GAP, 3,4,12 say";
      // The commas inside the weights split them as well: "weights=3,4,12,min-score=50" arrives as
      // "weights=3", "4", "12" and "min-score=50". Two more items must therefore follow this one.
      if (k + 2 >= items.size()) return bad_setting(kUsage);
      const std::optional<std::int32_t> match = str_to_int(value), mismatch = str_to_int(items[k + 1]),
                                        gap = str_to_int(items[k + 2]);
      if (!match || !mismatch || !gap) return bad_setting(kUsage);
      settings.scoring = {*match, *mismatch, *gap};
      // Skips the two numbers just used; otherwise "4" would come up next and be refused as no
      // key=value.
      k += 2;
    } else if (key == "min-score" || key == "max-length") {
      const std::optional<std::int32_t> number = str_to_int(value);
      if (!number) return bad_setting(std::string(key) + " takes a whole number");
      (key == "min-score" ? settings.min_score : settings.max_length) = *number;
    } else {
      return bad_setting("unknown key \"" + std::string(key) + "\" (weights, min-score, max-length)");
    }
  }
  // The limits on the values themselves are tested once all keys are read, so the order of the
  // keys does not matter.
  if (Status checked = settings.check(); !checked.ok()) return bad_setting(checked.message());
  return settings;
}

Status hairpins_command(const Options& o, StandardStreams& streams) {
  StatusOr<GappedHairpinSettings> settings = read_hairpin_settings(o);
  if (!settings.ok()) return settings.status();
  StatusOr<Values> values = checked_values(o, streams);
  if (!values.ok()) return values.status();
  const Voice voice = voice_of(o);
  ProgressLine line(o.quiet);
  Store store;
  StatusOr<std::vector<SequenceRecord>> records = load_files(store, o, line, voice, streams);
  if (!records.ok()) return records.status();
  // These are views, not copies, so the store has to stay alive and unchanged until the search is
  // done.
  const std::vector<std::string_view> letters = letters_of_records(store.sequence(), *records);
  const std::vector<std::vector<GappedHairpin>> hairpins = find_gapped_hairpins(letters, *settings, values->workers);
  if (Status saved = write_gapped_hairpins(o.hairpins_path, hairpins, *records); !saved.ok()) return saved;
  // The finder returns a list for each record, so the total is summed over them.
  std::size_t count = 0;
  for (const std::vector<GappedHairpin>& of_record : hairpins) count += of_record.size();
  voice.note(output_place(o.hairpins_path) + ": " +
             std::to_string(count) + " hairpins");
  return {};
}

}  // namespace rovalta::cli
