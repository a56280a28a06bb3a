// The candidates of the index and of a pattern's pass over the buffer,
// against the letter-by-letter rule: whenever a seeded path takes a call,
// its hits must be the rule's, in the rule's order.
#include "seeded/seeded_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/kernel_reference.h"
#include "support/kernel_testing.h"
#include "support/test_support.h"
#include "seeded/pattern_seeds.h"

namespace rovalta {
namespace {

using testing::make_store;

// Seeds of any length, however many candidates they propose: every call
// goes through the index.
constexpr SeedLimits kAlwaysSeeded{.min_seed_letters = 1, .exact_ratio = 0, .budget_ratio = 0};

// With the marks of every turn, as the runs that search turned copies ask for.
SuffixIndex index_of(const Store& store) {
  const std::atomic<bool> never{false};
  SuffixIndex index = *SuffixIndex::build(store.sequence(), 2, never);
  using Turn = SuffixIndex::Turn;
  for (const Turn turn : {Turn::complement, Turn::reverse, Turn::reverse_complement}) index.mark_turned_words(turn, 2);
  return index;
}

// Calls that a seeded path took, and their hits.
struct SeededTally {
  std::size_t calls = 0, hits = 0;

  // The chosen path's hits, and the seeded path's whenever it took the
  // call, are the rule's; a call it did not take reports nothing.
  ::testing::AssertionResult agree(bool took, const reference::Hits& seeded, const reference::Hits& found,
                                   const reference::Hits& expected) {
    if (found.hits != expected.hits) return ::testing::AssertionFailure() << "the run's path differs";
    if (took ? seeded.hits != expected.hits : !seeded.hits.empty())
      return ::testing::AssertionFailure() << "the seeded path differs";
    calls += took;
    hits += took ? expected.hits.size() : 0;
    return ::testing::AssertionSuccess();
  }
};

// Minimum lengths from 1 to well past the shortest seed, and budgets -1 to
// 3: seeds of every length, the whole window and single letters included.
struct SeedDraws {
  explicit SeedDraws(testing::SequenceMaker& maker) : maker(maker) {}
  std::int32_t min_length() { return 1 + maker.below(maker.chance(0.5) ? 70 : 24); }
  std::int32_t budget() { return maker.below(5) - 1; }
  testing::SequenceMaker& maker;
};

TEST(SeededSearchTest, SelfCandidatesGiveTheHitsOfTheRule) {
  constexpr std::uint64_t kFirstSeed = 31'000;
  constexpr int kTrials = 1200;
  SeededTally tally;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    SeedDraws draws(maker);
    const int n = maker.buffer_length();
    auto store = make_store(maker.sequence(n));
    const SequenceView sequence = maker.vary_real_len(store->sequence());
    const SuffixIndex index = index_of(*store);
    for (int k = 0; k < 6; ++k) {
      const std::int32_t length = draws.min_length();
      const std::int32_t err_count = draws.budget();
      const std::int32_t search_index = maker.below(n + 1);
      for (int combination = 0; combination < 8; ++combination) {
        const auto [options, expected] = testing::self_call(sequence, combination, length, search_index, err_count);
        reference::Hits seeded, found;
        const bool took = seeded_self_hits(sequence, index, options, seeded, kAlwaysSeeded);
        find_self_hits(sequence, &index, options, found);
        ASSERT_TRUE(tally.agree(took, seeded, found, expected))
            << "seed " << seed << ", c " << sequence.c << ", real_len " << sequence.real_len << ", min_length "
            << length << ", err_count " << err_count << ", search_index " << search_index << ", inverted " << options.inverted
            << ", budget " << options.budget << ", complement " << options.complement;
      }
    }
  }
  EXPECT_GT(tally.calls, 30'000u);
  EXPECT_GT(tally.hits, 60'000u);
}

// Every cut of the window that covers the budget, the plan a run would
// choose or not: exact pieces, and pieces near their targets by one or two
// mismatches, evenly or not, whose strings are made of the bytes the data
// holds. Now and then the data holds every byte, so that none is lacking.
TEST(SeededSearchTest, EveryCutOfTheWindowGivesTheHitsOfTheRule) {
  struct Cut {
    std::int32_t budget;
    SeedPlan plan;  // the shares of its pieces
  };
  constexpr Cut kCuts[] = {
      {0, {1, 0}},  // 0
      {1, {2, 0}},  // 0 0
      {1, {1, 1}},  // 1
      {1, {2, 1}},  // 1 0, more than the budget needs
      {2, {3, 0}},  // 0 0 0
      {2, {2, 1}},  // 1 0
      {2, {1, 2}},  // 2
      {3, {2, 2}},  // 1 1
      {3, {4, 0}},  // 0 0 0 0
      {4, {2, 3}},  // 2 1
      {4, {3, 2}},  // 1 1 0
      {5, {3, 3}},  // 1 1 1
  };
  constexpr std::uint64_t kFirstSeed = 94'000;
  constexpr int kTrials = 250;
  std::size_t calls = 0, hits = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    const int n = maker.buffer_length();
    std::string text = maker.sequence(n);
    const bool every_byte = maker.chance(0.15);
    if (every_byte) {
      for (int byte = 0; byte < 256; ++byte) text += static_cast<char>(byte);
    }
    const auto store = make_store(text);
    const SequenceView sequence = store->sequence();
    const SuffixIndex index = index_of(*store);
    for (const Cut& cut : kCuts) {
      const bool two_letters = cut.plan.share(0) > 1;  // 255 squared strings for each pair of letters
      if (every_byte && two_letters) continue;
      const std::int32_t length = 1 + maker.below(two_letters ? 16 : 40);
      const std::int32_t search_index = maker.below(static_cast<int>(text.size()) + 1);
      SeedLimits limits = kAlwaysSeeded;
      limits.plan = cut.plan;
      for (int combination = 0; combination < 8; ++combination) {
        const auto [options, expected] = testing::self_call(sequence, combination, length, search_index, cut.budget);
        if (options.budget != cut.budget) continue;  // the exact kernels have their cut above
        reference::Hits seeded;
        const bool took = seeded_self_hits(sequence, index, options, seeded, limits);
        ASSERT_EQ(seeded.hits, took ? expected.hits : reference::Hits{}.hits)
            << "seed " << seed << ", pieces " << cut.plan.pieces << ", mismatches " << cut.plan.mismatches
            << ", budget " << cut.budget << ", min_length " << length << ", search_index " << search_index
            << ", inverted " << options.inverted << ", complement " << options.complement;
        calls += took;
        hits += seeded.hits.size();
      }
    }
  }
  EXPECT_GT(calls, 5'000u);
  EXPECT_GT(hits, 10'000u);
}

// Along a copy, the runs of one search index settle the lengths of the
// next ones. Walked in order, with steps of 1 and 3, every exact call still
// gives the rule's hits: where the copies end, where a changed letter or an
// N breaks one, and right after a call through an index of other data.
TEST(SeededSearchTest, WalksAlongCopiesGiveTheHitsOfTheRule) {
  testing::SequenceMaker maker(9);
  std::string text = maker.sequence(300);
  const std::string copy = text.substr(20, 250);
  std::string broken = copy;
  broken[100] = broken[100] == 'A' ? 'C' : 'A';
  broken[180] = 'N';
  const std::string mirrored(copy.rbegin(), copy.rend());
  std::string complemented = copy, turned = mirrored;
  for (char& x : complemented) x = static_cast<char>(reference::complement(static_cast<std::uint8_t>(x)));
  for (char& x : turned) x = static_cast<char>(reference::complement(static_cast<std::uint8_t>(x)));
  text += broken + complemented + mirrored + turned;
  // The same letters but one in the middle of each copy, so that the
  // first text's runs would be too long here.
  std::string other = text;
  for (std::size_t at = 300 + 125; at < other.size(); at += 250) other[at] = other[at] == 'G' ? 'T' : 'G';
  const auto store = make_store(text), other_store = make_store(other);
  const SuffixIndex index = index_of(*store), other_index = index_of(*other_store);
  const auto n = static_cast<std::int32_t>(text.size());
  std::size_t hits = 0;
  for (const int combination : {0, 1, 4, 5}) {  // the exact kernels
    for (const std::int32_t step : {1, 3}) {
      for (const std::int32_t length : {12, 30}) {
        for (std::int32_t search_index = 0; search_index < n; search_index += step) {
          for (const bool elsewhere : {false, true}) {
            if (elsewhere && search_index % 7 != 0) continue;
            const Store& on = elsewhere ? *other_store : *store;
            const auto [options, expected] = testing::self_call(on.sequence(), combination, length, search_index, 0);
            reference::Hits seeded;
            const bool took =
                seeded_self_hits(on.sequence(), elsewhere ? other_index : index, options, seeded, kAlwaysSeeded);
            ASSERT_EQ(seeded.hits, took ? expected.hits : reference::Hits{}.hits)
                << "combination " << combination << ", step " << step << ", length " << length << ", search_index "
                << search_index << ", other data " << elsewhere;
            hits += seeded.hits.size();
          }
        }
      }
    }
  }
  EXPECT_GT(hits, 4'000u);
}

TEST(SeededSearchTest, PatternCandidatesGiveTheHitsOfTheRule) {
  constexpr std::uint64_t kFirstSeed = 52'000;
  constexpr int kTrials = 1200;
  SeededTally tally;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    SeedDraws draws(maker);
    const int n = maker.buffer_length();
    const std::string buffer = maker.sequence(n);
    const std::string pattern = maker.pattern_from(buffer);
    auto store = make_store(buffer, pattern);
    const SequenceView sequence = maker.vary_real_len(store->sequence());
    const QueryView query = store->query();
    const SuffixIndex index = index_of(*store);
    for (int k = 0; k < 6; ++k) {
      const std::int32_t length = draws.min_length();
      const std::int32_t err_count = draws.budget();
      const std::int32_t search_index = maker.below(static_cast<int>(pattern.size()) + 1);
      for (int combination = 0; combination < 4; ++combination) {
        const auto [options, expected] =
            testing::pattern_call(sequence, query, combination, length, search_index, err_count);
        reference::Hits seeded, found;
        const bool took = seeded_pattern_hits(sequence, query, index, options, seeded, kAlwaysSeeded);
        find_pattern_hits(sequence, query, &index, options, found);
        ASSERT_TRUE(tally.agree(took, seeded, found, expected))
            << "seed " << seed << ", c " << sequence.c << ", real_len " << sequence.real_len << ", pattern length "
            << pattern.size() << ", min_length " << length << ", err_count " << err_count << ", search_index " << search_index
            << ", backward " << options.backward << ", budget " << options.budget;
      }
    }
  }
  EXPECT_GT(tally.calls, 9'000u);
  EXPECT_GT(tally.hits, 40'000u);
}

// A probe's codes take the index's path too: an N as a letter that no
// string holds, the others as each letter they stand for in turn. Both
// paths give the rule's hits.
TEST(SeededSearchTest, ProbeCodesGiveTheHitsOfTheRule) {
  constexpr std::uint64_t kFirstSeed = 58'000;
  constexpr int kTrials = 800;
  SeededTally tally, of_several;  // of_several: probes with a code of several letters
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    SeedDraws draws(maker);
    const std::string buffer = maker.sequence(maker.buffer_length());
    std::string codes = maker.probe_from(buffer);
    // Half the probes hold N and no other code beside the nucleotides.
    if (maker.chance(0.5))
      for (char& x : codes) x = reference::iupac_letters(static_cast<std::uint8_t>(x)).size() == 1 ? x : 'N';
    const bool several = std::any_of(codes.begin(), codes.end(), [](char x) {
      return reference::iupac_letters(static_cast<std::uint8_t>(x)).size() > 1;
    });
    auto store = make_store(buffer, testing::nucleotide_sets(codes));
    const SequenceView sequence = maker.vary_real_len(store->sequence());
    const QueryView as_codes{reinterpret_cast<const std::uint8_t*>(codes.data()), static_cast<std::int32_t>(codes.size())};
    const SuffixIndex index = index_of(*store);
    for (int k = 0; k < 6; ++k) {
      const std::int32_t length = draws.min_length();
      const std::int32_t err_count = draws.budget();
      const std::int32_t search_index = maker.below(static_cast<int>(codes.size()) + 1);
      for (int combination = 0; combination < 4; ++combination) {
        const auto [options, expected] =
            testing::pattern_call(sequence, as_codes, combination, length, search_index, err_count, true);
        reference::Hits seeded, found;
        const bool took = seeded_pattern_hits(sequence, store->query(), index, options, seeded, kAlwaysSeeded);
        find_pattern_hits(sequence, store->query(), &index, options, found);
        ASSERT_TRUE((several ? of_several : tally).agree(took, seeded, found, expected))
            << "seed " << seed << ", probe " << codes << ", min_length " << length << ", err_count " << err_count
            << ", search_index " << search_index << ", combination " << combination;
      }
    }
  }
  EXPECT_GT(tally.calls, 2'000u);
  EXPECT_GT(tally.hits, 5'000u);
  EXPECT_GT(of_several.calls, 1'500u);
  EXPECT_GT(of_several.hits, 20'000u);
}

// A run's pattern holds only nucleotides: those of a pattern cut from the buffer.
std::string nucleotides_of(const std::string& text) {
  std::string letters;
  for (char x : text)
    if (x == 'A' || x == 'C' || x == 'G' || x == 'T') letters += x;
  return letters;
}

// One pass over the buffer proposes, for every offset of a run, the
// candidates that give the rule's hits.
TEST(PatternCandidatesTest, EveryOffsetGetsTheHitsOfTheRule) {
  constexpr std::uint64_t kFirstSeed = 73'000;
  constexpr int kTrials = 400;
  const std::atomic<bool> never{false};
  std::size_t runs = 0, hits = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const std::uint64_t seed = kFirstSeed + trial;
    testing::SequenceMaker maker(seed);
    const int n = maker.buffer_length();
    const std::string buffer = maker.sequence(n);
    const std::string pattern = nucleotides_of(maker.pattern_from(buffer) + maker.pattern_from(buffer));
    auto store = make_store(buffer, pattern);
    const SequenceView sequence = maker.vary_real_len(store->sequence());
    const QueryView query = store->query();
    const std::int32_t length = 5 + maker.below(maker.chance(0.7) ? 8 : 40);
    const std::int32_t err_count = maker.below(5) - 1;
    const std::int64_t last_offset = query.length - length;
    for (const bool backward : {false, true}) {
      const PatternComparison kernel{.min_length = length, .budget = mismatches_forgiven(err_count), .backward = backward};
      const auto candidates = PatternCandidates::find(sequence, query, kernel, last_offset, 3, never);
      if (!candidates) continue;
      ++runs;
      for (std::int32_t offset = 0; offset <= last_offset; ++offset) {
        PatternComparison options = kernel;
        options.search_index = offset;
        reference::Hits expected, got;
        reference::pattern_kernel(sequence, query, length, offset, backward, true, err_count, expected);
        compare_pattern_candidates(sequence, query, options, candidates->starts_of(offset), got);
        ASSERT_EQ(got.hits, expected.hits) << "seed " << seed << ", c " << sequence.c << ", real_len "
                                           << sequence.real_len << ", pattern length " << query.length
                                           << ", min_length " << length << ", err_count " << err_count
                                           << ", offset " << offset << ", backward " << backward;
        hits += expected.hits.size();
      }
    }
  }
  EXPECT_GT(runs, 300u);
  EXPECT_GT(hits, 6'000u);
}

}  // namespace
}  // namespace rovalta
