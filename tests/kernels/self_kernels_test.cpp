/*
 * Checks searches of a sequence against itself for direct and inverted repeats, exact or with a
 * mismatch budget. The table cases load a buffer into a fresh store, run one kernel over a list of
 * search indices in order, then compare the text left in each index's slot with a hand-worked list
 * of records. The indices of a case share one store, so an earlier index can suppress the hits of
 * a later one. The differential test draws random buffers instead, gets the expected hits of each
 * call from the support code and demands an empty disagreement text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kernel_reference.h"
#include "support/kernel_testing.h"
#include "kernels/kernels.h"
#include "kernels/letters.h"
#include "support/kernel_calls.h"
#include "records/registry.h"

namespace rovalta {
namespace {

using testing::make_store;
using testing::slot_text;

enum class SelfKernel { direct, err_direct, inverted, err_inverted };
constexpr SelfKernel kDirect = SelfKernel::direct;
constexpr SelfKernel kErrDirect = SelfKernel::err_direct;
constexpr SelfKernel kInverted = SelfKernel::inverted;
constexpr SelfKernel kErrInverted = SelfKernel::err_inverted;

// The kernel, with the run parameters it takes.
void call(SelfKernel kernel, Store& store, std::int32_t min_length, std::int32_t search_index, std::int32_t step,
          bool complement, std::int32_t budget, bool exclude_duplicates) {
  switch (kernel) {
    // The exact kernels take no budget, so a budget set on a case with kDirect or kInverted has no
    // effect.
    case SelfKernel::direct:
      return search_direct(store, min_length, search_index, step, complement, exclude_duplicates);
    case SelfKernel::err_direct:
      return search_direct_forgiving(store, min_length, search_index, step, complement, budget, exclude_duplicates);
    case SelfKernel::inverted:
      return search_inverted(store, min_length, search_index, step, complement, exclude_duplicates);
    case SelfKernel::err_inverted:
      return search_inverted_forgiving(store, min_length, search_index, step, complement, budget,
                                                 exclude_duplicates);
  }
}

TEST(InvertAtgcTest, ComplementsNucleotidesAndSendsEverythingElseToN) {
  EXPECT_EQ(invert_ATGC('A'), 'T');
  EXPECT_EQ(invert_ATGC('T'), 'A');
  EXPECT_EQ(invert_ATGC('C'), 'G');
  EXPECT_EQ(invert_ATGC('G'), 'C');
  // The int{} wrappers give the braced list one element type, which the loop needs to deduce it,
  // and make a failure print the byte as a number. Lowercase letters count as unknown here, just
  // like 0 and 255.
  for (int byte : {int{'N'}, int{'a'}, int{'t'}, int{'c'}, int{'g'}, int{'0'}, int{' '}, 0, 255})
    EXPECT_EQ(invert_ATGC(static_cast<std::uint8_t>(byte)), 'N') << byte;
}

struct SelfCase {
  const char* name;
  const char* buffer;
  SelfKernel kernel;
  // When set, a letter pairs with its complement instead of itself. In TTACGCCAAACGTTT the
  // inverted scan from index 2 reads A, C, G forwards against T, G, C at 12, 11, 10, which gives
  // 2/10/3/13.
  bool complement;
  // The shortest hit recorded, and also a bound on the starts tried. With c letters a direct scan
  // ends at start c - min_length - 1, so ACGACG with length 3 records nothing although the letters
  // from 3 match to the end. An inverted scan leaves out the walk that begins at position
  // min_length, so index 4 of TGCAACG gets no record.
  std::int32_t min_length;
  // Mismatches forgiven within one hit; zero or less forgives none. In ACGTAACTTAG, index 0
  // against start 5 differs at the third and sixth letters, so budget 1 gives length 5 and budget
  // 2 gives length 6. A forgiven mismatch counts towards the length even as the last letter.
  std::int32_t budget;
  std::int32_t step;
  // When set, a hit that merely continues one already recorded is dropped. In ACGACGACGT index 0
  // records 0/3/6/9; index 1 would give 1/4/5/9, the same two copies less one letter, so its slot
  // stays empty.
  bool exclude_duplicates;
  std::vector<std::int32_t> indices;  // searched in this order
  // A record reads search index, start, length, end, with end = start + length. For 0/3/6/9 the
  // letters 0 to 5 equal those at 3 to 8, and 9 is the first position after the second copy. An
  // empty string means that the slot must hold nothing. The list must be at least as long as
  // indices, because the test reads both with the same i.
  std::vector<const char*> records;   // then the slot of each index
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SelfCase; without it a failure would dump the raw bytes of the case.
void PrintTo(const SelfCase& test, std::ostream* out) { *out << test.name; }

class SelfKernelCaseTest : public ::testing::TestWithParam<SelfCase> {};

TEST_P(SelfKernelCaseTest, WritesTheseRecords) {
  const SelfCase& test = GetParam();
  auto store = make_store(test.buffer);
  for (std::int32_t search_index : test.indices)
    call(test.kernel, *store, test.min_length, search_index, test.step, test.complement, test.budget, test.exclude_duplicates);
  // Slots are read after the last search, so a later index that wrongly added to an earlier slot
  // is caught too.
  for (std::size_t i = 0; i < test.indices.size(); ++i) {
    EXPECT_EQ(read_tandem_slot(*store, test.indices[i] + 1), slot_text(test.records[i])) << "index " << test.indices[i];
  }
  // Index i writes to slot i + 1, so even a hit of index 0 must leave slot 0 empty.
  EXPECT_FALSE(tandem_slot_filled(*store, 0));
}

// Order within a slot is part of what is checked: direct scans list starts ascending, 0/3/6/9
// before 0/6/3/9, and inverted scans descending, 0/9/3/12 before 0/0/8/8. The two copies may
// overlap, as in AAAAAA, where start 1 gives 0/1/5/6. The lambda makes each case name part of a
// test name, so names must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelfKernelCaseTest,
    ::testing::Values(
        // Worked examples: minimum length 3, step 1, duplicates excluded unless stated.
        SelfCase{.name = "direct_tandem", .buffer = "ACGACGACGT", .kernel = kDirect, .complement = false,
                 .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true, .indices = {0},
                 .records = {"0/3/6/9 0/6/3/9"}},
        SelfCase{.name = "direct_chain_written_once", .buffer = "ACGACGACGT", .kernel = kDirect,
                 .complement = false, .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true,
                 .indices = {0, 1, 2, 3}, .records = {"0/3/6/9 0/6/3/9", "", "", ""}},
        SelfCase{.name = "direct_chain_duplicates_kept", .buffer = "ACGACGACGT", .kernel = kDirect,
                 .complement = false, .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = false,
                 .indices = {0, 1, 2, 3}, .records = {"0/3/6/9 0/6/3/9", "1/4/5/9", "2/5/4/9", "3/6/3/9"}},
        SelfCase{.name = "inverted_mirror", .buffer = "TTACGCCAAAGCATT", .kernel = kInverted, .complement = false,
                 .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true, .indices = {2},
                 .records = {"2/10/3/13"}},
        SelfCase{.name = "inverted_reverse_complement", .buffer = "TTACGCCAAACGTTT", .kernel = kInverted,
                 .complement = true, .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true,
                 .indices = {2}, .records = {"2/10/3/13"}},
        SelfCase{.name = "direct_complement", .buffer = "TTACGCCATGCAT", .kernel = kDirect, .complement = true,
                 .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true, .indices = {2},
                 .records = {"2/8/3/11"}},
        SelfCase{.name = "budget_one", .buffer = "ACGTAACTTAG", .kernel = kErrDirect, .complement = false,
                 .min_length = 4, .budget = 1, .step = 1, .exclude_duplicates = true, .indices = {0},
                 .records = {"0/5/5/10"}},
        SelfCase{.name = "budget_two_forgives_at_the_stop", .buffer = "ACGTAACTTAG", .kernel = kErrDirect,
                 .complement = false, .min_length = 4, .budget = 2, .step = 1, .exclude_duplicates = true,
                 .indices = {0}, .records = {"0/4/4/8 0/5/6/11"}},
        SelfCase{.name = "n_never_matches_n", .buffer = "ACNTACNT", .kernel = kDirect, .complement = false,
                 .min_length = 2, .budget = 0, .step = 1, .exclude_duplicates = true, .indices = {0},
                 .records = {"0/4/2/6"}},
        // Edge cases.
        SelfCase{.name = "data_end_spends_no_budget", .buffer = "ACGTACGT", .kernel = kErrDirect,
                 .complement = false, .min_length = 3, .budget = 1, .step = 1, .exclude_duplicates = true,
                 .indices = {0}, .records = {"0/4/4/8"}},
        SelfCase{.name = "inverted_reaches_position_zero", .buffer = "TACGGGGCAT", .kernel = kInverted,
                 .complement = false, .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true,
                 .indices = {1}, .records = {"1/0/9/9"}},
        SelfCase{.name = "budget_zero_forgives_nothing", .buffer = "ACGTAACTTAG", .kernel = kErrDirect,
                 .complement = false, .min_length = 2, .budget = 0, .step = 1, .exclude_duplicates = true,
                 .indices = {0}, .records = {"0/5/2/7"}},
        SelfCase{.name = "negative_budget_forgives_nothing", .buffer = "ACGTAACTTAG", .kernel = kErrDirect,
                 .complement = false, .min_length = 4, .budget = -1, .step = 1, .exclude_duplicates = true,
                 .indices = {0}, .records = {""}},
        SelfCase{.name = "direct_never_tries_c_minus_length", .buffer = "ACGACG", .kernel = kDirect,
                 .complement = false, .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true,
                 .indices = {0}, .records = {""}},
        SelfCase{.name = "inverted_never_starts_at_length", .buffer = "TGCAACG", .kernel = kInverted,
                 .complement = false, .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true,
                 .indices = {4}, .records = {""}},
        SelfCase{.name = "run_of_one_letter", .buffer = "AAAAAA", .kernel = kDirect, .complement = false,
                 .min_length = 2, .budget = 0, .step = 1, .exclude_duplicates = true, .indices = {0},
                 .records = {"0/1/5/6 0/2/4/6 0/3/3/6"}},
        SelfCase{.name = "complement_misses_plain_tandem", .buffer = "ACGACGACGT", .kernel = kDirect,
                 .complement = true, .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true,
                 .indices = {0}, .records = {""}},
        SelfCase{.name = "plain_inverted_misses_reverse_complement", .buffer = "TTACGCCAAACGTTT", .kernel = kInverted,
                 .complement = false, .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true,
                 .indices = {2}, .records = {""}},
        SelfCase{.name = "inverted_hits_by_descending_start", .buffer = "ACGTTGCAAGCA", .kernel = kInverted,
                 .complement = false, .min_length = 3, .budget = 0, .step = 1, .exclude_duplicates = true,
                 .indices = {0}, .records = {"0/9/3/12 0/0/8/8"}},
        SelfCase{.name = "first_copy_past_the_data", .buffer = "ACGACGACGT", .kernel = kErrInverted,
                 .complement = false, .min_length = 3, .budget = 2, .step = 1, .exclude_duplicates = true,
                 .indices = {8}, .records = {""}},
        // With step 2 the claim window is 4: index 4 shifts instead of claiming.
        SelfCase{.name = "step_reaches_the_registry", .buffer = "ACGACGACGACGT", .kernel = kDirect,
                 .complement = false, .min_length = 3, .budget = 0, .step = 2, .exclude_duplicates = true,
                 .indices = {0, 2, 4}, .records = {"0/3/9/12 0/6/6/12 0/9/3/12", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every build of the scan, and of the candidate entry given every start of
// the range, on random buffers with planted copies, gives the same hits in
// the same order as the letter-by-letter rule.
TEST(SelfKernelDifferentialTest, EveryBuildAgreesWithTheLetterByLetterRule) {
  constexpr std::uint64_t kFirstSeed = 20'240'601;
  constexpr int kTrials = 1500;
  constexpr int kIndicesPerBuffer = 5;
  testing::TrialCoverage coverage;
  for (int trial = 0; trial < kTrials; ++trial) {
    // Each trial has its own seed, so a failing one can be replayed without running those before
    // it.
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    const int n = maker.buffer_length();
    auto store = make_store(maker.sequence(n));
    const SequenceView sequence = maker.vary_real_len(store->sequence());
    const std::int32_t length = maker.min_length();
    const std::int32_t budget = maker.budget();
    for (int k = 0; k < kIndicesPerBuffer; ++k) {
      // Index 0 is tried on every buffer; the limit of n + 2 lets the others fall past the last
      // letter, where there is no first copy to match.
      const std::int32_t search_index = k == 0 ? 0 : maker.below(n + 2);
      for (int combination = 0; combination < 8; ++combination) {
        const testing::SelfCall call = testing::self_call(sequence, combination, length, search_index, budget);
        const SelfComparison& options = call.options;
        coverage.add(call.expected);
        const std::string disagreement = testing::self_disagreement(sequence, call);
        // Stops at the first disagreement and prints what is needed to rebuild the call. The
        // budget appears twice because the options carry their own value beside the one drawn for
        // the buffer.
        ASSERT_EQ(disagreement, "") << "seed " << seed << ", c " << sequence.c << ", real_len " << sequence.real_len
                                    << ", min_length " << length << ", budget " << budget << ", search_index "
                                    << search_index << ", inverted " << options.inverted << ", budget " << options.budget
                                    << ", complement " << options.complement;
      }
    }
  }
  // The buffers must give the kernels something to find.
  EXPECT_GT(coverage.hits, 100'000u);
  // Without these floors, a change that left the random buffers with hardly any repeats would let
  // the comparison pass on empty hit lists.
  EXPECT_GT(coverage.long_hits, 1'000u);
}

}  // namespace
}  // namespace rovalta
