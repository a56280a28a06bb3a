/*
 * Runs a table of strings through str_to_int, comparing each optional 32-bit result with the
 * expected one, and checks the message for refused text.
 */
#include "store/conversion.h"

#include <gtest/gtest.h>

namespace rovalta {
namespace {

TEST(ConversionTest, AcceptsOnlySignedDecimalIntegersInRange) {
  const struct {
    const char* text;
    // An empty optional means refusal: both 32-bit limits are accepted, their outer neighbours
    // 2147483648 and -2147483649 are not.
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},          {"20", 20},          {"-5", -5},
      {"+7", 7},         {"007", 7},          {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},       {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},          {"", std::nullopt},
      {"-", std::nullopt},                    {"+", std::nullopt},
      {" 5", std::nullopt},                   {"5 ", std::nullopt},
      {"+-5", std::nullopt},                  {"++5", std::nullopt},
      {"--5", std::nullopt},                  {"1e3", std::nullopt},
      {"0x10", std::nullopt},                 {"$10", std::nullopt},
      {"١", std::nullopt},  // Arabic-Indic digit one
  };
  // The quotes keep empty text and stray spaces visible in a failure.
  for (const auto& test : cases) EXPECT_EQ(str_to_int(test.text), test.value) << '"' << test.text << '"';
}

TEST(ConversionTest, MessageQuotesTheText) {
  EXPECT_EQ(invalid_integer_message("abc"), "'abc' is not a valid integer value");
}

}  // namespace
}  // namespace rovalta
