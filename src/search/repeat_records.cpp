/*
 * Turns the text of the result slots into numbers and then into line segments for a dot plot. Slot
 * text is cut into records at carriage returns and each record into fields at slashes. The plane
 * reader walks the filled slots and gives each segment the one kind that the last search's shape
 * implies, since records carry no kind themselves.
 */
#include "search/repeat_records.h"

#include "search/registry.h"
#include "store/conversion.h"

namespace rovalta {

std::string_view next_field(std::string_view& rest) {
  const std::size_t slash = rest.find('/');
  const std::string_view field = rest.substr(0, slash);
  // The last field has no slash after it, so the rest becomes empty; "7/30" yields "7", then "30",
  // then empty text.
  rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  return field;
}

std::optional<std::string> for_each_record(std::string_view slot, const std::function<void(const RecordFields&)>& each) {
  while (!slot.empty()) {
    const std::size_t cr = slot.find('\r');
    std::string_view record = slot.substr(0, cr);
    slot.remove_prefix(cr == std::string_view::npos ? slot.size() : cr + 1);
    RecordFields fields{};
    for (std::int32_t& field : fields) {
      const std::string_view text = next_field(record);
      const std::optional<std::int32_t> value = str_to_int(text);
      // Records before the bad one have already reached the callback; the bad one and those after
      // it never do.
      if (!value) return std::string(text);
      field = *value;
    }
    // Text after a fourth field is ignored.
    each(fields);
  }
  return std::nullopt;
}

RepeatKind repeat_kind(bool inverted, bool complement) {
  if (inverted) return complement ? RepeatKind::reverse_complement : RepeatKind::mirror;
  return complement ? RepeatKind::complement : RepeatKind::direct;
}

const char* repeat_kind_name(RepeatKind kind) {
  switch (kind) {
    case RepeatKind::direct:
      return "direct";
    case RepeatKind::complement:
      return "complement";
    case RepeatKind::mirror:
      return "mirror";
    case RepeatKind::reverse_complement:
      return "reverse-complement";
  }
  return "";
}

RepeatPlane read_repeat_plane(const Store& store) {
  const SearchShape& shape = store.last_search;
  RepeatPlane plane;
  if (shape.search == SearchShape::Search::none) return plane;
  plane.pattern = shape.search == SearchShape::Search::pattern;
  plane.width = plane.pattern ? store.count_array_manual : store.c;
  plane.height = store.c;
  // Pattern searches have no complement kinds, so that flag counts for tandem searches only.
  const RepeatKind kind = repeat_kind(shape.inverted, !plane.pattern && shape.complement);
  for (std::int64_t slot = next_filled_slot(store, 1); slot < store.real_len; slot = next_filled_slot(store, slot + 1)) {
    // The searches write every field as a number; a text that is not one
    // ends that slot's records.
    for_each_record(read_tandem_slot(store, slot), [&](const RecordFields& f) {
      const auto [f1, f2, f3, f4] = f;
      // A tandem search's second copy read backwards runs down from its last letter, f4 - 1.
      const std::int32_t y = !plane.pattern && shape.inverted ? f4 - 1 : f2;
      // With f3 = 20 and f4 = 30, an inverted tandem segment starts at y = 29 and descends to 10.
      plane.segments.push_back({f1, y, f3, kind, f});
    });
  }
  return plane;
}

}  // namespace rovalta
