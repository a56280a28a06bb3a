/*
 * Parses a whole field or returns nothing, and words the message for a refusal.
 */
#include "store/conversion.h"

#include <charconv>

namespace rovalta {

std::optional<std::int32_t> str_to_int(std::string_view text) {
  // from_chars takes a minus but not a plus.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // "+-5" leaves "-5", which from_chars would accept, so the original first character is checked
  // too.
  if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && text.front() == '+')) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // "12a" parses as 12 but stops at the a; 2147483648 sets the error.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string invalid_integer_message(std::string_view text) {
  std::string message = "'";
  message.append(text).append("' is not a valid integer value");
  return message;
}

}  // namespace rovalta
