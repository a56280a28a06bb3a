// The candidates of the index and of a pattern's pass over the buffer,
// against the letter-by-letter rule: whenever a seeded path takes a call,
// its hits must be the rule's, in the rule's order.
#include "search/seeded_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_reference.h"
#include "kernel_testing.h"
#include "test_support.h"
#include "index/suffix_sort.h"
#include "search/pattern_seeds.h"

namespace rovalta {
namespace {

using testing::make_store;

// Seeds of any length, however many candidates they propose: every call
// goes through the index.
constexpr SeedLimits kAlwaysSeeded{.min_seed_letters = 1, .exact_ratio = 0, .budget_ratio = 0};

// With the marks of every turn, as the runs that search turned copies ask for.
SuffixIndex index_of(const Store& store) {
  const std::atomic<bool> never{false};
  SuffixIndex index = SuffixIndex::build(store.sequence(), 2, never);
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
    maker.vary_real_len(*store);
    const SequenceView sequence = store->sequence();
    const SuffixIndex index = index_of(*store);
    for (int k = 0; k < 6; ++k) {
      const std::int32_t length = draws.min_length();
      const std::int32_t err_count = draws.budget();
      const std::int32_t sdvig = maker.below(n + 1);
      for (int combination = 0; combination < 8; ++combination) {
        const auto [options, expected] = testing::self_call(sequence, combination, length, sdvig, err_count);
        reference::Hits seeded, found;
        const bool took = seeded_self_hits(sequence, index, options, seeded, kAlwaysSeeded);
        find_self_hits(sequence, &index, options, found);
        ASSERT_TRUE(tally.agree(took, seeded, found, expected))
            << "seed " << seed << ", c " << store->c << ", real_len " << store->real_len << ", array_length "
            << length << ", err_count " << err_count << ", sdvig " << sdvig << ", inverted " << options.inverted
            << ", budget " << options.budget << ", complement " << options.complement;
      }
    }
  }
  EXPECT_GT(tally.calls, 30'000u);
  EXPECT_GT(tally.hits, 60'000u);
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
        for (std::int32_t sdvig = 0; sdvig < n; sdvig += step) {
          for (const bool elsewhere : {false, true}) {
            if (elsewhere && sdvig % 7 != 0) continue;
            const Store& on = elsewhere ? *other_store : *store;
            const auto [options, expected] = testing::self_call(on.sequence(), combination, length, sdvig, 0);
            reference::Hits seeded;
            const bool took =
                seeded_self_hits(on.sequence(), elsewhere ? other_index : index, options, seeded, kAlwaysSeeded);
            ASSERT_EQ(seeded.hits, took ? expected.hits : reference::Hits{}.hits)
                << "combination " << combination << ", step " << step << ", length " << length << ", sdvig "
                << sdvig << ", other data " << elsewhere;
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
    maker.vary_real_len(*store);
    const SequenceView sequence = store->sequence();
    const QueryView query = store->query();
    const SuffixIndex index = index_of(*store);
    for (int k = 0; k < 6; ++k) {
      const std::int32_t length = draws.min_length();
      const std::int32_t err_count = draws.budget();
      const std::int32_t sdvig = maker.below(static_cast<int>(pattern.size()) + 1);
      for (int combination = 0; combination < 4; ++combination) {
        const auto [options, expected] =
            testing::pattern_call(sequence, query, combination, length, sdvig, err_count);
        reference::Hits seeded, found;
        const bool took = seeded_pattern_hits(sequence, query, index, options, seeded, kAlwaysSeeded);
        find_pattern_hits(sequence, query, &index, options, found);
        ASSERT_TRUE(tally.agree(took, seeded, found, expected))
            << "seed " << seed << ", c " << store->c << ", real_len " << store->real_len << ", pattern length "
            << pattern.size() << ", array_length " << length << ", err_count " << err_count << ", sdvig " << sdvig
            << ", backward " << options.backward << ", budget " << options.budget;
      }
    }
  }
  EXPECT_GT(tally.calls, 9'000u);
  EXPECT_GT(tally.hits, 40'000u);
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
    maker.vary_real_len(*store);
    const SequenceView sequence = store->sequence();
    const QueryView query = store->query();
    const std::int32_t length = 5 + maker.below(maker.chance(0.7) ? 8 : 40);
    const std::int32_t err_count = maker.below(5) - 1;
    const std::int64_t last_offset = query.length - length;
    for (const bool backward : {false, true}) {
      const PatternComparison kernel{.array_length = length, .budget = err_count, .backward = backward};
      const auto candidates = PatternCandidates::find(sequence, query, kernel, last_offset, 3, never);
      if (!candidates) continue;
      ++runs;
      for (std::int32_t offset = 0; offset <= last_offset; ++offset) {
        PatternComparison options = kernel;
        options.sdvig = offset;
        reference::Hits expected, got;
        reference::pattern_kernel(sequence, query, length, offset, backward, true, err_count, expected);
        compare_pattern_candidates(sequence, query, options, candidates->starts_of(offset), got);
        ASSERT_EQ(got.hits, expected.hits) << "seed " << seed << ", c " << store->c << ", real_len "
                                           << store->real_len << ", pattern length " << query.length
                                           << ", array_length " << length << ", err_count " << err_count
                                           << ", offset " << offset << ", backward " << backward;
        hits += expected.hits.size();
      }
    }
  }
  EXPECT_GT(runs, 300u);
  EXPECT_GT(hits, 6'000u);
}

// The suffix order by brute force: every suffix compared letter by letter,
// a suffix that ends first sorting first.
std::vector<std::int32_t> naive_suffix_array(const std::string& text) {
  std::vector<std::int32_t> sa(text.size());
  for (std::size_t i = 0; i < sa.size(); ++i) sa[i] = static_cast<std::int32_t>(i);
  std::sort(sa.begin(), sa.end(), [&](std::int32_t a, std::int32_t b) {
    return std::string_view(text).substr(static_cast<std::size_t>(a)) <
           std::string_view(text).substr(static_cast<std::size_t>(b));
  });
  return sa;
}

TEST(SuffixSortTest, DoublingGivesTheSuffixOrderAndItsInverse) {
  testing::SequenceMaker maker(5);
  std::string zeros_at_end = "ACGT";
  zeros_at_end += std::string(3, '\0') + "A" + std::string(2, '\0');
  std::string bytes;
  for (int k = 0; k < 600; ++k) bytes += static_cast<char>(maker.below(256));
  const std::vector<std::string> texts = {"",
                                          "A",
                                          "BA",
                                          zeros_at_end,
                                          bytes,
                                          maker.sequence(3'000),
                                          std::string(2'500, 'A'),
                                          // runs of one letter, ended by smaller and larger letters
                                          std::string(40, 'N') + "A" + std::string(40, 'N') + "T" +
                                              std::string(17, 'N') + "C" + std::string(600, 'N') + "ACGT" +
                                              std::string(40, 'N'),
                                          // small groups of copies told apart within a few
                                          // letters (one with a zero byte), and two copies too
                                          // long to read through
                                          [] {
                                            const std::string word = testing::random_letters(40, 14) + '\0';
                                            const std::string long_copy = testing::random_letters(1'500, 15);
                                            std::string copies;
                                            for (int k = 0; k < 6; ++k) copies += word + testing::random_letters(30, 20 + k);
                                            return copies + long_copy + "A" + long_copy + word;
                                          }(),
                                          [] {
                                            std::string periodic;
                                            while (periodic.size() < 3'000) periodic += "ACGTTGCA";
                                            return periodic + "ACGTTGCC" + periodic;
                                          }()};
  const std::atomic<bool> never{false};
  for (const std::string& text : texts) {
    const auto n = static_cast<std::int32_t>(text.size());
    SCOPED_TRACE("text of " + std::to_string(n) + " letters");
    std::vector<std::uint8_t> padded(text.begin(), text.end());
    padded.resize(text.size() + 8, 0);
    for (int workers : {1, 3}) {
      std::vector<std::int32_t> sa(text.size() + 1), rank(text.size() + 1);
      ASSERT_EQ(sort_by_doubling(padded.data(), n, sa.data(), rank.data(), workers, never), DoublingOutcome::sorted);
      sa.resize(text.size());
      ASSERT_EQ(sa, naive_suffix_array(text)) << workers << " workers";
      for (std::int32_t i = 0; i < n; ++i) ASSERT_EQ(rank[static_cast<std::size_t>(sa[static_cast<std::size_t>(i)])], i);
    }
  }
  // Groups large enough to be sorted by every worker together, checked by
  // their neighbours: an inverse that holds makes the array a permutation,
  // and every neighbour in order makes it the suffix order. A run of one
  // letter ties with itself round after round, unless ranked at once;
  // 70,000 copies of one word, each followed by other letters, tie once and
  // then part.
  const std::string between = testing::random_letters(70'000 * 16, 5);
  std::string copies;
  for (std::size_t k = 0; k < 70'000; ++k) copies += "ACGTTGCATGCAAGTC" + between.substr(16 * k, 16);
  // Gaps of N ended by a smaller letter, a larger one, two by the same 40
  // letters (tails that tie), and by the text's end.
  const std::string tail = testing::random_letters(40, 9);
  const std::string gaps = std::string(25'000, 'N') + "A" + testing::random_letters(2'000, 10) +
                           std::string(20'000, 'N') + "T" + testing::random_letters(2'000, 11) +
                           std::string(15'000, 'N') + tail + "A" + testing::random_letters(2'000, 12) +
                           std::string(15'000, 'N') + tail + "C" + testing::random_letters(2'000, 13) +
                           std::string(10'000, 'N');
  for (const std::string& large : {std::string(70'000, 'A') + maker.sequence(150'000), copies, gaps}) {
    const auto n = static_cast<std::int32_t>(large.size());
    std::vector<std::uint8_t> padded(large.begin(), large.end());
    padded.resize(large.size() + 8, 0);
    std::vector<std::int32_t> sa(large.size()), rank(large.size());
    ASSERT_EQ(sort_by_doubling(padded.data(), n, sa.data(), rank.data(), 4, never), DoublingOutcome::sorted);
    for (std::int32_t i = 0; i < n; ++i) ASSERT_EQ(rank[static_cast<std::size_t>(sa[static_cast<std::size_t>(i)])], i);
    const std::string_view view(large);
    for (std::size_t i = 1; i < sa.size(); ++i)
      ASSERT_LT(view.substr(static_cast<std::size_t>(sa[i - 1])), view.substr(static_cast<std::size_t>(sa[i]))) << i;
  }
}

// Every position that begins with `text`, by brute force.
std::set<std::int32_t> occurrences(const std::string& data, const std::string& text) {
  std::set<std::int32_t> at;
  for (std::size_t p = data.find(text); p != std::string::npos; p = data.find(text, p + 1))
    at.insert(static_cast<std::int32_t>(p));
  return at;
}

std::set<std::int32_t> positions(const SuffixIndex& index, SuffixIndex::Interval interval) {
  std::set<std::int32_t> at;
  for (std::int32_t e = interval.lo; e < interval.hi; ++e) at.insert(index.suffix(e));
  return at;
}

// Suffix intervals on buffers whose suffixes share prefixes short and long
// (past the longest common prefix the index keeps) and end in the middle of
// the searched strings. Among them: one of more than 15 distinct bytes,
// whose table comes from the text, shared out among the workers; one
// shorter than a word; and one so repetitive that the sort falls back to
// libdivsufsort, checked at every step-th position only.
TEST(SuffixIndexTest, IntervalsHoldExactlyThePositionsThatBeginWithTheString) {
  testing::SequenceMaker maker(99);
  std::string block = maker.sequence(300);
  std::string changed = block;
  changed[280] = changed[280] == 'A' ? 'C' : 'A';
  const std::string short_repeats = "ACACACACACACACACACAGTACGTNNNNacgtACACACACACACACACAC";
  const std::string long_repeats = block + "TT" + block + changed + block.substr(0, 270);
  std::string half(100'000, 'A');
  for (char& letter : half) letter = "ACGT"[maker.below(4)];
  struct Case {
    std::string data;
    std::int32_t step = 1;
    std::int32_t shortest = 1;  // shorter strings would be most of a long buffer
  };
  const Case cases[] = {{.data = short_repeats},
                        {.data = long_repeats},
                        {.data = half.substr(0, 300) + "NNNNacgt0123456789" + half.substr(0, 300) + "acgtN" +
                                 half.substr(0, 290)},
                        {.data = "TACGTACGTACG"},
                        {.data = half + half, .step = 10'007, .shortest = PrefixTable::kLetters}};
  const std::atomic<bool> never{false};
  for (const auto& [data, step, shortest] : cases) {
    const auto n = static_cast<std::int32_t>(data.size());
    SCOPED_TRACE("buffer of " + std::to_string(n) + " letters");
    std::vector<std::uint8_t> padded(data.begin(), data.end());
    padded.resize(data.size() + 8, 0);
    const SuffixIndex index = SuffixIndex::build({.data = padded.data(), .c = n, .real_len = n}, 2, never);
    for (std::int32_t length : {1, 2, 3, 5, 10, 11, 13, 22, 255, 256, 270, 281, 300}) {
      if (length < shortest) continue;
      for (std::int32_t position = 0; position + length <= n; position += step * (length > 22 ? 7 : 1)) {
        const std::string text = data.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
        const auto* letters = reinterpret_cast<const std::uint8_t*>(text.data());
        const std::set<std::int32_t> expected = occurrences(data, text);
        ASSERT_EQ(positions(index, index.interval_at(position, length)), expected) << length << " at " << position;
        ASSERT_EQ(positions(index, index.interval_of(letters, length)), expected) << length << " at " << position;
        // Past the longest kept prefix the test can only rule out.
        const bool repeated = index.repeated_prefix(position) >= std::min(length, SuffixIndex::kMaxCommon);
        if (length <= SuffixIndex::kMaxCommon || expected.size() > 1) {
          ASSERT_EQ(repeated, expected.size() > 1);
        }
      }
    }
  }
  auto store = make_store(short_repeats);
  EXPECT_EQ(index_of(*store).interval_of(reinterpret_cast<const std::uint8_t*>("GGGGGGGGGGGG"), 12).size(), 0);
}

}  // namespace
}  // namespace rovalta
