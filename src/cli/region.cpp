/*
 * Turns the text of a region option into store positions in two steps. parse_region works on the
 * text alone, before any record is needed, and splits it into a name and 1-based positions.
 * resolve_region then matches that name against the loaded records and turns the positions into a
 * half-open range of the store. A text such as chr1:100-200 can be a name or a name with
 * positions, so parsing only marks it and resolving decides. Both steps report a refusal as a
 * status that quotes the option and the text as given.
 */
#include "cli/region.h"

#include <algorithm>
#include <cctype>

namespace rovalta::cli {

namespace {

// The number of `text`, digits with optional thousands commas, or nullopt.
// Numbers stop growing past any record's length: they are still positions,
// only past every end.
std::optional<std::int64_t> number_of(std::string_view text) {
  // Capping after every digit also keeps the sum from overflowing: value * 10 + 9 stays near
  // 1.1e13, far inside 64 bits, however many digits follow.
  constexpr std::int64_t kPastAnyRecord = std::int64_t{1} << 40;
  std::int64_t value = 0;
  bool digits = false;
  for (const char x : text) {
    // Commas are skipped wherever they stand, so 1,000 and 10,00 both read as 1000.
    if (x == ',') continue;
    if (!std::isdigit(static_cast<unsigned char>(x))) return std::nullopt;
    value = std::min(value * 10 + (x - '0'), kPastAnyRecord);
    digits = true;
  }
  // Text that is empty or holds only commas has no digit and is no number, which is why "chr1:"
  // does not read as a name with positions.
  return digits ? std::optional(value) : std::nullopt;
}

struct Positions {
  std::int64_t first;
  std::optional<std::int64_t> last;
};

// START or START-END, where START may be negative (to be refused as such),
// or nullopt when `text` reads otherwise.
std::optional<Positions> positions_of(std::string_view text) {
  // The sign comes off before the search for the dash, or the dash found would be the sign itself:
  // -5-10 reads as first -5, last 10.
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t dash = text.find('-');
  const std::optional<std::int64_t> first = number_of(text.substr(0, dash));
  if (!first) return std::nullopt;
  Positions positions{negative ? -*first : *first, std::nullopt};
  if (dash != std::string_view::npos) {
    // A second dash lands in this part and fails as a digit, so 5-10-20 does not read as
    // positions.
    positions.last = number_of(text.substr(dash + 1));
    if (!positions.last) return std::nullopt;
  }
  return positions;
}

// "OPTION TEXT: why".
Status refused(const std::string& option, const std::string& text, const std::string& why) {
  return Status::bad_value(option + " " + text + ": " + why);
}

}  // namespace

StatusOr<Region> parse_region(std::string_view text, const std::string& option) {
  if (text.empty()) return Status::bad_value(option + ": no region given (NAME, NAME:START or NAME:START-END)");
  Region region;
  region.text = region.name = std::string(text);
  std::string_view positions;
  if (text.front() == '{') {
    // The last brace closes the name, which may hold braces itself.
    const std::size_t close = text.rfind('}');
    if (close == std::string_view::npos) return refused(option, region.text, "the name in braces has no closing brace");
    const std::string_view after = text.substr(close + 1);
    // A bare colon after the brace is refused too, since positions_of finds no number in empty
    // text.
    if (!after.empty() && !(after.front() == ':' && positions_of(after.substr(1))))
      return refused(option, region.text, "after {NAME} come only :START or :START-END");
    region.name = std::string(text.substr(1, close - 1));
    positions = after.empty() ? after : after.substr(1);
  } else {
    const std::size_t colon = text.rfind(':');
    // Text that does not read as positions is no error here: chr1:5-x is kept whole as a name, and
    // resolve_region refuses it if no record has that name.
    if (colon == std::string_view::npos || !positions_of(text.substr(colon + 1))) return region;  // a name alone
    region.name = std::string(text.substr(0, colon));
    positions = text.substr(colon + 1);
    region.whole_text_may_be_name = true;
  }
  if (positions.empty()) return region;
  // Both branches above have already had positions_of accept this text, so the optional holds a
  // value.
  const Positions read = *positions_of(positions);
  region.first = read.first;
  region.last = read.last;
  if (read.first < 1) return refused(option, region.text, "a start below 1 (positions count from 1)");
  if (read.last && *read.last < read.first) return refused(option, region.text, "the end comes before the start");
  return region;
}

// Settles the name first, as the whole text or the part before the positions, then requires
// exactly one record of that name, and checks the positions against that record's length last.
StatusOr<std::pair<std::int64_t, std::int64_t>> resolve_region(const Region& region,
                                                               const std::vector<SequenceRecord>& records,
                                                               const std::string& option) {
  const auto holders = [&records](const std::string& name) {
    return std::count_if(records.begin(), records.end(), [&name](const SequenceRecord& r) { return r.name == name; });
  };
  const bool whole = region.whole_text_may_be_name && holders(region.text) > 0;
  if (whole && holders(region.name) > 0) {
    // The + 1 steps over the colon: chr1:100-200 with the name chr1 leaves 100-200.
    const std::string positions = region.text.substr(region.name.size() + 1);
    return refused(option, region.text,
                   "both a record of that name and letters " + positions + " of \"" + region.name + "\"; give {" +
                       region.text + "} or {" + region.name + "}:" + positions);
  }
  const std::string& name = whole ? region.text : region.name;
  const auto holding = holders(name);
  if (holding == 0)
    return refused(option, region.text,
                   "no sequence record is named \"" + name +
                       "\" (a record's name is the first word of its header line)");
  if (holding > 1)
    return refused(option, region.text, std::to_string(holding) + " sequence records are named \"" + name + "\"");
  const SequenceRecord& in =
      *std::find_if(records.begin(), records.end(), [&name](const SequenceRecord& r) { return r.name == name; });
  const std::int64_t letters = std::int64_t{in.end} - in.begin;
  // Refused before the positions are compared, as even the default start of 1 would lie past zero
  // letters.
  if (letters == 0) return refused(option, region.text, "the record holds no letters");
  // When the whole text is the name, the positions parsed from it are part of that name and are
  // ignored: the region is the full record.
  const std::int64_t first = whole ? 1 : region.first, last = whole ? letters : region.last.value_or(letters);
  const std::string past = " lies past the record's " + std::to_string(letters) + " letters";
  if (first > letters) return refused(option, region.text, "the start" + past);
  if (last > letters) return refused(option, region.text, "the end" + past);
  // From 1-based inclusive to 0-based half-open: letters 5-10 of a record that begins at 1000 give
  // [1004, 1010), six letters.
  return std::pair{in.begin + first - 1, in.begin + last};
}

}  // namespace rovalta::cli
