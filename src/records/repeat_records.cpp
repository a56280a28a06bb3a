/*
 * Cuts a slot's text into records at each CR and a record into its four numbers at the slashes;
 * the cutting moves views over the caller's text and copies nothing.
 */
#include "records/repeat_records.h"

#include "store/conversion.h"

namespace rovalta {

std::string_view next_field(std::string_view& rest) {
  const std::size_t slash = rest.find('/');
  const std::string_view field = rest.substr(0, slash);
  // With no slash left the field is all the text and `rest` becomes empty; npos + 1 would wrap to
  // 0 and cut nothing.
  rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  return field;
}

Status for_each_record(std::string_view slot, const std::function<void(const RecordFields&)>& each) {
  while (!slot.empty()) {
    const std::size_t cr = slot.find('\r');
    std::string_view record = slot.substr(0, cr);
    slot.remove_prefix(cr == std::string_view::npos ? slot.size() : cr + 1);
    RecordFields fields{};
    for (std::int32_t& field : fields) {
      const std::string_view text = next_field(record);
      const std::optional<std::int32_t> value = str_to_int(text);
      // Records before this one have already gone to `each`; this one's converted fields are
      // dropped.
      if (!value) return Status::bad_value(invalid_integer_message(text));
      field = *value;
    }
    each(fields);
  }
  return {};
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
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace rovalta
