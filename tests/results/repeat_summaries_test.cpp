// The tandem arrays and hairpins that whole searches' records make up, on
// small sequences whose arrays and hairpins are known.
#include "results/repeat_summaries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kernel_testing.h"
#include "support/runs.h"
#include "support/test_support.h"

namespace rovalta {
namespace {

using testing::contents;

// Loads `records` (name, letters) one after another and runs `request`
// over all of them with its records going into `output`.
template <class Output>
struct SummaryCase {
  explicit SummaryCase(const std::vector<std::pair<std::string, std::string>>& named) : store(4000) {
    EXPECT_TRUE(store.allocate_store().ok());
    std::string letters;
    for (const auto& [name, text] : named) {
      records.push_back({name, static_cast<std::int32_t>(letters.size()),
                         static_cast<std::int32_t>(letters.size() + text.size())});
      letters += text;
    }
    testing::load_letters(store, letters);
  }
  std::string run(SearchRequest request, Output& output) {
    request.range_end = static_cast<std::int32_t>(store.sequence().c);
    RunOptions options;
    options.records = [&output](const RepeatRecord& record) { output.add(record); };
    EXPECT_TRUE(testing::run_to_end(store, request, std::move(options)).ok());
    EXPECT_TRUE(output.commit().ok());
    return contents(path);
  }
  Store store;
  std::vector<SequenceRecord> records;
  testing::TempFolder folder{"rovalta-summaries"};
  const std::string path = folder.path("summary.tsv");
};

// Letters without a repeat of 4 or more, between the arrays.
constexpr const char* kPlainA = "GATCCTTAGCCAATGTC";
constexpr const char* kPlainB = "TGACGTAAGGCTTC";

std::string times(const std::string& unit, int copies) {
  std::string text;
  for (int k = 0; k < copies; ++k) text += unit;
  return text;
}

TEST(RepeatSummariesTest, TandemArraysGetTheirSmallestPeriodInTheirOwnRecord) {
  // A period-3 array, a period-2 array (whose copies at 4, 6, ... letters
  // are the same array), and one with a substitution that a budget bridges.
  const std::string second = std::string(kPlainA) + times("CAG", 6) + kPlainB + times("AT", 8) + kPlainA;
  const std::string third = std::string(kPlainB) + "ACGTTACGTTACCTTACGTTACGTT" + kPlainA;
  SummaryCase<TandemArraysFile> c({{"first", kPlainA}, {"second", second}, {"third", third}});
  SearchRequest request;
  request.min_length = 4;
  TandemArraysFile exact(c.path, c.store, c.records);
  EXPECT_EQ(c.run(request, exact),
            "#name\tstart\tend\tperiod\tcopies\tunit\tidentity\n"
            "second\t17\t35\t3\t6.0\tCAG\t100.0\n"
            "second\t49\t65\t2\t8.0\tAT\t100.0\n"
            "third\t14\t26\t5\t2.4\tACGTT\t100.0\n"
            "third\t27\t39\t5\t2.4\tTTACG\t100.0\n");
  request.min_length = 8;
  request.budget = 1;
  TandemArraysFile forgiving(c.path, c.store, c.records);
  const std::string found = c.run(request, forgiving);
  // One array now, with the substituted letter's two mismatches counted;
  // the letters beside the others that the budget forgives are no part of them.
  EXPECT_EQ(found,
            "#name\tstart\tend\tperiod\tcopies\tunit\tidentity\n"
            "second\t17\t35\t3\t6.0\tCAG\t100.0\n"
            "second\t49\t65\t2\t8.0\tAT\t100.0\n"
            "third\t14\t39\t5\t5.0\tACGTT\t90.0\n");
}

TEST(RepeatSummariesTest, AnArrayAcrossRecordsIsCutToEachRecord) {
  SummaryCase<TandemArraysFile> c({{"left", std::string(kPlainA) + times("TGA", 2)}, {"right", times("TGA", 3) + kPlainB}});
  SearchRequest request;
  request.min_length = 3;
  TandemArraysFile arrays(c.path, c.store, c.records);
  EXPECT_EQ(c.run(request, arrays),
            "#name\tstart\tend\tperiod\tcopies\tunit\tidentity\n"
            "left\t17\t23\t3\t2.0\tTGA\t100.0\n"
            "right\t0\t12\t3\t4.0\tTGA\t100.0\n");  // the record after the array begins with TGA too
}

// A file's bytes are its letters, a tab among them: the unit shows it as
// '?', and the line keeps its seven columns.
TEST(RepeatSummariesTest, AUnitOfControlBytesKeepsTheColumns) {
  SummaryCase<TandemArraysFile> c({{"t", std::string(kPlainA) + times("A\tC", 4) + kPlainB}});
  SearchRequest request;
  request.min_length = 4;
  TandemArraysFile arrays(c.path, c.store, c.records);
  EXPECT_EQ(c.run(request, arrays),
            "#name\tstart\tend\tperiod\tcopies\tunit\tidentity\n"
            "t\t16\t29\t3\t4.3\tCA?\t100.0\n");  // kPlainA ends in C, the array's first letter
}

// Copies that run into each other, as a palindrome's do, pair up to their
// centre; a pair of exact copies is not hidden by a looser shorter period.
TEST(RepeatSummariesTest, PalindromesAreCutAtTheirCentreAndLongPeriodsThatFitBetterStay) {
  SummaryCase<HairpinsFile> palindrome({{"p", std::string("GATTCGGTCGTTCTGCATGGTTATGCATAACCATGCAGAAGCTGGCATTCGA")}});
  SearchRequest request;
  request.min_length = 12;
  request.inverted = request.complement = true;
  request.gap = {0, 10};
  HairpinsFile hairpins(palindrome.path, palindrome.store, palindrome.records, request.min_length);
  EXPECT_EQ(palindrome.run(request, hairpins),
            "#name\tstart\tend\tarm\tspacer\tmismatches\n"
            "p\t10\t40\t15\t0\t0\n");

  SummaryCase<TandemArraysFile> two_units({{"f", "GGCTTCGG" + times("ACACACACACACATATATATATAT", 2) + "CGGCTTGG"}});
  request = SearchRequest{};
  request.min_length = 10;
  request.gap.most = 0;
  TandemArraysFile arrays(two_units.path, two_units.store, two_units.records);
  EXPECT_EQ(two_units.run(request, arrays),
            "#name\tstart\tend\tperiod\tcopies\tunit\tidentity\n"
            "f\t8\t56\t2\t24.0\tAC\t93.5\n"
            "f\t8\t56\t24\t2.0\tACACACACACACATATATATATAT\t100.0\n");
}

TEST(RepeatSummariesTest, HairpinsAreListedOnceFromTheirLeftArm) {
  // A 10-letter stem around a 4-letter loop, then the same stem with one
  // letter of its right arm changed.
  const std::string stem = "GGTTCAGCAC", turned = "GTGCTGAACC";  // its reverse complement
  std::string changed = turned;
  changed[3] = 'T';
  const std::string text = std::string(kPlainA) + stem + "TTTT" + turned + kPlainB + stem + "CAAGA" + changed + kPlainB;
  SummaryCase<HairpinsFile> c({{"only", text}});
  SearchRequest request;
  request.min_length = 8;
  request.inverted = request.complement = true;
  request.gap = {0, 30};
  // Each pair of arms once, also where the search kept the shorter arms
  // that neighbouring search indices find. The turned arm with the stem
  // after it is a hairpin too, its spacer the letters between them.
  for (const bool keep_duplicates : {false, true}) {
    request.exclude_duplicates = !keep_duplicates;
    request.budget.reset();
    HairpinsFile exact(c.path, c.store, c.records, request.min_length);
    EXPECT_EQ(c.run(request, exact),
              "#name\tstart\tend\tarm\tspacer\tmismatches\n"
              "only\t17\t41\t10\t4\t0\n"
              "only\t31\t65\t10\t14\t0\n")
        << "keep duplicates " << keep_duplicates;
    request.budget = 1;
    HairpinsFile forgiving(c.path, c.store, c.records, request.min_length);
    const std::string found = c.run(request, forgiving);
    EXPECT_NE(found.find("only\t17\t41\t10\t4\t0\n"), std::string::npos) << found;
    EXPECT_NE(found.find("only\t55\t80\t10\t5\t1\n"), std::string::npos) << found;
  }
}

// Cutting an unpaired inner letter widens the spacer by two: under a bound
// on the spacer the arms keep the letter, as a mismatch, where the cut would
// pass it.
TEST(RepeatSummariesTest, HairpinSpacersStayWithinTheSearchsBound) {
  const std::string stem = "GGTTCAGCAC";
  std::string turned = "GTGCTGAACC";  // the stem's reverse complement
  turned[0] = 'A';                    // its letter next to the loop no longer pairs
  SummaryCase<HairpinsFile> c({{"only", std::string(kPlainA) + stem + "TTTTTT" + turned + kPlainB}});
  SearchRequest request;
  request.min_length = 8;
  request.inverted = request.complement = true;
  request.budget = 1;
  const struct {
    std::int32_t most_spacer;
    std::string line;
  } cases[] = {{6, "only\t17\t43\t10\t6\t1\n"}, {7, "only\t17\t43\t10\t6\t1\n"}, {8, "only\t17\t43\t9\t8\t0\n"}};
  for (const auto& [most_spacer, line] : cases) {
    request.gap = {0, most_spacer};
    HairpinsFile hairpins(c.path, c.store, c.records, request.min_length);
    hairpins.begin_search(request);
    EXPECT_EQ(c.run(request, hairpins), "#name\tstart\tend\tarm\tspacer\tmismatches\n" + line)
        << "spacers up to " << most_spacer;
  }
}

}  // namespace
}  // namespace rovalta
