// The suffix sort and the index's intervals against brute force on seeded
// random texts, runs of one letter and bytes of every value.
#include "index/suffix_index.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "index/suffix_sort.h"
#include "support/kernel_testing.h"
#include "support/memory_cut.h"
#include "support/test_support.h"

namespace rovalta {
namespace {

using testing::make_store;

// Memory enough for any sort here in one batch.
constexpr std::size_t kNoBound = std::size_t{1} << 40;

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
  const std::vector<std::string> texts = {
      "", "A", "BA", zeros_at_end, bytes, maker.sequence(3'000), std::string(2'500, 'A'),
      // runs of one letter, ended by smaller and larger letters
      std::string(40, 'N') + "A" + std::string(40, 'N') + "T" + std::string(17, 'N') + "C" + std::string(600, 'N') +
          "ACGT" + std::string(40, 'N'),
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
      ASSERT_EQ(sort_by_doubling(padded.data(), n, sa.data(), rank.data(), workers, kNoBound, never),
                DoublingOutcome::sorted);
      sa.resize(text.size());
      ASSERT_EQ(sa, naive_suffix_array(text)) << workers << " workers";
      for (std::int32_t i = 0; i < n; ++i)
        ASSERT_EQ(rank[static_cast<std::size_t>(sa[static_cast<std::size_t>(i)])], i);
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
  const std::string gaps =
      std::string(25'000, 'N') + "A" + testing::random_letters(2'000, 10) + std::string(20'000, 'N') + "T" +
      testing::random_letters(2'000, 11) + std::string(15'000, 'N') + tail + "A" + testing::random_letters(2'000, 12) +
      std::string(15'000, 'N') + tail + "C" + testing::random_letters(2'000, 13) + std::string(10'000, 'N');
  for (const std::string& large : {std::string(70'000, 'A') + maker.sequence(150'000), copies, gaps}) {
    const auto n = static_cast<std::int32_t>(large.size());
    std::vector<std::uint8_t> padded(large.begin(), large.end());
    padded.resize(large.size() + 8, 0);
    std::vector<std::int32_t> sa(large.size()), rank(large.size());
    ASSERT_EQ(sort_by_doubling(padded.data(), n, sa.data(), rank.data(), 4, kNoBound, never), DoublingOutcome::sorted);
    for (std::int32_t i = 0; i < n; ++i) ASSERT_EQ(rank[static_cast<std::size_t>(sa[static_cast<std::size_t>(i)])], i);
    const std::string_view view(large);
    for (std::size_t i = 1; i < sa.size(); ++i)
      ASSERT_LT(view.substr(static_cast<std::size_t>(sa[i - 1])), view.substr(static_cast<std::size_t>(sa[i]))) << i;
  }
}

// A memory bound that holds the packed letters and the largest bucket and
// tied group, but not all of them at once: the buckets, and the tied groups
// of each round, are sorted as many at a time as it holds, later batches
// reading the ranks that earlier ones refined, and give the suffix order
// still. Below the packed letters the sort hands the text on.
TEST(SuffixSortTest, BatchesWithinAMemoryBoundGiveTheSuffixOrder) {
  testing::SequenceMaker maker(8);
  // Copies of a block, each changed at a few letters and followed by a few
  // N: most suffixes tie past the first sort, in many small groups.
  const std::string block = testing::random_letters(1'500, 21);
  std::string copies;
  for (int k = 0; k < 25; ++k) {
    std::string copy = block;
    for (int change = 0; change < 3; ++change)
      copy[static_cast<std::size_t>(maker.below(1'500))] = "ACGT"[maker.below(4)];
    copies += copy + std::string(static_cast<std::size_t>(maker.below(40)), 'N');
  }
  struct Case {
    std::string text;
    std::vector<std::size_t> bounds_per_letter;
  };
  const Case cases[] = {
      // the buckets a few at a time; no tied group is left
      {.text = testing::random_letters(40'000, 22), .bounds_per_letter = {2}},
      // each round's groups in four batches, then in two
      {.text = copies, .bounds_per_letter = {8, 12}}};
  const std::atomic<bool> never{false};
  for (const auto& [text, bounds_per_letter] : cases) {
    const auto n = static_cast<std::int32_t>(text.size());
    std::vector<std::uint8_t> padded(text.begin(), text.end());
    padded.resize(text.size() + 8, 0);
    const std::vector<std::int32_t> expected = naive_suffix_array(text);
    std::vector<std::int32_t> sa(text.size()), rank(text.size());
    for (const std::size_t per_letter : bounds_per_letter) {
      SCOPED_TRACE("text of " + std::to_string(n) + " letters, " + std::to_string(per_letter) + " bytes a letter");
      ASSERT_EQ(sort_by_doubling(padded.data(), n, sa.data(), rank.data(), 3, per_letter * text.size(), never),
                DoublingOutcome::sorted);
      ASSERT_EQ(sa, expected);
      for (std::int32_t i = 0; i < n; ++i)
        ASSERT_EQ(rank[static_cast<std::size_t>(sa[static_cast<std::size_t>(i)])], i);
    }
    EXPECT_EQ(sort_by_doubling(padded.data(), n, sa.data(), rank.data(), 3, text.size() / 4, never),
              DoublingOutcome::too_large);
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
  const Case cases[] = {
      {.data = short_repeats},
      {.data = long_repeats},
      {.data = half.substr(0, 300) + "NNNNacgt0123456789" + half.substr(0, 300) + "acgtN" + half.substr(0, 290)},
      {.data = "TACGTACGTACG"},
      // Intervals wider than a walk over the neighbours.
      {.data = std::string(700, 'A') + "C" + std::string(600, 'A'), .step = 37},
      {.data = half + half, .step = 10'007, .shortest = PrefixTable::kLetters}};
  const std::atomic<bool> never{false};
  for (const auto& [data, step, shortest] : cases) {
    const auto n = static_cast<std::int32_t>(data.size());
    SCOPED_TRACE("buffer of " + std::to_string(n) + " letters");
    std::vector<std::uint8_t> padded(data.begin(), data.end());
    padded.resize(data.size() + 8, 0);
    const SuffixIndex index = *SuffixIndex::build({.data = padded.data(), .c = n, .real_len = n}, 2, never);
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
  EXPECT_EQ((*SuffixIndex::build(store->sequence(), 2, never))
                .interval_of(reinterpret_cast<const std::uint8_t*>("GGGGGGGGGGGG"), 12)
                .size(),
            0);
}

// The pairs that share a prefix, counted one pair at a time, in all and by
// the stretch of the data that the first of each begins in, on any number
// of workers.
TEST(SuffixIndexTest, PairsSharingAPrefixAreCountedWithoutN) {
  testing::SequenceMaker maker(17);
  std::string data = maker.sequence(1500);
  // Repeats to count, and runs of N and of A that a naive count would take for repeats.
  data += std::string(300, 'N') + data.substr(100, 400) + std::string(200, 'A') + "ANNA" + data.substr(0, 50);
  const auto n = static_cast<std::int32_t>(data.size());
  std::vector<std::uint8_t> padded(data.begin(), data.end());
  padded.resize(data.size() + 8, 0);
  const std::atomic<bool> never{false};
  const SuffixIndex index = *SuffixIndex::build({.data = padded.data(), .c = n, .real_len = n}, 2, never);
  constexpr std::int32_t kStretch = 64;
  for (const std::int32_t length : {1, 8, 20, 100, 255}) {
    std::int64_t expected = 0;
    std::vector<SuffixIndex::Partners> by_stretch(n / kStretch + 1);
    for (std::int32_t i = 0; i + length <= n; ++i) {
      const std::string_view a(data.data() + i, static_cast<std::size_t>(length));
      if (a.find('N') != std::string_view::npos) continue;
      for (std::int32_t j = i + 1; j + length <= n; ++j) {
        const bool pair = a == std::string_view(data.data() + j, a.size());
        expected += pair;
        by_stretch[static_cast<std::size_t>(i / kStretch)].later += pair;
        by_stretch[static_cast<std::size_t>(j / kStretch)].earlier += pair;
      }
    }
    EXPECT_EQ(index.pairs_sharing(length), expected) << length;
    for (const int workers : {1, 3, 8})
      EXPECT_TRUE(index.partners_by_block(length, kStretch, workers) == by_stretch) << length << " " << workers;
  }
}

// Memory that runs out at any step of the sort ends the build with
// out_of_memory: no worker is left waiting for the room of a bucket whose
// sort failed.
TEST(SuffixIndexTest, MemoryRunningOutEndsTheBuild) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
  // Copies of one stretch: buckets far larger than a worker's buffers,
  // each sorted in pages of its own.
  const std::string unit = testing::random_letters(500, 3);
  std::string text;
  while (text.size() < 20'000'000) text += unit;
  text.resize(text.size() + 8, '\0');
  const auto n = static_cast<std::int32_t>(text.size() - 8);
  const SequenceView sequence{.data = reinterpret_cast<const std::uint8_t*>(text.data()), .c = n, .real_len = n};
  const std::atomic<bool> never{false};
  for (const std::size_t headroom_mib : {96, 160, 224, 288, 352}) {
    Status::Code ended = Status::Code::ok;
    const int status = testing::exit_status_with_memory_cut(
        std::size_t{headroom_mib} << 20,
        [&] {
          alarm(60);  // a build that hangs is ended, and fails the test
          ended = SuffixIndex::build(sequence, 4, never).status().code();
        },
        [&] { return ended == Status::Code::ok || ended == Status::Code::out_of_memory; });
    EXPECT_EQ(status, 0) << "headroom " << headroom_mib << " MiB";
  }
}

// The process that sorts a large text for the index dies with the process
// it sorts for, as when a user kills a run, instead of sorting on alone.
TEST(SuffixIndexTest, TheSortProcessDiesWithItsParent) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizers make the large sort too slow";
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // orphans come to this process
  const pid_t builder = fork();
  ASSERT_GE(builder, 0);
  if (builder == 0) {
    // Copies of one stretch, so many that the sort on the workers leaves
    // them to the other sorter, which has a process of its own.
    const std::string unit = testing::random_letters(500, 4);
    std::string letters;
    while (letters.size() < (std::size_t{1} << 27)) letters += unit;
    const auto n = static_cast<std::int32_t>(letters.size());
    letters.resize(letters.size() + 8, '\0');
    const std::atomic<bool> never{false};
    // Killed by the test while it sorts: what it would return is never seen.
    (void)SuffixIndex::build({.data = reinterpret_cast<const std::uint8_t*>(letters.data()), .c = n, .real_len = n}, 2,
                       never);
    _exit(0);
  }
  // The sorter is the builder's only child.
  pid_t sorter = 0;
  for (int tries = 0; tries < 6'000 && sorter == 0; ++tries) {
    std::error_code missing;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(builder) + "/task", missing)) {
      std::ifstream(task.path() / "children") >> sorter;
      if (sorter) break;
    }
    if (!sorter) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(sorter, 0) << "the build started no sorting process";
  kill(builder, SIGKILL);
  ASSERT_EQ(waitpid(builder, nullptr, 0), builder);
  bool ended = false;
  for (int tries = 0; tries < 500 && !ended; ++tries) {
    ended = waitpid(sorter, nullptr, WNOHANG) == sorter;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "the sorting process outlived its parent by 5 s";
  if (!ended) {
    kill(sorter, SIGKILL);
    waitpid(sorter, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace rovalta
