// The records in the result slots as numbers: their four fields, and the
// kinds of copy a search looks for.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "io/status.h"


namespace rovalta {

// One record, F1/F2/F3/F4 of its text in that order.
struct RepeatRecord {
  std::int32_t search_index;  // the first copy's first letter, or the pattern offset
  // Tandem: the second copy's lowest position; pattern: the match's first
  // position in reading order.
  std::int32_t start;
  std::int32_t length;
  // Tandem: start + length; pattern: the match's last position in reading order.
  std::int32_t end;
  auto operator<=>(const RepeatRecord&) const = default;
};

// The text before the next "/" of `rest`, which is cut after that "/".
std::string_view next_field(std::string_view& rest);

// Calls `each` with every record of a slot's text, in order. A field that
// does not convert ends the walk with the conversion's message.
Status for_each_record(std::string_view slot, const std::function<void(const RepeatRecord&)>& each);

enum class RepeatKind : std::uint8_t { direct, complement, mirror, reverse_complement };
inline constexpr int kRepeatKinds = 4;

// A pattern search has forward (direct) and backward (mirror) hits only.
RepeatKind repeat_kind(bool inverted, bool complement);
// "direct", "complement", "mirror", "reverse-complement".
const char* repeat_kind_name(RepeatKind kind);

}  // namespace rovalta
