#include "store/viewer.h"

#include <gtest/gtest.h>

namespace rovalta {
namespace {

// The other strand of a stretch, as the viewer shows a copy on the - strand.
TEST(ViewerTest, ReverseComplementKeepsCaseAndOtherBytes) {
  const struct {
    const char* letters;
    const char* other_strand;
  } cases[] = {
      {"ACGTN", "NACGT"},
      {"AAC", "GTT"},
      {"acgtn", "nacgt"},                // soft-masked letters stay lower case
      {"ACgt", "acGT"},
      {"RYKMBVDHSW", "WSDHBVKMRY"},      // the IUPAC pairs, S and W their own
      {"A-C*1", "1*G-T"},                // what is no code stays as it is
      {"", ""},
  };
  for (const auto& test : cases)
    EXPECT_EQ(reverse_complement_letters(test.letters), test.other_strand) << '"' << test.letters << '"';
}

}  // namespace
}  // namespace rovalta
