// The records in the result slots as numbers: their four fields, the kind of
// copy the last search looked for, and each record as a line segment for a
// dot plot of first copy against second.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace rovalta {

// f1/f2/f3/f4 of one record.
using RecordFields = std::array<std::int32_t, 4>;

// The text before the next "/" of `rest`, which is cut after that "/".
std::string_view next_field(std::string_view& rest);

// Calls `each` with the fields of every record of a slot's text, in order.
// Returns the first field text that does not convert, which ends the walk.
std::optional<std::string> for_each_record(std::string_view slot, const std::function<void(const RecordFields&)>& each);

enum class RepeatKind : std::uint8_t { direct, complement, mirror, reverse_complement };
inline constexpr int kRepeatKinds = 4;

// A pattern search has forward (direct) and backward (mirror) hits only.
RepeatKind repeat_kind(bool inverted, bool complement);
// "direct", "complement", "mirror", "reverse-complement".
const char* repeat_kind_name(RepeatKind kind);

// One record in the plane of first copy (x) against second copy (y): from
// (x, y) over `length` letters, up the diagonal for direct and complementary
// copies, down it for mirrored and reverse complemented ones, whose second
// copy is read backwards. For a pattern search x is the pattern offset and y
// the buffer position.
struct RepeatSegment {
  std::int32_t x, y, length;
  RepeatKind kind;
  RecordFields record;  // as the slot holds it

  bool descending() const { return kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement; }
};

struct RepeatPlane {
  std::vector<RepeatSegment> segments;  // in slot order
  std::int64_t width = 0;   // x runs over [0, width): the buffer, or the pattern
  std::int64_t height = 0;  // y runs over [0, height): the buffer
  bool pattern = false;
};

// The records of filled slots 1 to real_len - 1, as the files hold them,
// read once; empty before any search.
RepeatPlane read_repeat_plane(const Store& store);

}  // namespace rovalta
