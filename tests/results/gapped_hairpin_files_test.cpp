// The gapped hairpins' file, line by line, and a failed write that leaves
// nothing behind.
#include "results/gapped_hairpin_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace rovalta {
namespace {

TEST(GappedHairpinFiles, ColumnsAreBedPlacesThenTheArmsAndTheirAlignment) {
  testing::TempFolder folder{"gapped-hairpin-files"};
  // The places are the records' own: the second record's count from its start.
  const std::vector<SequenceRecord> records{{"chr 1", 0, 500}, {"chr2", 500, 900}, {"chr3", 900, 950}};
  const std::vector<std::vector<GappedHairpin>> hairpins{
      {{.left_start = 10, .left_end = 34, .right_start = 42, .right_end = 67, .score = 60, .matches = 24, .gaps = 1},
       {.left_start = 200, .left_end = 230, .right_start = 230, .right_end = 260, .score = 76, .matches = 28,
        .mismatches = 2}},
      {{.left_start = 0, .left_end = 20, .right_start = 120, .right_end = 140, .score = 53, .matches = 19,
        .mismatches = 1}},
      {}};
  const std::string path = folder.path("hairpins.tsv");
  ASSERT_TRUE(write_gapped_hairpins(path, hairpins, records).ok());
  EXPECT_EQ(testing::contents(path),
            "#name\tstart\tend\tleft_arm\tright_arm\tspacer\tscore\tmatches\tmismatches\tgaps\n"
            "chr 1\t10\t67\t24\t25\t8\t60\t24\t0\t1\n"
            "chr 1\t200\t260\t30\t30\t0\t76\t28\t2\t0\n"
            "chr2\t0\t140\t20\t20\t100\t53\t19\t1\t0\n");

  const std::string unwritable = folder.path("no-such-folder/hairpins.tsv");
  EXPECT_FALSE(write_gapped_hairpins(unwritable, hairpins, records).ok());
  EXPECT_FALSE(std::filesystem::exists(unwritable));
}

}  // namespace
}  // namespace rovalta
