// The strict text-to-integer conversion that every numeric field goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rovalta {

// An optional sign followed by decimal digits, nothing else (no blanks, no
// prefixes), within the range of a signed 32-bit integer.
std::optional<std::int32_t> str_to_int(std::string_view text);

// What a failed conversion tells the user.
std::string invalid_integer_message(std::string_view text);

}  // namespace rovalta
