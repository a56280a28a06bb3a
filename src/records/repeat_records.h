// The records in the result slots as numbers: their four fields, and the
// kinds of copy a search looks for.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "io/status.h"


namespace rovalta {

// f1/f2/f3/f4 of one record.
using RecordFields = std::array<std::int32_t, 4>;

// The text before the next "/" of `rest`, which is cut after that "/".
std::string_view next_field(std::string_view& rest);

// Calls `each` with the fields of every record of a slot's text, in order.
// A field that does not convert ends the walk with the conversion's message.
Status for_each_record(std::string_view slot, const std::function<void(const RecordFields&)>& each);

enum class RepeatKind : std::uint8_t { direct, complement, mirror, reverse_complement };
inline constexpr int kRepeatKinds = 4;

// A pattern search has forward (direct) and backward (mirror) hits only.
RepeatKind repeat_kind(bool inverted, bool complement);
// "direct", "complement", "mirror", "reverse-complement".
const char* repeat_kind_name(RepeatKind kind);

}  // namespace rovalta
