/*
 * Turns slot text into numeric records, cutting it at each CR and then at slashes, and maps the
 * two search flags to a kind of copy and its printed name.
 */
#include "records/repeat_records.h"

#include <initializer_list>

#include "store/conversion.h"

namespace rovalta {

std::string_view next_field(std::string_view& rest) {
  const std::size_t slash = rest.find('/');
  const std::string_view field = rest.substr(0, slash);
  // The last field has no slash after it and empties `rest`: "7/9" gives "7" and leaves "9", then
  // gives "9" and leaves nothing. A further call returns an empty field.
  rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  return field;
}

Status for_each_record(std::string_view slot, const std::function<void(const RepeatRecord&)>& each) {
  while (!slot.empty()) {
    const std::size_t cr = slot.find('\r');
    std::string_view text = slot.substr(0, cr);
    slot.remove_prefix(cr == std::string_view::npos ? slot.size() : cr + 1);
    RepeatRecord record{};
    for (std::int32_t* field : {&record.search_index, &record.start, &record.length, &record.end}) {
      const std::string_view number = next_field(text);
      const std::optional<std::int32_t> value = str_to_int(number);
      // A record reaches `each` only once all four fields convert, but records before a bad one
      // have already been handed over.
      if (!value) return Status::bad_value(invalid_integer_message(number));
      *field = *value;
    }
    each(record);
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
  return "";
}

}  // namespace rovalta
