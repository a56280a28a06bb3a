/*
 * Checks the forward and backward pattern searches in two ways. A table of small worked cases
 * fixes the exact records and their order: each case loads a buffer and pattern into a store, runs
 * a kernel at its offsets and reads the slots back. Two seeded random tests then take the expected
 * hits from a letter-by-letter rule and ask the support code for any disagreement with the
 * kernels, first on plain patterns, then on probe codes. Both count the expected hits, so that
 * agreement on almost no hits cannot pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kernel_reference.h"
#include "support/kernel_testing.h"
#include "kernels/kernels.h"
#include "support/kernel_calls.h"
#include "records/registry.h"

namespace rovalta {
namespace {

using testing::make_store;
using testing::slot_text;

using PatternKernel = void (*)(Store&, std::int32_t, std::int32_t, bool, std::int32_t, bool);
// Calls through this pointer pass minimum length, offset, forgiving, budget and duplicate
// exclusion, in that order. Swapped integers or flags would still compile, so keep the order when
// a case or a call is added.
constexpr PatternKernel kForward = search_pattern_forward;
// Reads the buffer towards lower positions while the pattern advances, comparing the letters as
// they are, without complement: in TTGCATTACG, ACG is met from position 4 down to 2.
constexpr PatternKernel kBackward = search_pattern_backward;

// The offsets and records run in parallel. The test indexes records by each offset's place, so a
// case needs as many records as offsets, with an empty string where no hit is expected.
struct PatternCase {
  const char* name;
  const char* buffer;
  const char* pattern;
  PatternKernel kernel;
  std::int32_t min_length;
  bool forgiving;
  // Mismatches one hit may pass over, counted only when forgiving is set. With budget 1, ACGT
  // against ACCT at position 1 of GACCTAACGA spends it on C for G, and the forgiven letter still
  // counts: length 4, last position 4. Without it the match stops at length 2, below the minimum
  // of 3.
  std::int32_t budget;
  // Drops a hit that merely continues one from the offset before. In AAAAAA with AAAA, offset 1
  // keeps only start 0, which has no letter before it; start 1 follows a matching A and is
  // dropped.
  bool exclude_duplicates;
  std::vector<std::int32_t> offsets;  // searched in this order
  // Each record reads offset/start/length/last position, so 0/2/3/4 starts at 2 and ends at 4. For
  // a backward hit the last position is the lower one, as in 0/4/3/2.
  std::vector<const char*> records;   // then the slot of each offset
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const PatternCase& test, std::ostream* out) { *out << test.name; }

class PatternKernelCaseTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternKernelCaseTest, WritesTheseRecords) {
  const PatternCase& test = GetParam();
  auto store = make_store(test.buffer, test.pattern);
  // All offsets are searched in the one store before any slot is read, so a later search that
  // spoils an earlier offset's slot is noticed too.
  for (std::int32_t search_index : test.offsets)
    test.kernel(*store, test.min_length, search_index, test.forgiving, test.budget, test.exclude_duplicates);
  for (std::size_t i = 0; i < test.offsets.size(); ++i) {
    // The slot number is one more than the offset.
    EXPECT_EQ(read_tandem_slot(*store, test.offsets[i] + 1), slot_text(test.records[i]))
        << "offset " << test.offsets[i];
  }
}

// Case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternKernelCaseTest,
    ::testing::Values(
        // Worked examples: minimum length 3, duplicates excluded unless stated.
        PatternCase{.name = "forward", .buffer = "TTACGTACGA", .pattern = "ACG", .kernel = kForward,
                    .min_length = 3, .forgiving = false, .budget = 0, .exclude_duplicates = true, .offsets = {0, 1},
                    .records = {"0/2/3/4 0/6/3/8", ""}},
        PatternCase{.name = "backward", .buffer = "TTGCATTACG", .pattern = "ACG", .kernel = kBackward,
                    .min_length = 3, .forgiving = false, .budget = 0, .exclude_duplicates = true, .offsets = {0},
                    .records = {"0/4/3/2"}},
        PatternCase{.name = "budget_one_duplicates_excluded", .buffer = "GACCTAACGA", .pattern = "ACGT",
                    .kernel = kForward, .min_length = 3, .forgiving = true, .budget = 1, .exclude_duplicates = true,
                    .offsets = {0, 1}, .records = {"0/1/4/4 0/6/4/9", ""}},
        PatternCase{.name = "budget_one_duplicates_kept", .buffer = "GACCTAACGA", .pattern = "ACGT",
                    .kernel = kForward, .min_length = 3, .forgiving = true, .budget = 1, .exclude_duplicates = false,
                    .offsets = {0, 1}, .records = {"0/1/4/4 0/6/4/9", "1/2/3/4 1/7/3/9"}},
        PatternCase{.name = "data_end_spends_no_budget", .buffer = "GGTTACG", .pattern = "ACGT", .kernel = kForward,
                    .min_length = 3, .forgiving = true, .budget = 1, .exclude_duplicates = true, .offsets = {0},
                    .records = {"0/4/3/6"}},
        PatternCase{.name = "run_of_one_letter", .buffer = "AAAAAA", .pattern = "AAAA", .kernel = kForward,
                    .min_length = 3, .forgiving = false, .budget = 0, .exclude_duplicates = true, .offsets = {0, 1},
                    .records = {"0/0/4/3 0/1/4/4 0/2/4/5 0/3/3/5", "1/0/3/2"}},
        // Edge cases.
        PatternCase{.name = "budget_off_ignores_err_count", .buffer = "GACCTAACGA", .pattern = "ACGT",
                    .kernel = kForward, .min_length = 3, .forgiving = false, .budget = 1, .exclude_duplicates = true,
                    .offsets = {0}, .records = {"0/6/3/8"}},
        PatternCase{.name = "budget_zero_forgives_nothing", .buffer = "GACCTAACGA", .pattern = "ACGT",
                    .kernel = kForward, .min_length = 3, .forgiving = true, .budget = 0, .exclude_duplicates = true,
                    .offsets = {0}, .records = {"0/6/3/8"}},
        PatternCase{.name = "budget_left_at_pattern_end", .buffer = "GGGGG", .pattern = "ACG", .kernel = kForward,
                    .min_length = 3, .forgiving = true, .budget = 3, .exclude_duplicates = true, .offsets = {0},
                    .records = {"0/0/3/2 0/1/3/3 0/2/3/4"}},
        PatternCase{.name = "lower_case_and_n_never_match", .buffer = "aCGTNCGT", .pattern = "ACG",
                    .kernel = kForward, .min_length = 2, .forgiving = false, .budget = 0, .exclude_duplicates = true,
                    .offsets = {0}, .records = {""}},
        PatternCase{.name = "forward_never_starts_at_the_last_position", .buffer = "TTTA", .pattern = "A",
                    .kernel = kForward, .min_length = 1, .forgiving = false, .budget = 0, .exclude_duplicates = true,
                    .offsets = {0}, .records = {""}},
        PatternCase{.name = "backward_never_starts_at_position_zero", .buffer = "ATTT", .pattern = "A",
                    .kernel = kBackward, .min_length = 1, .forgiving = false, .budget = 0, .exclude_duplicates = true,
                    .offsets = {0}, .records = {""}},
        PatternCase{.name = "backward_reaches_position_zero", .buffer = "CATTT", .pattern = "ACGT",
                    .kernel = kBackward, .min_length = 2, .forgiving = true, .budget = 1, .exclude_duplicates = true,
                    .offsets = {0}, .records = {"0/1/2/0"}},
        PatternCase{.name = "backward_hits_by_descending_start", .buffer = "GCATGCA", .pattern = "ACG",
                    .kernel = kBackward, .min_length = 3, .forgiving = false, .budget = 0, .exclude_duplicates = true,
                    .offsets = {0}, .records = {"0/6/3/4 0/2/3/0"}},
        PatternCase{.name = "offset_past_the_pattern", .buffer = "TTACGTACGA", .pattern = "ACG", .kernel = kForward,
                    .min_length = 1, .forgiving = true, .budget = 2, .exclude_duplicates = true, .offsets = {3},
                    .records = {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every build of the scan, and of the candidate entry given every start of
// the range, on random buffers and patterns cut from them, gives the same
// hits in the same order as the letter-by-letter rule.
TEST(PatternKernelDifferentialTest, EveryBuildAgreesWithTheLetterByLetterRule) {
  // Trials use seeds 7,000,000 to 7,001,499, apart from those of the probe test, which begin at
  // 7,100,000. A failure prints its seed, which is enough to find the trial again.
  constexpr std::uint64_t kFirstSeed = 7'000'000;
  constexpr int kTrials = 1500;
  constexpr int kOffsetsPerPattern = 5;
  testing::TrialCoverage coverage;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    const int n = maker.buffer_length();
    const std::string buffer = maker.sequence(n);
    const std::string pattern = maker.pattern_from(buffer);
    const auto pattern_length = static_cast<std::int32_t>(pattern.size());
    auto store = make_store(buffer, pattern);
    // The same varied view goes to the rule and to the kernels, so both work within the same
    // bounds.
    const SequenceView sequence = maker.vary_real_len(store->sequence());
    const QueryView query = store->query();
    const std::int32_t length = maker.min_length();
    const std::int32_t budget = maker.budget();
    for (int k = 0; k < kOffsetsPerPattern; ++k) {
      // Include offsets whose rest is just shorter than, or as long as, the minimum.
      const std::int32_t search_index =
          k == 0 ? 0 : (k == 1 ? pattern_length - length + maker.below(3) : maker.below(pattern_length + 2));
      // The second offset is negative when the pattern is shorter than the minimum: length 5,
      // minimum 8 and a draw of 2 give -1.
      if (search_index < 0) continue;
      for (int combination = 0; combination < 4; ++combination) {
        const testing::PatternCall call = testing::pattern_call(sequence, query, combination, length, search_index, budget);
        const PatternComparison& options = call.options;
        coverage.add(call.expected);
        const std::string disagreement = testing::pattern_disagreement(sequence, query, call);
        // An empty string means agreement. The options are printed from the call itself, since the
        // combination number alone does not show the direction or the budget used.
        ASSERT_EQ(disagreement, "") << "seed " << seed << ", c " << sequence.c << ", real_len " << sequence.real_len
                                    << ", pattern length " << pattern_length << ", min_length " << length
                                    << ", budget " << budget << ", search_index " << search_index << ", backward "
                                    << options.backward << ", budget " << options.budget;
      }
    }
  }
  // At most 1,500 x 5 x 4 = 30,000 calls are made, so this asks for more than three expected hits
  // a call on average. Fewer trials need lower floors.
  EXPECT_GT(coverage.hits, 100'000u);
  EXPECT_GT(coverage.long_hits, 1'000u);
}

// The same for a probe's IUPAC codes: a code meets the letters it stands
// for, and N meets none, on every build, as the letter-by-letter rule says.
TEST(PatternKernelDifferentialTest, ProbeCodesMeetTheLettersTheyStandFor) {
  constexpr std::uint64_t kFirstSeed = 7'100'000;
  constexpr int kTrials = 1000;
  testing::TrialCoverage coverage;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    const std::string buffer = maker.sequence(maker.buffer_length());
    const std::string codes = maker.probe_from(buffer);
    // The store gets the translated sets while the rule reads the codes themselves, so an error in
    // either reading shows as a disagreement.
    const std::string sets = testing::nucleotide_sets(codes);
    auto store = make_store(buffer, sets);
    const SequenceView sequence = maker.vary_real_len(store->sequence());
    const auto length = static_cast<std::int32_t>(codes.size());
    // Borrows the bytes of codes, which must stay unchanged while the view is in use.
    const QueryView as_codes{reinterpret_cast<const std::uint8_t*>(codes.data()), length};
    const std::int32_t min_length = maker.min_length();
    const std::int32_t budget = maker.budget();
    // The draw can equal the probe's length, where no code is left to match.
    for (const std::int32_t search_index : {0, maker.below(length + 1)}) {
      for (int combination = 0; combination < 4; ++combination) {
        const testing::PatternCall call =
            testing::pattern_call(sequence, as_codes, combination, min_length, search_index, budget, true);
        coverage.add(call.expected);
        ASSERT_EQ(testing::pattern_disagreement(sequence, store->query(), call), "")
            << "seed " << seed << ", probe " << codes << ", min_length " << min_length << ", budget " << budget
            << ", search_index " << search_index << ", combination " << combination;
      }
    }
  }
  // Here at most 1,000 x 2 x 4 = 8,000 calls are made, hence the lower floors.
  EXPECT_GT(coverage.hits, 20'000u);
  EXPECT_GT(coverage.long_hits, 200u);
}

}  // namespace
}  // namespace rovalta
