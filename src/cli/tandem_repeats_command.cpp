/*
 * Reads the settings list of the tandem repeat finder, runs the finder over the loaded records and
 * writes what it finds. The settings are parsed into defaults that each key overwrites, and are
 * checked as a whole at the end. The command parses them and checks the other values before it
 * loads, so a mistyped key fails without reading the sequences.
 */
#include "cli/tandem_repeats_command.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "cli/load.h"
#include "cli/progress_line.h"
#include "cli/values.h"
#include "cli/voice.h"
#include "results/tandem_repeat_files.h"
#include "store/conversion.h"
#include "store/store.h"
#include "store/viewer.h"

namespace rovalta::cli {

namespace {

// The number must take up the whole text: "1.8" gives 1.8, while "1.8x" and an empty text give
// nothing.
std::optional<double> to_number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Status bad_setting(std::string_view what) {
  return Status::bad_value("--tandem-repeat-settings: " + std::string(what));
}

}  // namespace

// An empty text keeps all the defaults. A key given twice takes its last value, and an empty item,
// as between two commas, is refused for having no equals sign.
StatusOr<TandemRepeatChoices> read_tandem_repeat_settings(const std::string& text) {
  TandemRepeatChoices choices;
  TandemRepeatSettings& settings = choices.settings;
  if (text.empty()) return choices;
  const std::vector<std::string_view> items = split_list(text, ',');
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::string_view item = items[k];
    if (item == "letters") {
      choices.letters = true;
      continue;
    }
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) return bad_setting(std::string("\"").append(item) + "\" is no key=value");
    const std::string_view key = item.substr(0, equals), value = item.substr(equals + 1);
    if (key == "periods") {
      // split_list returns at least one part, so front and back exist. A single number is both
      // ends: "periods=5" sets the smallest and the largest period to 5.
      const std::vector<std::string_view> ends = split_list(value, '-');
      const std::optional<std::int32_t> first = str_to_int(ends.front()), last = str_to_int(ends.back());
      if (ends.size() > 2 || !first || !last) return bad_setting("periods takes FIRST-LAST, 1-2000 say");
      settings.min_period = *first;
      settings.max_period = *last;
    } else if (key == "weights") {
      // The match, the mismatch and the indel: this item and the next two.
      if (k + 2 >= items.size()) return bad_setting("weights takes MATCH,MISMATCH,INDEL, 2,7,7 say");
      // The weights are split by the same commas as the list. In "weights=2,7,7,min-score=50" the
      // items are "weights=2", "7", "7" and "min-score=50": the value holds the match, the next
      // two items the rest, and the skip of 2 with the loop's own step moves k from 0 to 3.
      const std::optional<std::int32_t> match = str_to_int(value), mismatch = str_to_int(items[k + 1]),
                                        indel = str_to_int(items[k + 2]);
      if (!match || !mismatch || !indel) return bad_setting("weights takes MATCH,MISMATCH,INDEL, 2,7,7 say");
      settings.scoring = {*match, *mismatch, *indel};
      k += 2;
    } else if (key == "min-score") {
      const std::optional<std::int32_t> score = str_to_int(value);
      if (!score) return bad_setting("min-score takes a whole number");
      settings.min_score = *score;
    } else if (key == "min-copies") {
      const std::optional<double> copies = to_number(value);
      if (!copies) return bad_setting("min-copies takes a number, 1.8 say");
      settings.min_copies = *copies;
    } else {
      return bad_setting("unknown key \"" + std::string(key) +
                         "\" (periods, weights, min-score, min-copies, letters)");
    }
  }
  // Checked only after the last item, since the keys come in any order and the outcome should not
  // depend on it.
  if (Status checked = settings.check(); !checked.ok()) return bad_setting(checked.message());
  return choices;
}

Status tandem_repeats_command(const Options& o, StandardStreams& streams) {
  StatusOr<TandemRepeatChoices> choices = read_tandem_repeat_settings(o.tandem_repeat_settings);
  if (!choices.ok()) return choices.status();
  StatusOr<Values> values = checked_values(o, streams);
  if (!values.ok()) return values.status();
  const Voice voice = voice_of(o);
  ProgressLine line(o.quiet);
  Store store;
  StatusOr<std::vector<SequenceRecord>> records = load_files(store, o, line, voice, streams);
  if (!records.ok()) return records.status();
  const std::vector<std::string_view> letters = letters_of_records(store.sequence(), *records);
  const std::vector<std::vector<TandemRepeat>> arrays = find_tandem_repeats(letters, choices->settings, values->workers);
  // The letters are handed over only when the settings ask for them; a null pointer leaves them
  // out.
  if (Status saved = write_tandem_repeats(o.tandem_repeats_path, arrays, *records, choices->letters ? &letters : nullptr);
      !saved.ok())
    return saved;
  std::size_t count = 0;
  for (const std::vector<TandemRepeat>& of_record : arrays) count += of_record.size();
  voice.note(output_place(o.tandem_repeats_path) + ": " +
             std::to_string(count) + " tandem repeats");
  return {};
}

}  // namespace rovalta::cli
