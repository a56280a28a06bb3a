// The tandem repeats' file, as columns and as a GFF3 track, line by line.
#include "results/tandem_repeat_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace rovalta {
namespace {

using testing::contents;

// Input shared by both tests: outer entry k of `arrays` and of `letters` belongs to `records[k]`,
// so the three vectors must stay the same length and in the same order.
struct Written {
  testing::TempFolder folder{"tandem-repeat-files"};
  // Two records, a tab in no name; the second record's arrays are counted from its own start.
  std::vector<SequenceRecord> records{{"chr 1", 0, 100}, {"chr2", 100, 160}};
  // These views point into `record_letters`, split at 100 where the second record begins. That
  // string is static, so it already exists when this earlier-declared member is initialised.
  std::vector<std::string_view> letters{std::string_view(record_letters).substr(0, 100),
                                        std::string_view(record_letters).substr(100)};
  // The units need not spell the record's letters: the expected lines show the unit as given here,
  // and the letters column separately.
  std::vector<std::vector<TandemRepeat>> arrays{
      {{.start = 10, .end = 30, .period = 2, .unit = "CA", .score = 40, .matches = 20}},
      {{.start = 0, .end = 25, .period = 8, .unit = "ACGTTGCA", .score = 31, .matches = 22, .mismatches = 2,
        .indels = 1}}};
  static inline const std::string record_letters =
      std::string(10, 'T') + std::string(20, 'C') + std::string(70, 'G') + std::string(60, 'A');
};

TEST(TandemRepeatFiles, ColumnsAreBedPlacesThenTheArray) {
  Written w;
  const std::string path = w.folder.path("arrays.bed");
  ASSERT_TRUE(write_tandem_repeats(path, w.arrays, w.records).ok());
  // For chr2, copies are 25 / 8 = 3.1, identity is 22 of 22 + 2 + 1 columns = 88.0, and indels are
  // 1 of those 25 = 4.0.
  EXPECT_EQ(contents(path),
            "#record\tstart\tend\tperiod\tcopies\tunit\tidentity\tindels\tscore\n"
            "chr 1\t10\t30\t2\t10.0\tCA\t100.0\t0.0\t40\n"
            "chr2\t0\t25\t8\t3.1\tACGTTGCA\t88.0\t4.0\t31\n");
  ASSERT_TRUE(write_tandem_repeats(path, w.arrays, w.records, &w.letters).ok());
  EXPECT_EQ(contents(path),
            "#record\tstart\tend\tperiod\tcopies\tunit\tidentity\tindels\tscore\tletters\n"
            "chr 1\t10\t30\t2\t10.0\tCA\t100.0\t0.0\t40\tCCCCCCCCCCCCCCCCCCCC\n"
            "chr2\t0\t25\t8\t3.1\tACGTTGCA\t88.0\t4.0\t31\tAAAAAAAAAAAAAAAAAAAAAAAAA\n");
}

TEST(TandemRepeatFiles, Gff3TrackIsValidAndRefusesSharedNames) {
  Written w;
  const std::string path = w.folder.path("arrays.GFF3");
  // The upper-case ending must count as GFF3 too, since the path alone selects the format.
  ASSERT_TRUE(names_gff3(path));
  ASSERT_TRUE(write_tandem_repeats(path, w.arrays, w.records).ok());
  const std::string text = contents(path);
  // GFF3 counts from 1 with the end included, so 10 to 30 becomes 11 to 30. IDs run on across
  // records.
  EXPECT_EQ(text,
            "##gff-version 3\n"
            "##sequence-region chr%201 1 100\n"
            "##sequence-region chr2 1 60\n"
            "chr%201\trovalta\ttandem_repeat\t11\t30\t40\t.\t.\tID=tandem1;period=2;copies=10.0;consensus=CA;"
            "identity=100.0\n"
            "chr2\trovalta\ttandem_repeat\t1\t25\t31\t.\t.\tID=tandem2;period=8;copies=3.1;consensus=ACGTTGCA;"
            "identity=88.0\n");
  // The outside validator is consulted only where `gt` is installed.
  if (std::system("command -v gt >/dev/null") == 0) {
    EXPECT_EQ(std::system(("gt gff3validator " + path + " >/dev/null 2>&1").c_str()), 0) << text;
  }

  // Records of one name cannot be told apart in a track: nothing is written.
  w.records[1].name = "chr 1";
  // A fresh path, because `arrays.GFF3` already exists and would defeat the check for no file.
  const std::string refused = w.folder.path("refused.gff3");
  const Status status = write_tandem_repeats(refused, w.arrays, w.records);
  EXPECT_EQ(status.code(), Status::Code::bad_value);
  EXPECT_FALSE(std::filesystem::exists(refused));
}

}  // namespace
}  // namespace rovalta
