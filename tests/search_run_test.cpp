/*
 * Runs searches over small in-memory stores and checks the marks, the filled slots, the record
 * text and the calls made to the front end. A typical test loads letters, fills in a set of
 * fields, starts a run and then calls complete(), which waits for the run's posted completion and
 * executes it; the store is read after that. The start call returns an owning pointer, and
 * destroying it early stops the run, which the stop tests use. Further tests drive the chunk loop
 * and the parallel helper directly, without a store. Tests for scarce memory do their work in a
 * forked child, so the address space limit and whatever the work changed stay out of the test
 * process.
 */
#include "search/search_run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "search/chunk_loop.h"
#include "search/posted_tasks.h"
#include "search/progress.h"
#include "search/registry.h"
#include "store/in_parallel.h"
#include "store/loader.h"
#include "test_support.h"

namespace rovalta {
namespace {

// Records what the run asks of the window, and runs posted tasks when told.
class FakeFront : public SearchFrontEnd {
 public:
  // The prefix tells a message from the other events, so one list can show both the texts and
  // their order among the state changes.
  void show_message(const std::string& text) override { events.push_back("message: " + text); }
  void enter_running_state() override { events.push_back("enter"); }
  void set_count_field(std::int32_t value) override { events.push_back("count: " + std::to_string(value)); }
  void reset_progress(std::int32_t maximum) override { events.push_back("reset: " + std::to_string(maximum)); }
  void update_progress() override { events.push_back("update"); }
  void leave_running_state() override { events.push_back("leave"); }
  // Leaves `events` alone: the task is queued here, and its own calls show up in the list once
  // complete() has run it.
  void post(std::function<void()> task) override { posted_.post(std::move(task)); }

  // Waits for the run's completion and runs it, as an event loop would.
  void complete() { posted_.run_one(); }

  // In order of arrival, which the tests compare as a whole or by position. No lock guards it, so
  // the calls that append to it must not overlap.
  std::vector<std::string> events;

 private:
  PostedTasks posted_;
};

// Appends at store.c, so a second call would extend the data and not replace it. There is no
// bounds check: the store must be allocated and have room for the letters. real_len has to follow
// c, since marked() and the expected ranges go by it.
void load(Store& store, const std::string& letters) {
  for (char x : letters) store.xrom[static_cast<std::size_t>(store.c++)] = static_cast<std::uint8_t>(x);
  store.real_len = store.c;
}

using testing::random_letters;

// Looks only below real_len, so a mark past the loaded letters would not show in the result.
std::set<std::int64_t> marked(const Store& store) {
  std::set<std::int64_t> positions;
  for (std::int64_t p = 0; p < store.real_len; ++p)
    if (store.progress.atomic_load(p)) positions.insert(p);
  return positions;
}

// A slot's number is one more than its search index: index 100 fills slot 101.
std::set<std::int64_t> filled_slots(const Store& store) {
  std::set<std::int64_t> slots;
  for (std::int64_t slot = 0; slot < static_cast<std::int64_t>(store.tandem_array.size()); ++slot)
    if (tandem_slot_filled(store, slot)) slots.insert(slot);
  return slots;
}

// `last` is included when the steps hit it: (0, 5, 1) gives six values. The step must be positive,
// or the loop would not end for first <= last.
std::set<std::int64_t> arithmetic(std::int64_t first, std::int64_t last, std::int64_t step) {
  std::set<std::int64_t> values;
  for (std::int64_t v = first; v <= last; v += step) values.insert(v);
  return values;
}

// The set is sorted, so the text follows slot order whatever order the slots were filled in. The
// newline after each slot makes a record that moved to a neighbouring slot change the text.
std::string all_records(const Store& store) {
  std::string text;
  for (std::int64_t slot : filled_slots(store)) text += read_tandem_slot(store, slot) + "\n";
  return text;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Tests that cut the address space skip themselves when this is set.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Runs `work` in a child process whose address space is cut to what it uses
// plus `headroom` bytes, then `check` with the cut lifted; 0 when check
// returned true, 1 when not or when anything threw, -1 when a signal ended
// the child.
int exit_status_with_memory_cut(std::size_t headroom, const std::function<void()>& work,
                                const std::function<bool()>& check) {
  // The child works on a copy of the test's memory, so what `work` changes is visible to `check`
  // there but not to the parent; only the exit status comes back. The child also starts with just
  // the calling thread, without any others the parent had.
  const pid_t child = fork();
  if (child == 0) {
    try {
      std::ifstream statm("/proc/self/statm");
      // The first number in statm is the size of the whole address space in pages, which is what
      // RLIMIT_AS limits.
      std::size_t pages = 0;
      statm >> pages;
      // Only the soft limit is cut; the hard one stays unlimited so that the cut can be lifted
      // later. With 10,000 pages and a headroom of 1 << 20, the limit is 40,960,000 + 1,048,576 =
      // 42,008,576 bytes.
      rlimit limit{pages * 4096 + headroom, RLIM_INFINITY};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(1);
      work();
      // Lifted before `check` runs, because reading the results back allocates strings and sets of
      // its own.
      limit.rlim_cur = RLIM_INFINITY;
      // _exit skips the exit handlers and buffered output inherited from the parent, which would
      // otherwise run or print a second time.
      _exit(setrlimit(RLIMIT_AS, &limit) == 0 && check() ? 0 : 1);
    } catch (...) {
      _exit(1);
    }
  }
  int status = 0;
  // A failed fork or waitpid gives -1 as well, so a caller expecting 0 fails in each of these
  // cases.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A random half followed by a copy of it: every search index of the first
// half has exactly one hit, so the filled slots show the indices searched.
class SearchRunTest : public ::testing::Test {
 protected:
  // 40,000 letters in room for 50,000. Search index i of the first half finds its copy at i +
  // 20,000.
  SearchRunTest() : store(50'000) {
    store.allocate_store();
    const std::string half = random_letters(20'000, 11);
    load(store, half + half);
  }

  // The assertion returns from this helper when the start is refused, before complete() would wait
  // for a completion that does not come. The run is destroyed on return, so complete() must come
  // first or the search would be stopped midway.
  void run_tandem(const TandemFields& fields, int workers = kMaxWorkers) {
    const std::unique_ptr<SearchRun> run = start_tandem_search(store, front, fields, workers);
    ASSERT_TRUE(run);
    front.complete();
  }

  Store store;
  FakeFront front;
};

// (1000 - 100) / 10 = 90, so i goes from 0 to 90, which is 91 iterations. The mark is i * step, 0
// to 900, without the start; the search index is start + i * step, 100 to 1000.
TEST_F(SearchRunTest, ExactModeStepsFromTheStartField) {
  TandemFields fields;
  fields.start = "100";
  fields.step = "10";
  fields.length = "20";
  fields.count = "1000";
  fields.exclude_duplicates = false;
  run_tandem(fields);
  EXPECT_EQ(marked(store), arithmetic(0, 900, 10));
  EXPECT_EQ(filled_slots(store), arithmetic(101, 1001, 10));  // search indices 100 to 1000
  EXPECT_EQ(front.events, (std::vector<std::string>{"enter", "reset: 1000", "update", "leave",
                                                    "message: Поиск повторов завершен!"}));
  EXPECT_EQ(progress_counts(store).processed, 91);
  EXPECT_EQ(progress_counts(store).found, 91);
}

// Here start and count bound the iteration number itself: i goes from 100 to 1001, one past the
// count, which makes 902 iterations. Position i * step is both marked and searched, 1000 to 10010.
// A budget of "0" still selects this mode, because allow_mismatches decides it.
TEST_F(SearchRunTest, ErrorsModeIteratesTheCountFieldRange) {
  TandemFields fields;
  fields.start = "100";
  fields.step = "10";
  fields.count = "1000";
  fields.allow_mismatches = true;
  fields.mismatches = "0";
  fields.exclude_duplicates = false;
  run_tandem(fields);
  EXPECT_EQ(marked(store), arithmetic(1000, 10010, 10));
  EXPECT_EQ(filled_slots(store), arithmetic(1001, 10011, 10));
  EXPECT_EQ(progress_counts(store).processed, 902);
}

// The cut is 40,000 / 3 = 13,333. The exact mode still works from 20,000: 20,000 / 3 rounds to
// 6,667, and 6,667 * 3 = 20,001 is the last mark.
TEST_F(SearchRunTest, RangeCheckCutsTheCountAndTheExactModeKeepsItsRange) {
  TandemFields fields;
  fields.step = "3";
  fields.count = "20000";  // 60,000 is more than the 40,000 loaded
  run_tandem(fields);
  EXPECT_EQ(front.events[0], "enter");
  EXPECT_EQ(front.events[1], "message: Диапазон проверки больше чем загруженная последовательность! Максимум:13333");
  EXPECT_EQ(front.events[2], "count: 13333");
  EXPECT_EQ(front.events[3], "reset: 13333");
  // The exact mode runs the 6,667 iterations of the count as typed.
  EXPECT_EQ(marked(store), arithmetic(0, 20'001, 3));

  // `fields` still asks for 20000, since the cut went only to the front end, so this run is cut
  // again. Iteration 13,334 would reach 40,002, but marks stay below 40,000 - 20 = 39,980, and
  // 39,978 is the last multiple of 3 there.
  fields.allow_mismatches = true;
  fields.mismatches = "0";
  run_tandem(fields);
  // Iterations up to the cut count + 1, marks below real_len - start_num.
  EXPECT_EQ(marked(store), arithmetic(0, 39'978, 3));
}

// With step 0, a count of 7 divides 7 by 0, while a count equal to the start divides 0 by 0; the
// two have messages of their own.
TEST_F(SearchRunTest, RefusedStartsChangeNothing) {
  const struct {
    const char* name;
    TandemFields fields;
    const char* message;
  } cases[] = {
      {"budget not a number", [] { TandemFields f; f.mismatches = "x"; return f; }(),
       "'x' is not a valid integer value"},
      {"step not a number", [] { TandemFields f; f.step = ""; return f; }(), "'' is not a valid integer value"},
      {"step 0", [] { TandemFields f; f.step = "0"; f.count = "7"; return f; }(), "Floating point division by zero"},
      {"step 0 and count equal to start", [] { TandemFields f; f.step = "0"; return f; }(),
       "Invalid floating point operation"},
      {"length 0", [] { TandemFields f; f.length = "0"; return f; }(), "Длина повтора должна быть не меньше 1!"},
  };
  // Search index 5 goes to slot 6, the slot checked after each refusal.
  add_tandem_record(store, 5, 1, 2, 3);  // results of an earlier search stay
  for (const auto& test : cases) {
    front.events.clear();
    EXPECT_FALSE(start_tandem_search(store, front, test.fields)) << test.name;
    // The message is the only event: no "enter" comes before it, so no "leave" is owed.
    EXPECT_EQ(front.events, std::vector<std::string>{std::string("message: ") + test.message}) << test.name;
    EXPECT_TRUE(tandem_slot_filled(store, 6)) << test.name;
  }
  PatternFields pattern;
  pattern.pattern_text = "ACGT";
  pattern.length = "-1";
  front.events.clear();
  // The length has to be checked before the pattern is taken; in the other order the count below
  // would be 4.
  EXPECT_FALSE(start_pattern_search(store, front, pattern));
  EXPECT_EQ(store.count_array_manual, 0);  // the pattern is not taken either
}

// With start and count both 0, the exact mode has the single iteration 0, while the errors mode
// runs to count + 1, so iterations 0 and 1.
TEST_F(SearchRunTest, FieldStartValuesSearchOneIndexExactAndTwoWithErrors) {
  TandemFields fields;  // "0", "1", "20", count "0"
  fields.exclude_duplicates = false;
  run_tandem(fields);
  EXPECT_EQ(marked(store), (std::set<std::int64_t>{0}));
  fields.allow_mismatches = true;
  run_tandem(fields);
  EXPECT_EQ(marked(store), (std::set<std::int64_t>{0, 1}));
  EXPECT_EQ(filled_slots(store), (std::set<std::int64_t>{1, 2}));
}

// (0 + 5) / 1 = 5, so i goes from 0 to 5 and marks those positions, while the search index -5 + i
// is below 0 until the last.
TEST_F(SearchRunTest, NegativeStartMarksWithoutSearching) {
  TandemFields fields;
  fields.start = "-5";
  fields.count = "0";
  fields.exclude_duplicates = false;
  run_tandem(fields);
  EXPECT_EQ(marked(store), arithmetic(0, 5, 1));
  EXPECT_EQ(filled_slots(store), (std::set<std::int64_t>{1}));  // only iteration 5, search index 0
}

// Rounding halves away from zero would give 3 for 2.5, and truncation would give 0 for -0.6. The
// negative cases matter because a start beyond the count makes the quotient negative.
TEST(RoundingTest, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, std::int64_t> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {5.0 / 2, 2}, {7.0 / 2, 4},
                                                   {2.4, 2}, {-0.6, -1}};
  for (const auto& [value, rounded] : cases) EXPECT_EQ(round_half_even(value), rounded) << value;
}

TEST(CheckRangeTest, MessageAndMaximumFollowTheStep) {
  Store store(100);
  store.real_len = 1'000'000;  // only the length matters here
  // 500,000 * 3 is over the million loaded, so the maximum is 1,000,000 / 3 = 333,333. A negative
  // product is cut too: 5 * -1 gives 1,000,000 / -1. Step 0 gives product 0, which passes without
  // a division.
  const struct {
    std::int32_t leng_test, shag, result;
    bool message;
  } cases[] = {{1000, 1000, 1000, false},  // exactly the loaded length
               {500'000, 3, 333'333, true},
               {5, -1, -1'000'000, true},
               {-5, 2, 500'000, true},
               {7, 0, 7, false}};
  for (const auto& test : cases) {
    FakeFront front;
    EXPECT_EQ(check_range(store, front, test.leng_test, test.shag), test.result);
    // real_len2 keeps the product as asked for, 1,500,000 in the second case, not the 999,999 of
    // the cut range. It is formed in 64 bits, as two 32-bit factors can overflow 32.
    EXPECT_EQ(store.real_len2, std::int64_t{test.leng_test} * test.shag);
    EXPECT_EQ(front.events.size(), test.message ? 2u : 0u);
    if (test.message) {
      EXPECT_EQ(front.events[0],
                "message: Диапазон проверки больше чем загруженная последовательность! Максимум:" +
                    std::to_string(test.result));
    }
  }
}

TEST(PatternRunTest, TakesCapitalLettersAndSearchesEveryOffset) {
  Store store(1000);
  store.allocate_store();
  load(store, "TTACGTTGCCATTTTTT");
  FakeFront front;
  PatternFields fields;
  fields.pattern_text = "acgtNNACGTTG\r\nCCA";
  fields.length = "4";
  fields.exclude_duplicates = false;
  // The step changes only where the marks go. Nine letters and a minimum of 4 leave offsets 0 to 5
  // in both rounds, marked at 0 to 5 or at 0, 3, up to 15.
  for (const auto& [shag, marks] : {std::pair{"1", arithmetic(0, 5, 1)}, std::pair{"3", arithmetic(0, 15, 3)}}) {
    fields.step = shag;
    const auto run = start_pattern_search(store, front, fields);
    ASSERT_TRUE(run);
    front.complete();
    EXPECT_EQ(store.count_array_manual, 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store.xrom_m.data()), 9), "ACGTTGCCA");
    EXPECT_EQ(marked(store), marks) << shag;  // offsets 0 to 5
    // Each offset's rest of the pattern is found where the buffer holds it.
    EXPECT_EQ(read_tandem_slot(store, 1), "0/2/9/10\r");
    // Offset 5 leaves the 4 letters GCCA, which the buffer holds at 7 to 10, hence 5/7/4/10.
    // Offset 0 likewise finds all 9 letters at 2 to 10.
    EXPECT_EQ(read_tandem_slot(store, 6), "5/7/4/10\r");
    EXPECT_EQ(filled_slots(store), arithmetic(1, 6, 1));
  }
}

TEST(PatternRunTest, ShortPatternRunsNoOffsetAndLeavesTheOldTail) {
  Store store(1000);
  store.allocate_store();
  load(store, "ACGTACGT");
  FakeFront front;
  PatternFields fields;
  fields.pattern_text = "GGGGGGGG";
  fields.length = "2";
  auto run = start_pattern_search(store, front, fields);
  front.complete();
  fields.pattern_text = "A";
  // The new run starts before the assignment destroys the old one, so the old one must have
  // completed by now.
  run = start_pattern_search(store, front, fields);
  front.complete();
  EXPECT_EQ(store.count_array_manual, 1);
  // Taking a pattern writes only its own letters. What lies past count_array_manual is left over
  // from the one before and is not part of the pattern.
  EXPECT_EQ(store.xrom_m[1], 'G');
  EXPECT_TRUE(filled_slots(store).empty());
  EXPECT_EQ(front.events.back(), "message: Поиск повторов завершен!");
}

// With duplicates excluded, which index of a chain writes depends on the
// order of registration; ordered runs must give the bytes of a one-by-one run.
TEST(OrderedRunTest, RecordsDoNotDependOnTheNumberOfWorkers) {
  Store store(40'000);
  store.allocate_store();
  std::string letters = random_letters(30'000, 5);
  // Chains of neighbouring indices that find one repeat, two of them across
  // the edges of the loop's chunks of 10,000 indices.
  for (std::size_t at : {0, 2'777, 5'554, 9'950, 14'000, 19'950, 25'000})
    letters.replace(at + 200, 150, letters.substr(at, 150));
  load(store, letters);
  TandemFields tandem;
  tandem.count = std::to_string(store.c);
  tandem.length = "12";
  PatternFields pattern;
  // This stretch holds the copy planted from 2,777 to 2,977, so the pattern run also has
  // neighbouring offsets that compete for one repeat.
  pattern.pattern_text = letters.substr(1'000, 3'000);
  pattern.length = "12";
  pattern.allow_mismatches = true;

  std::string one_by_one_tandem, one_by_one_pattern;
  // One worker must stay first in the list, because its records are the standard for the other
  // rounds.
  for (int workers : {1, 2, 3, 10}) {
    FakeFront front;
    auto run = start_tandem_search(store, front, tandem, workers);
    front.complete();
    const std::string tandem_records = all_records(store);
    run = start_pattern_search(store, front, pattern, workers);
    front.complete();
    const std::string pattern_records = all_records(store);
    if (workers == 1) {
      one_by_one_tandem = tandem_records;
      one_by_one_pattern = pattern_records;
      // Guards against a comparison of texts that are empty or nearly so.
      ASSERT_GT(std::count(tandem_records.begin(), tandem_records.end(), '\r'), 20);
      continue;
    }
    EXPECT_EQ(tandem_records, one_by_one_tandem) << workers << " workers";
    EXPECT_EQ(pattern_records, one_by_one_pattern) << workers << " workers";
  }
}

// Random letters with planted direct, complementary, mirrored and reverse
// complemented copies, one N block and one lower-case stretch.
std::string letters_with_repeats(std::size_t n, std::uint32_t seed) {
  // The seed fixes both the letters and the planting, so a failure can be repeated.
  std::string letters = random_letters(n, seed);
  std::mt19937 random(seed);
  // Meant for capital A, C, G and T: anything else would become C. The Ns and the lower-case
  // stretch are therefore put in after the copies.
  const auto complement = [](char x) { return x == 'A' ? 'T' : x == 'T' ? 'A' : x == 'C' ? 'G' : 'C'; };
  for (int k = 0; k < 40; ++k) {
    // Lengths are 20 to 219, and both places lie below n - length, so a copy fits without
    // lengthening the text. A later copy may overwrite part of an earlier one.
    const std::size_t length = 20 + random() % 200, from = random() % (n - length), to = random() % (n - length);
    std::string copy = letters.substr(from, length);
    // k % 4 picks the kind: 0 direct, 1 complement, 2 mirror, 3 reverse complement.
    if (k % 2) std::transform(copy.begin(), copy.end(), copy.begin(), complement);
    if (k % 4 >= 2) std::reverse(copy.begin(), copy.end());
    if (k % 3 == 0) copy[length / 2] = 'A';  // a mismatch for the budget to forgive
    letters.replace(to, length, copy);
  }
  // For n = 12,000 the Ns fill 4,000 to 4,299 and the lower case 6,000 to 6,499. An n below 1,000
  // would leave no room for the 500 lower-case letters.
  letters.replace(n / 3, 300, std::string(300, 'N'));
  std::transform(letters.begin() + n / 2, letters.begin() + n / 2 + 500, letters.begin() + n / 2,
                 [](char x) { return static_cast<char>(x + ('a' - 'A')); });
  return letters;
}

// A null index makes the run scan. The fields must be ones that start a run, as complete() waits
// for its completion; the front end's events are dropped.
std::string tandem_records(Store& store, const TandemFields& fields, int workers, SequenceIndex* index) {
  FakeFront front;
  const std::unique_ptr<SearchRun> run = start_tandem_search(store, front, fields, workers, index);
  front.complete();
  return all_records(store);
}

TEST(IndexedRunTest, RecordsEqualThoseOfTheScanForAnyWorkers) {
  Store store(20'000);
  store.allocate_store();
  load(store, letters_with_repeats(12'000, 17));
  SequenceIndex index;
  struct Kind {
    const char* name;
    bool inverted = false, complement = false, errors = false;
  };
  const Kind kinds[] = {
      {.name = "direct"},
      {.name = "reverse complement", .inverted = true, .complement = true},
      {.name = "mirror", .inverted = true},
      {.name = "complement", .complement = true},
      {.name = "direct, budget 1", .errors = true},
  };
  for (const Kind& kind : kinds) {
    for (const bool exclude_duplicates : {true, false}) {
      TandemFields fields;
      fields.count = std::to_string(store.c);
      fields.length = "16";
      fields.inverted = kind.inverted;
      fields.complement = kind.complement;
      fields.allow_mismatches = kind.errors;
      fields.exclude_duplicates = exclude_duplicates;
      // The scan's records are the standard, so the indexed runs are judged by a search that does
      // not use the index.
      const std::string scanned = tandem_records(store, fields, kMaxWorkers, nullptr);
      ASSERT_GT(std::count(scanned.begin(), scanned.end(), '\r'), 5) << kind.name;
      for (int workers : {1, 2, 10}) {
        EXPECT_EQ(tandem_records(store, fields, workers, &index), scanned)
            << kind.name << ", duplicates excluded " << exclude_duplicates << ", " << workers << " workers";
      }
    }
  }
  // A pattern run reuses the index that the tandem runs built.
  PatternFields pattern;
  // Drawn with the buffer's seed, 17, but without the planted copies, the Ns and the lower case.
  pattern.pattern_text = random_letters(9'000, 17).substr(2'000, 6'000);
  pattern.length = "14";
  pattern.allow_mismatches = true;
  FakeFront front;
  auto run = start_pattern_search(store, front, pattern, kMaxWorkers, nullptr);
  front.complete();
  const std::string scanned = all_records(store);
  run = start_pattern_search(store, front, pattern, kMaxWorkers, &index);
  front.complete();
  EXPECT_EQ(all_records(store), scanned);
  // Thirty tandem runs and a pattern run have shared the index by now, across kinds, budgets and
  // worker counts, and it was built once.
  EXPECT_EQ(index.builds(), 1);
}

TEST(IndexedRunTest, SearchesReuseTheIndexUntilALoad) {
  Store store(40'000);
  store.allocate_store();
  const testing::TempFolder folder("rovalta-index-test");
  // Both loads use the same file name and 8,000 letters, so a check of the name or the size alone
  // would keep the old index.
  const auto load_file = [&](const std::string& letters) {
    const std::string file = folder.file("part.fa", ">part\n" + letters + "\n");
    LoadSinks sinks{.statistics = [](const std::string&) {}, .file_finished = [] {}};
    ASSERT_EQ(load_sequence_files(store, {file}, sinks).status, LoadStatus::ok);
  };
  load_file(letters_with_repeats(8'000, 3));
  SequenceIndex index;
  TandemFields fields;
  fields.count = std::to_string(store.c);
  tandem_records(store, fields, 2, &index);
  fields.length = "30";
  fields.inverted = true;
  tandem_records(store, fields, 2, &index);
  EXPECT_EQ(index.builds(), 1);

  load_file(letters_with_repeats(8'000, 4));  // the index no longer fits the data
  EXPECT_EQ(index.current(store), nullptr);
  fields.count = std::to_string(store.c);
  const std::string indexed = tandem_records(store, fields, 2, &index);
  EXPECT_EQ(index.builds(), 2);
  EXPECT_EQ(indexed, tandem_records(store, fields, 2, nullptr));
}

TEST(IndexedRunTest, StopDuringTheSuffixSortLeavesNoIndexAndNoSorter) {
  // Enough letters to keep the sort going until building() is seen below; a short sort could end
  // between two looks and leave the loop waiting.
  Store store(8'000'000);
  store.allocate_store();
  load(store, random_letters(8'000'000, 9));
  SequenceIndex index;
  FakeFront front;
  TandemFields fields;
  fields.count = std::to_string(store.c);
  auto run = start_tandem_search(store, front, fields, 2, &index);
  while (!index.building()) std::this_thread::yield();
  run.reset();  // as when the main window closes while the index is built
  EXPECT_EQ(index.current(store), nullptr);
  EXPECT_EQ(index.builds(), 0);
  // With WNOHANG, waitpid gives -1 only when there is no child at all: a running sorter would give
  // 0, and one that ended without being waited for would give its process id.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a sorting process is left";
  EXPECT_EQ(front.events, (std::vector<std::string>{"enter", "reset: " + std::to_string(store.c)}));
}

TEST(ChunkLoopTest, OrderedLoopAppliesHitsInIterationOrder) {
  for (const bool ordered : {true, false}) {
    for (const int workers : {1, 4, 10}) {
      std::vector<std::int32_t> applied;
      std::mutex mutex;
      ChunkLoop loop(
          {0, 999, 7, workers, ordered},
          [](std::int64_t i, HitCollector& hits) {
            // Lets later chunks finish before earlier ones, so an ordered loop has to hold their
            // hits back.
            if (i % 13 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));  // uneven chunks
            // Iteration i makes i % 3 hits, numbered by k, so some iterations have none and others
            // show the order within one iteration.
            for (int k = 0; k < static_cast<int>(i % 3); ++k) hits.hit({static_cast<std::int32_t>(i), k, 0, 0, 0});
          },
          [&](const Hit& hit) {
            std::lock_guard lock(mutex);
            // i * 10 + k rises with iteration and hit: iteration 5 gives 50 and 51.
            applied.push_back(hit.sdvig * 10 + hit.key);
          });
      EXPECT_EQ(loop.run(), "");
      std::vector<std::int32_t> expected;
      for (std::int32_t i = 0; i < 1000; ++i)
        for (int k = 0; k < i % 3; ++k) expected.push_back(i * 10 + k);
      // Without ordering only the set of hits is promised; sorting still shows a lost or doubled
      // one.
      if (!ordered) std::sort(applied.begin(), applied.end());
      EXPECT_EQ(applied, expected) << "ordered " << ordered << ", " << workers << " workers";
    }
  }
}

TEST(ChunkLoopTest, StopEndsTheLoopEarly) {
  std::atomic<std::int64_t> iterations{0};
  // The body needs the loop that is still being constructed, so it goes through a pointer that
  // must be set before run().
  ChunkLoop* self = nullptr;
  ChunkLoop loop(
      {0, 1'000'000, 10, 4, true},
      [&](std::int64_t i, HitCollector&) {
        if (i == 500) self->stop();
        ++iterations;
      },
      [](const Hit&) {});
  self = &loop;
  loop.run();
  // Workers may finish what they hold after the stop, so the bound leaves room beyond iteration
  // 500.
  EXPECT_LT(iterations.load(), 1'000);
}

// The passes share threads kept between calls: calls from several threads at
// once, parts that make calls of their own, and calls back to back run every
// part once, on no more threads than asked for, and a part's exception
// reaches its caller and leaves the threads fit for the next.
TEST(InParallelTest, EveryPartRunsOnceWhoeverCalls) {
  constexpr int kCallers = 4, kRounds = 50;
  std::array<std::atomic<std::int64_t>, kCallers> done{};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < kRounds; ++round) {
        in_parallel(1'000, 10, [&](std::int64_t begin, std::int64_t end) {
          done[static_cast<std::size_t>(c)] += end - begin;
          // Only the part that begins at 0 makes the inner call, so a round adds 1,000 + 10 and a
          // caller's 50 rounds come to 50,500.
          if (begin > 0) return;
          in_parallel(10, 3, [&](std::int64_t b, std::int64_t e) { done[static_cast<std::size_t>(c)] += e - b; });
        });
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (const auto& count : done) EXPECT_EQ(count.load(), kRounds * (1'000 + 10));

  // Calls back to back, of changing sizes: a worker still on one call must
  // not take a part of the next.
  for (int call = 0; call < 5'000; ++call) {
    // Sizes run from 2 to 10. After a call of 10 parts comes one of 2, and the counters from 2 on
    // must then stay 0.
    const std::int64_t parts = 2 + call % 9;
    std::array<std::atomic<int>, 10> runs{};
    in_parallel(parts, 10, [&](std::int64_t begin, std::int64_t end) {
      for (auto k = begin; k < end; ++k) ++runs[static_cast<std::size_t>(k)];
    });
    for (std::int64_t k = 0; k < 10; ++k) ASSERT_EQ(runs[static_cast<std::size_t>(k)].load(), k < parts ? 1 : 0) << "call " << call;
  }

  // More parts than workers run on no more threads than workers, whether on
  // the kept threads or, from within a part, on threads of their own.
  const auto threads_used = [](int workers) {
    std::mutex lock;
    std::set<std::thread::id> ids;
    in_parallel(1'000, workers, [&](std::int64_t, std::int64_t) {
      const std::lock_guard guard(lock);
      ids.insert(std::this_thread::get_id());
    });
    return ids.size();
  };
  EXPECT_LE(threads_used(3), 3u);
  // Written by the one part that begins at 0 and read after the call returns, so it needs no lock.
  std::size_t nested = 0;
  in_parallel(2, 2, [&](std::int64_t begin, std::int64_t) {
    if (begin == 0) nested = threads_used(4);
  });
  EXPECT_LE(nested, 4u);

  EXPECT_THROW(in_parallel(10, 10,
                           [](std::int64_t begin, std::int64_t) {
                             // Ten parts for ten workers come one to a call, so one call does
                             // begin at 5.
                             if (begin == 5) throw std::bad_alloc();
                           }),
               std::bad_alloc);
  std::atomic<std::int64_t> after{0};
  in_parallel(10, 10, [&](std::int64_t begin, std::int64_t end) { after += end - begin; });
  EXPECT_EQ(after.load(), 10);
}

// With no memory left for thread stacks, the calling thread does every part
// and every chunk.
TEST(ChunkLoopTest, WithoutThreadsToSpareEverythingStillRuns) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
  // Allocated before the memory is cut, so the work itself needs little. Each element is touched
  // by one part or iteration, which is why plain ints do.
  std::vector<int> parts(8), chunks(100);
  const auto work = [&] {
    in_parallel(8, 8, [&](std::int64_t begin, std::int64_t end) {
      for (auto k = begin; k < end; ++k) ++parts[static_cast<std::size_t>(k)];
    });
    ChunkLoop loop({0, 99, 10, 8, true}, [&](std::int64_t i, HitCollector&) { ++chunks[static_cast<std::size_t>(i)]; },
                   [](const Hit&) {});
    loop.run();
  };
  // Counts the entries that are exactly 1, so a part that was skipped or run twice lowers the
  // result.
  const auto once = [](const std::vector<int>& counts) { return std::count(counts.begin(), counts.end(), 1); };
  EXPECT_EQ(exit_status_with_memory_cut(1 << 20, work, [&] { return once(parts) == 8 && once(chunks) == 100; }), 0);
}

TEST(StopTest, DestroyingARunningSearchStopsItWithoutCompletion) {
  Store store(1'000'000);
  store.allocate_store();
  load(store, random_letters(1'000'000, 3));  // hours of work for the whole range
  FakeFront front;
  TandemFields fields;
  fields.count = "1000000";
  auto run = start_tandem_search(store, front, fields);
  ASSERT_TRUE(run);
  run.reset();  // as when the main window closes during a run
  // The counters belong to the store, so they can still be read after the run is gone.
  EXPECT_LT(progress_counts(store).processed, 100'000);
  // complete() is not called here, so these events come without any posted task having run.
  EXPECT_EQ(front.events, (std::vector<std::string>{"enter", "reset: 1000000"}));
}

// Memory that runs out while records are appended, or before the run's
// threads can start, ends the run with a message, and every record a slot
// holds is whole.
class OutOfMemoryTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OutOfMemoryTest, RunReportsItAndKeepsWholeRecords) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
  Store store(20'000);
  store.allocate_store();
  load(store, std::string(20'000, 'A'));  // every pair of positions is a repeat
  // Declared outside `work` so that the events outlive the run and `check` can read them in the
  // child.
  FakeFront front;
  const auto work = [&] {
    TandemFields fields;
    fields.count = "20000";
    fields.exclude_duplicates = false;
    const std::unique_ptr<SearchRun> run = start_tandem_search(store, front, fields, 2);
    front.complete();
  };
  const auto whole_records = [&] {
    for (std::int64_t slot : filled_slots(store)) {
      const std::string text = read_tandem_slot(store, slot);
      const auto records = std::count(text.begin(), text.end(), '\r');
      // A whole record has four numbers, three slashes and a closing '\r', as in 0/2/9/10. A slot
      // ending in 5/7 fails on its last character, and a record with a field missing fails on the
      // slash count.
      if (text.back() != '\r' || std::count(text.begin(), text.end(), '/') != 3 * records) return false;
    }
    return front.events.back() == "message: Out of memory";
  };
  EXPECT_EQ(exit_status_with_memory_cut(GetParam(), work, whole_records), 0);
}
// The larger headroom lets the threads start and runs out among the records; the smaller one fails
// before they can start.
INSTANTIATE_TEST_SUITE_P(Headroom, OutOfMemoryTest, ::testing::Values(std::size_t{256} << 20, std::size_t{4} << 20));

}  // namespace
}  // namespace rovalta
