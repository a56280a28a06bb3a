/*
 * Turns a region's text into a range of store positions in two steps. parse_region needs only the
 * text and splits name from positions; resolve_region needs the loaded records, finds the one of
 * that name and checks the range against its length.
 */
#include "cli/region.h"

#include <algorithm>
#include <cctype>

namespace rovalta::cli {

namespace {

// The number of `text`, digits with optional thousands commas, or nullopt.
std::optional<std::int64_t> position_of(std::string_view text) {
  std::int64_t value = 0;
  bool digits = false;
  for (const char x : text) {
    if (x == ',') continue;
    // The bound is tested before the multiplication, so value stays below about 1.1e13 and cannot
    // overflow. A longer number makes the text no position at all.
    if (!std::isdigit(static_cast<unsigned char>(x)) || value > (std::int64_t{1} << 40)) return std::nullopt;
    value = value * 10 + (x - '0');
    digits = true;
  }
  return digits ? std::optional(value) : std::nullopt;
}

}  // namespace

StatusOr<Region> parse_region(std::string_view text) {
  Region region{std::string(text), 1, std::nullopt};
  // The last colon, since a name may hold others: "a:b:5-9" is the name "a:b" with 5 to 9.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return region;
  const std::string_view positions = text.substr(colon + 1);
  const std::size_t dash = positions.find('-');
  // Without a dash, substr(0, npos) takes all of the positions, so "chr1:500" has a first position
  // and no last.
  const std::optional<std::int64_t> first = position_of(positions.substr(0, dash));
  const std::optional<std::int64_t> last =
      dash == std::string_view::npos ? std::nullopt : position_of(positions.substr(dash + 1));
  // "chr1:5-" and "chr1:x" end up here and stay whole as names, with the range of the full record.
  if (!first || (dash != std::string_view::npos && !last)) return region;  // the whole text is a name
  region.name = std::string(text.substr(0, colon));
  region.first = *first;
  region.last = last;
  const std::string quoted = "\"" + region.name + ":" + std::string(positions) + "\"";
  if (region.first < 1) return Status::bad_value(quoted + ": positions count from 1");
  if (last && *last < *first) return Status::bad_value(quoted + ": the end comes before the start");
  return region;
}

StatusOr<std::pair<std::int64_t, std::int64_t>> resolve_region(const Region& region,
                                                               const std::vector<SequenceRecord>& records,
                                                               const std::string& option) {
  const auto named = [&](const SequenceRecord& r) { return r.name == region.name; };
  // Names may repeat among the records. They are counted first, so that an ambiguous name is
  // refused and the find_if below cannot miss.
  const auto holds = std::count_if(records.begin(), records.end(), named);
  if (holds == 0)
    return Status::bad_value(option + ": no sequence record is named \"" + region.name +
                             "\" (a record's name is the first word of its header line)");
  if (holds > 1)
    return Status::bad_value(option + ": " + std::to_string(holds) + " sequence records are named \"" + region.name +
                             "\"");
  const SequenceRecord& in = *std::find_if(records.begin(), records.end(), named);
  const std::int64_t letters = std::int64_t{in.end} - in.begin;
  const std::int64_t last = region.last.value_or(letters);
  // first needs its own test: when last is unset it equals the record's length and would let a
  // start past the end through.
  if (last > letters || region.first > letters)
    return Status::bad_value(option + ": \"" + region.name + "\" has " + std::to_string(letters) + " letters, so " +
                             std::to_string(std::max(last, region.first)) + " is past its end");
  // From 1-based inclusive to 0-based half-open: for a record that begins at 1000, letters 11 to
  // 20 become [1010, 1020), which is 10 letters. Only the start loses 1.
  return std::pair{in.begin + region.first - 1, in.begin + last};
}

}  // namespace rovalta::cli
