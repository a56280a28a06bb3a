// Whole search runs on small stores: the range a request covers, what a
// refused request leaves, the records of any number of workers and of the
// index, and runs that end early.
#include "run/search_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "records/registry.h"
#include "results/export.h"
#include "run/progress.h"
#include "seeded/seeded_search.h"
#include "store/loader.h"
#include "support/kernel_testing.h"
#include "support/memory_cut.h"
#include "support/runs.h"
#include "support/test_support.h"

namespace rovalta {
namespace {

// More workers than the window starts, as the command line may on a large machine.
constexpr int kManyWorkers = 16;

using testing::exit_status_with_memory_cut;
using testing::kSanitized;
using testing::load_letters;
using testing::random_letters;
using testing::run_to_end;

std::set<std::int64_t> marked(const Store& store) {
  std::set<std::int64_t> positions;
  for (std::int64_t p = 0; p < store.sequence().real_len; ++p)
    if (store.search_arrays().progress.atomic_load(p)) positions.insert(p);
  return positions;
}

std::set<std::int64_t> filled_slots(const Store& store) {
  std::set<std::int64_t> slots;
  for (std::int64_t slot = 0; slot < static_cast<std::int64_t>(store.search_arrays().tandem_array.size()); ++slot)
    if (tandem_slot_filled(store, slot)) slots.insert(slot);
  return slots;
}

std::set<std::int64_t> arithmetic(std::int64_t first, std::int64_t last, std::int64_t step) {
  std::set<std::int64_t> values;
  for (std::int64_t v = first; v <= last; v += step) values.insert(v);
  return values;
}

std::string all_records(const Store& store) {
  std::string text;
  for (std::int64_t slot : filled_slots(store)) text += read_tandem_slot(store, slot) + "\n";
  return text;
}

// A tandem request over the buffer's positions.
SearchRequest tandem(std::int32_t range_end) {
  SearchRequest request;
  request.range_end = range_end;
  return request;
}

SearchRequest pattern(std::string_view text, std::int32_t min_length) {
  SearchRequest request;
  request.kind = SearchKind::pattern;
  request.min_length = min_length;
  take_pattern_letters(text, request.pattern);
  return request;
}

// A random half followed by a copy of it: every search index of the first
// half has exactly one hit, so the filled slots show the indices searched.
class SearchRunTest : public ::testing::Test {
 protected:
  SearchRunTest() : store(50'000) {
    EXPECT_TRUE(store.allocate_store().ok());
    const std::string half = random_letters(20'000, 11);
    load_letters(store, half + half);
  }

  void run(const SearchRequest& request, int workers = kManyWorkers) {
    ASSERT_TRUE(run_to_end(store, request, {.workers = workers}).ok());
  }

  Store store;
};

TEST_F(SearchRunTest, ExactModeStepsFromTheStart) {
  SearchRequest request = tandem(1000);
  request.start = 100;
  request.step = 10;
  request.exclude_duplicates = false;
  run(request);
  EXPECT_EQ(marked(store), arithmetic(0, 900, 10));
  EXPECT_EQ(filled_slots(store), arithmetic(101, 1001, 10));  // search indices 100 to 1000
  EXPECT_EQ(progress_counts(store).processed, 91);
  EXPECT_EQ(progress_counts(store).found, 91);
}

// The exact mode's iteration count, (range_end - start) / step, is rounded
// half to even.
TEST_F(SearchRunTest, ExactModeRoundsItsIterationCountHalfToEven) {
  const struct {
    std::int32_t start, range_end;
    std::set<std::int64_t> marks;
  } cases[] = {{0, 5, arithmetic(0, 4, 2)},  // 2.5 iterations: 2, so 0 to 2
               {0, 7, arithmetic(0, 8, 2)},  // 3.5: 4
               {0, 9, arithmetic(0, 8, 2)},  // 4.5: 4
               {0, 4, arithmetic(0, 4, 2)},  // 2
               {5, 0, {}}};                  // -2.5: -2, no iteration
  for (const auto& [start, range_end, marks] : cases) {
    SearchRequest request = tandem(range_end);
    request.start = start;
    request.step = 2;
    run(request);
    EXPECT_EQ(marked(store), marks) << start << " to " << range_end;
  }
}

TEST_F(SearchRunTest, ErrorsModeIteratesTheRangeItself) {
  SearchRequest request = tandem(1000);
  request.start = 100;
  request.step = 10;
  request.budget = 0;
  request.exclude_duplicates = false;
  run(request);
  EXPECT_EQ(marked(store), arithmetic(1000, 10010, 10));
  EXPECT_EQ(filled_slots(store), arithmetic(1001, 10011, 10));
  EXPECT_EQ(progress_counts(store).processed, 902);
}

TEST_F(SearchRunTest, RangeIsFittedToTheDataAndTheExactModeKeepsItsRange) {
  SearchRequest request = tandem(20'000);  // at step 3, 60,000 is more than the 40,000 loaded
  request.step = 3;
  EXPECT_EQ(fit_range(request, store.sequence().real_len).range_end, 13'333);
  EXPECT_TRUE(fit_range(request, store.sequence().real_len).cut);
  StatusOr<std::unique_ptr<SearchRun>> started = SearchRun::start(store, request);
  ASSERT_TRUE(started.ok());
  EXPECT_EQ((*started)->results().request()->range_end, 13'333);
  EXPECT_TRUE((*started)->wait().ok());
  // The exact mode runs the 6,667 iterations of the range as requested.
  EXPECT_EQ(marked(store), arithmetic(0, 20'001, 3));

  request.budget = 0;
  run(request);
  // Iterations up to the fitted end + 1, marks below real_len - min_length.
  EXPECT_EQ(marked(store), arithmetic(0, 39'978, 3));
}

TEST_F(SearchRunTest, RefusedRequestsChangeNothing) {
  const auto with = [](auto change) {
    SearchRequest request;
    change(request);
    return request;
  };
  const struct {
    const char* name;
    SearchRequest request;
    const char* message;
  } cases[] = {
      {"step 0", with([](SearchRequest& r) { r.step = 0, r.range_end = 7; }), "Floating point division by zero"},
      {"step 0 and the range's end at its start", with([](SearchRequest& r) { r.step = 0; }),
       "Invalid floating point operation"},
      {"length 0", with([](SearchRequest& r) { r.min_length = 0; }), "Длина повтора должна быть не меньше 1!"},
      {"pattern of length -1", with([](SearchRequest& r) { r = pattern("ACGT", -1); }),
       "Длина повтора должна быть не меньше 1!"},
  };
  add_tandem_record(store, 5, 1, 2, 3);  // results of an earlier search stay
  for (const auto& test : cases) {
    const StatusOr<std::unique_ptr<SearchRun>> started = SearchRun::start(store, test.request);
    ASSERT_FALSE(started.ok()) << test.name;
    EXPECT_EQ(started.status().code(), Status::Code::bad_value) << test.name;
    EXPECT_EQ(started.status().message(), test.message) << test.name;
    EXPECT_TRUE(tandem_slot_filled(store, 6)) << test.name;
    EXPECT_EQ(store.query().length, 0) << test.name;  // nor is the pattern taken
  }
  // Nor a shard's part of another loop, or one reaching past its loop.
  SearchRequest tandem;
  tandem.range_end = 100;
  const LoopRange loop = loop_range_of(store, tandem);
  for (const LoopRange part : {LoopRange{loop.low, loop.high + 1, loop.low, loop.high},
                               LoopRange{loop.low, loop.high, loop.high - 5, loop.high + 1}}) {
    const StatusOr<std::unique_ptr<SearchRun>> started =
        SearchRun::start(store, tandem, {.shard = ShardPart{part, [](const Hit&) {}}});
    ASSERT_FALSE(started.ok()) << part.high << " " << part.last;
    EXPECT_EQ(started.status().message(), "the shard's part is not of this search's loop");
    EXPECT_TRUE(tandem_slot_filled(store, 6));
  }
  // A pattern run's step may be 0: it only marks position 0.
  SearchRequest still = pattern("ACGT", 20);
  still.step = 0;
  EXPECT_TRUE(still.validate().ok());
}

TEST_F(SearchRunTest, DefaultsSearchOneIndexExactAndTwoWithErrors) {
  SearchRequest request;  // start 0, step 1, length 20, range end 0
  request.exclude_duplicates = false;
  run(request);
  EXPECT_EQ(marked(store), (std::set<std::int64_t>{0}));
  request.budget = 1;
  run(request);
  EXPECT_EQ(marked(store), (std::set<std::int64_t>{0, 1}));
  EXPECT_EQ(filled_slots(store), (std::set<std::int64_t>{1, 2}));
}

TEST_F(SearchRunTest, NegativeStartMarksWithoutSearching) {
  SearchRequest request = tandem(0);
  request.start = -5;
  request.exclude_duplicates = false;
  run(request);
  EXPECT_EQ(marked(store), arithmetic(0, 5, 1));
  EXPECT_EQ(filled_slots(store), (std::set<std::int64_t>{1}));  // only iteration 5, search index 0
}

TEST(FitRangeTest, TheCutFollowsTheStep) {
  const std::int64_t loaded = 1'000'000;
  const struct {
    std::int32_t range_end, step, fitted;
    bool cut;
  } cases[] = {{1000, 1000, 1000, false},  // exactly the loaded length
               {500'000, 3, 333'333, true},
               {5, -1, -1'000'000, true},
               {-5, 2, 500'000, true},
               {7, 0, 7, false}};
  for (const auto& test : cases) {
    SearchRequest request = tandem(test.range_end);
    request.step = test.step;
    const FittedRange fitted = fit_range(request, loaded);
    EXPECT_EQ(fitted.range_end, test.fitted) << test.range_end << " by " << test.step;
    EXPECT_EQ(fitted.cut, test.cut) << test.range_end << " by " << test.step;
  }
  EXPECT_EQ(range_cut_message(333'333), "Диапазон проверки больше чем загруженная последовательность! Максимум:333333");
}

TEST(PatternRunTest, TakesCapitalLettersAndSearchesEveryOffset) {
  Store store(1000);
  ASSERT_TRUE(store.allocate_store().ok());
  load_letters(store, "TTACGTTGCCATTTTTT");
  SearchRequest request = pattern("acgtNNACGTTG\r\nCCA", 4);
  request.exclude_duplicates = false;
  for (const auto& [step, marks] : {std::pair{1, arithmetic(0, 5, 1)}, std::pair{3, arithmetic(0, 15, 3)}}) {
    request.step = step;
    ASSERT_TRUE(run_to_end(store, request).ok());
    EXPECT_EQ(store.query().length, 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store.query().data), 9), "ACGTTGCCA");
    EXPECT_EQ(marked(store), marks) << step;  // offsets 0 to 5
    // Each offset's rest of the pattern is found where the buffer holds it.
    EXPECT_EQ(read_tandem_slot(store, 1), "0/2/9/10\r");
    EXPECT_EQ(read_tandem_slot(store, 6), "5/7/4/10\r");
    EXPECT_EQ(filled_slots(store), arithmetic(1, 6, 1));
  }
}

TEST(PatternRunTest, ShortPatternRunsNoOffsetAndLeavesTheOldTail) {
  Store store(1000);
  ASSERT_TRUE(store.allocate_store().ok());
  load_letters(store, "ACGTACGT");
  ASSERT_TRUE(run_to_end(store, pattern("GGGGGGGG", 2)).ok());
  EXPECT_TRUE(run_to_end(store, pattern("A", 2)).ok());
  EXPECT_EQ(store.query().length, 1);
  EXPECT_EQ(store.query().data[1], 'G');
  EXPECT_TRUE(filled_slots(store).empty());
}

// With duplicates excluded, which index of a chain writes depends on the
// order of registration; ordered runs must give the bytes of a one-by-one run.
TEST(OrderedRunTest, RecordsDoNotDependOnTheNumberOfWorkers) {
  Store store(40'000);
  ASSERT_TRUE(store.allocate_store().ok());
  std::string letters = random_letters(30'000, 5);
  // Chains of neighbouring indices that find one repeat, two of them across
  // the edges of the loop's chunks of 10,000 indices.
  for (std::size_t at : {0, 2'777, 5'554, 9'950, 14'000, 19'950, 25'000})
    letters.replace(at + 200, 150, letters.substr(at, 150));
  load_letters(store, letters);
  SearchRequest repeats = tandem(store.sequence().c);
  repeats.min_length = 12;
  SearchRequest matches = pattern(letters.substr(1'000, 3'000), 12);
  matches.budget = 1;

  std::string one_by_one_tandem, one_by_one_pattern;
  for (int workers : {1, 2, 3, 10}) {
    ASSERT_TRUE(run_to_end(store, repeats, {.workers = workers}).ok());
    const std::string tandem_records = all_records(store);
    ASSERT_TRUE(run_to_end(store, matches, {.workers = workers}).ok());
    const std::string pattern_records = all_records(store);
    if (workers == 1) {
      one_by_one_tandem = tandem_records;
      one_by_one_pattern = pattern_records;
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
  std::string letters = random_letters(n, seed);
  std::mt19937 random(seed);
  const auto complement = [](char x) { return x == 'A' ? 'T' : x == 'T' ? 'A' : x == 'C' ? 'G' : 'C'; };
  for (int k = 0; k < 40; ++k) {
    const std::size_t length = 20 + random() % 200, from = random() % (n - length), to = random() % (n - length);
    std::string copy = letters.substr(from, length);
    if (k % 2) std::transform(copy.begin(), copy.end(), copy.begin(), complement);
    if (k % 4 >= 2) std::reverse(copy.begin(), copy.end());
    if (k % 3 == 0) copy[length / 2] = 'A';  // a mismatch for the budget to forgive
    letters.replace(to, length, copy);
  }
  letters.replace(n / 3, 300, std::string(300, 'N'));
  std::transform(letters.begin() + n / 2, letters.begin() + n / 2 + 500, letters.begin() + n / 2,
                 [](char x) { return static_cast<char>(x + ('a' - 'A')); });
  return letters;
}

std::string records_of(Store& store, const SearchRequest& request, int workers, SequenceIndex* index) {
  EXPECT_TRUE(run_to_end(store, request, {.workers = workers, .index = index}).ok());
  return all_records(store);
}

TEST(IndexedRunTest, RecordsEqualThoseOfTheScanForAnyWorkers) {
  Store store(20'000);
  ASSERT_TRUE(store.allocate_store().ok());
  load_letters(store, letters_with_repeats(12'000, 17));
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
      SearchRequest request = tandem(store.sequence().c);
      request.min_length = 16;
      request.inverted = kind.inverted;
      request.complement = kind.complement;
      if (kind.errors) request.budget = 1;
      request.exclude_duplicates = exclude_duplicates;
      const std::string scanned = records_of(store, request, kManyWorkers, nullptr);
      ASSERT_GT(std::count(scanned.begin(), scanned.end(), '\r'), 5) << kind.name;
      for (int workers : {1, 2, 10}) {
        EXPECT_EQ(records_of(store, request, workers, &index), scanned)
            << kind.name << ", duplicates excluded " << exclude_duplicates << ", " << workers << " workers";
      }
    }
  }
  // A pattern run reuses the index that the tandem runs built.
  SearchRequest matches = pattern(random_letters(9'000, 17).substr(2'000, 6'000), 14);
  matches.budget = 1;
  const std::string scanned = records_of(store, matches, kManyWorkers, nullptr);
  EXPECT_EQ(records_of(store, matches, kManyWorkers, &index), scanned);
  EXPECT_EQ(index.builds(), 1);
}

// A run that hands its records on as it writes them leaves no slot filled,
// and the files made of them are those of the slots a run fills: for every
// kind, mode and step, duplicates kept or not, the records file, the
// nucleotides file and BEDPE (whose pairs found from both copies are told
// from what passed by) or BED, byte for byte.
TEST(StreamedRunTest, FilesOfTheRecordsAsTheyComeAreThoseOfTheSlots) {
  Store store(20'000);
  ASSERT_TRUE(store.allocate_store().ok());
  load_letters(store, letters_with_repeats(12'000, 23));
  const std::vector<SequenceRecord> sequences = {{"one", 0, 5'000}, {"two", 5'000, 9'000}, {"three", 9'100, 12'000}};
  const testing::TempFolder folder("rovalta-streamed");
  SequenceIndex index;
  struct Case {
    const char* name;
    bool inverted = false, complement = false, keep_duplicates = false;
    std::optional<std::int32_t> budget = {};
    std::int32_t step = 1;
    bool of_pattern = false;
  };
  const Case cases[] = {
      {.name = "direct"},
      {.name = "reverse complement", .inverted = true, .complement = true},
      {.name = "reverse complement, duplicates kept", .inverted = true, .complement = true, .keep_duplicates = true},
      {.name = "mirror, step 3", .inverted = true, .step = 3},
      {.name = "complement, budget 1", .complement = true, .budget = 1},
      {.name = "direct, budget 2, step 2", .budget = 2, .step = 2},
      {.name = "pattern, budget 1", .budget = 1, .of_pattern = true},
      {.name = "backward pattern", .inverted = true, .of_pattern = true},
  };
  for (const Case& c : cases) {
    // A stretch of the buffer, reversed for the backward reading to find it.
    std::string stretch = random_letters(12'000, 23).substr(3'000, 2'000);
    if (c.inverted) std::reverse(stretch.begin(), stretch.end());
    SearchRequest request = c.of_pattern ? pattern(stretch, 14) : tandem(store.sequence().c);
    if (!c.of_pattern) request.min_length = 16;
    request.inverted = c.inverted;
    request.complement = c.complement;
    request.exclude_duplicates = !c.keep_duplicates;
    request.budget = c.budget;
    request.step = c.step;
    ASSERT_TRUE(run_to_end(store, request, {.workers = 4, .index = &index}).ok()) << c.name;
    const SearchResults slots(store, std::make_shared<const SearchRequest>(request));
    ASSERT_TRUE(write_records_file(slots, folder.path("slots.rec")).ok());
    ASSERT_TRUE(write_nucleotides_file(slots, folder.path("slots.nuc")).ok());
    const std::string lines = folder.path("slots.bed");
    ASSERT_TRUE((c.of_pattern ? write_pattern_bed(slots, sequences, lines).status()
                              : write_tandem_bedpe(slots, sequences, lines).status()).ok());
    const std::string found = testing::contents(folder.path("slots.rec"));
    ASSERT_GT(std::count(found.begin(), found.end(), '\r'), 10) << c.name;

    RecordsFile records(folder.path("streamed.rec"));
    NucleotidesFile letters(folder.path("streamed.nuc"), store);
    std::unique_ptr<RecordOutput> placed;
    if (c.of_pattern) {
      auto bed = std::make_unique<PatternBedFile>(folder.path("streamed.bed"), store, sequences);
      bed->begin_search(request, false);
      placed = std::move(bed);
    } else {
      auto bedpe = std::make_unique<TandemBedpeFile>(folder.path("streamed.bed"), store, sequences);
      bedpe->begin_search(request);
      placed = std::move(bedpe);
    }
    const RecordSink each = [&](const RepeatRecord& record) {
      records.add(record);
      letters.add(record);
      placed->add(record);
    };
    ASSERT_TRUE(run_to_end(store, request, {.workers = 4, .index = &index, .records = each}).ok()) << c.name;
    EXPECT_TRUE(filled_slots(store).empty()) << c.name;
    ASSERT_TRUE(records.commit().ok() && letters.commit().ok() && placed->commit().ok());
    for (const char* file : {".rec", ".nuc", ".bed"})
      EXPECT_EQ(testing::contents(folder.path(std::string("streamed") + file)),
                testing::contents(folder.path(std::string("slots") + file)))
          << c.name << ", " << file;
  }
  // A negative step writes its slots downwards: refused, as its records
  // would not come in the order of the files.
  SearchRequest downwards = tandem(0);
  downwards.start = store.sequence().c - 100;
  downwards.step = -1;
  EXPECT_EQ(run_to_end(store, downwards, {.records = [](const RepeatRecord&) {}}).code(), Status::Code::bad_value);
}

// A run that spills its final slots as soon as they hold anything leaves
// little in memory and the records of a run that keeps them, for every
// kind and a pattern; the next run starts from empty slots.
TEST(SpillingRunTest, SpilledSlotsHoldTheRecordsOfARunThatKeepsThem) {
  Store store(20'000);
  ASSERT_TRUE(store.allocate_store().ok());
  load_letters(store, letters_with_repeats(12'000, 29));
  SequenceIndex index;
  SearchRequest matches = pattern(random_letters(12'000, 29).substr(4'000, 3'000), 14);
  matches.budget = 1;
  std::vector<SearchRequest> requests = {matches};
  for (const int kind : {0, 1, 2, 3}) {
    SearchRequest request = tandem(store.sequence().c);
    request.min_length = 14;
    request.inverted = kind & 1;
    request.complement = kind & 2;
    request.exclude_duplicates = kind != 3;
    requests.push_back(request);
  }
  for (const SearchRequest& request : requests) {
    ASSERT_TRUE(run_to_end(store, request, {.workers = 4, .index = &index}).ok());
    const std::string kept = all_records(store);
    ASSERT_GT(std::count(kept.begin(), kept.end(), '\r'), 10);
    ASSERT_TRUE(run_to_end(store, request, {.workers = 4, .index = &index, .spill_over = 1}).ok());
    EXPECT_LT(store.search_arrays().tandem_array.text_bytes(), 4'096u) << &request - requests.data();
    EXPECT_EQ(all_records(store), kept) << &request - requests.data();
  }
}

TEST(IndexedRunTest, SearchesReuseTheIndexUntilALoad) {
  Store store(40'000);
  ASSERT_TRUE(store.allocate_store().ok());
  const testing::TempFolder folder("rovalta-index-test");
  const auto load_file = [&](const std::string& letters) {
    const std::string file = folder.file("part.fa", ">part\n" + letters + "\n");
    LoadSinks sinks{.statistics = [](const FileStatistics&) {}, .file_finished = [] {}};
    ASSERT_TRUE(load_sequence_files(store, {file}, sinks).ok());
  };
  load_file(letters_with_repeats(8'000, 3));
  SequenceIndex index;
  SearchRequest request = tandem(store.sequence().c);
  records_of(store, request, 2, &index);
  request.min_length = 30;
  request.inverted = true;
  records_of(store, request, 2, &index);
  EXPECT_EQ(index.builds(), 1);

  load_file(letters_with_repeats(8'000, 4));  // the index no longer fits the data
  EXPECT_EQ(index.current(store), nullptr);
  request.range_end = store.sequence().c;
  const std::string indexed = records_of(store, request, 2, &index);
  EXPECT_EQ(index.builds(), 2);
  EXPECT_EQ(indexed, records_of(store, request, 2, nullptr));
}

// A run that is stopped, or destroyed while it works (as when the main
// window closes), ends early and does not say it finished.
TEST(StopTest, StoppedRunsEndEarlyWithoutCompletion) {
  Store store(1'000'000);
  ASSERT_TRUE(store.allocate_store().ok());
  load_letters(store, random_letters(1'000'000, 3));  // hours of work for the whole range
  std::atomic<int> completions{0};
  const auto count = [&completions](const Status&) { ++completions; };
  StatusOr<std::unique_ptr<SearchRun>> started = SearchRun::start(store, tandem(1'000'000), {.on_finished = count});
  ASSERT_TRUE(started.ok());
  (*started)->stop();
  EXPECT_EQ((*started)->wait().code(), Status::Code::stopped);
  started = SearchRun::start(store, tandem(1'000'000), {.on_finished = count});
  ASSERT_TRUE(started.ok());
  started = Status::stopped();  // destroys the run
  EXPECT_LT(progress_counts(store).processed, 100'000);
  EXPECT_EQ(completions.load(), 0);
}

TEST(StopTest, StopDuringTheSuffixSortLeavesNoIndexAndNoSorter) {
  Store store(8'000'000);
  ASSERT_TRUE(store.allocate_store().ok());
  load_letters(store, random_letters(8'000'000, 9));
  SequenceIndex index;
  StatusOr<std::unique_ptr<SearchRun>> started =
      SearchRun::start(store, tandem(store.sequence().c), {.workers = 2, .index = &index});
  ASSERT_TRUE(started.ok());
  while (!(*started)->progress().indexing) std::this_thread::yield();
  started = Status::stopped();  // destroys the run, as when the main window closes while the index is built
  EXPECT_EQ(index.current(store), nullptr);
  EXPECT_EQ(index.builds(), 0);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a sorting process is left";
}

// Memory that runs out while records are appended, or before the run's
// threads can start, ends the run with a message, and every record a slot
// holds is whole.
class OutOfMemoryTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OutOfMemoryTest, RunReportsItAndKeepsWholeRecords) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
  Store store(20'000);
  ASSERT_TRUE(store.allocate_store().ok());
  load_letters(store, std::string(20'000, 'A'));  // every pair of positions is a repeat
  Status ended;
  const auto work = [&] {
    SearchRequest request = tandem(20'000);
    request.exclude_duplicates = false;
    ended = run_to_end(store, request, {.workers = 2});
  };
  const auto whole_records = [&] {
    for (std::int64_t slot : filled_slots(store)) {
      const std::string text = read_tandem_slot(store, slot);
      const auto records = std::count(text.begin(), text.end(), '\r');
      if (text.back() != '\r' || std::count(text.begin(), text.end(), '/') != 3 * records) return false;
    }
    return ended.code() == Status::Code::out_of_memory && ended.message() == "Out of memory";
  };
  EXPECT_EQ(exit_status_with_memory_cut(GetParam(), work, whole_records), 0);
}
INSTANTIATE_TEST_SUITE_P(Headroom, OutOfMemoryTest, ::testing::Values(std::size_t{256} << 20, std::size_t{4} << 20));

// The guard's estimate beside the work the calls of the run do, counted on
// this thread. Where the seeds are selective (random letters) it is the
// starts they propose; where every position repeats every other (a run of
// A, an AC repeat) the calls go to the scan, and it follows their hits,
// which grow with the square of the stretch.
struct CountedHits {
  std::int64_t count = 0;
  void hit(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { ++count; }
};

TEST(GuardEstimateTest, FollowsTheWorkOfTheCalls) {
  // Small enough that every call is made in seconds under the thread
  // sanitizer too, large enough that the estimate samples the calls.
  std::string ac_repeat;
  for (int k = 0; k < 750; ++k) ac_repeat += "AC";
  const struct {
    const char* name;
    std::string letters;
    bool selective;
  } inputs[] = {
      {"random letters", random_letters(20'000, 5), true},
      {"poly-A", std::string(1'500, 'A'), false},
      {"AC repeat", ac_repeat, false},
  };
  const std::atomic<bool> never{false};
  for (const auto& input : inputs) {
    Store store(static_cast<std::int64_t>(input.letters.size()) + 1'000);
    ASSERT_TRUE(store.allocate_store().ok());
    load_letters(store, input.letters);
    const SuffixIndex index = *SuffixIndex::build(store.sequence(), 2, never);
    for (std::int32_t budget = 0; budget <= 3; ++budget) {
      SCOPED_TRACE(std::string(input.name) + ", budget " + std::to_string(budget));
      SearchRequest request = tandem(static_cast<std::int32_t>(input.letters.size()));
      request.budget = budget;
      const LoopRange range = loop_range_of(store, request);
      const std::int64_t estimate = estimated_comparisons(store, index, request, range);

      this_thread_work() = {};
      CountedHits hits;
      for (std::int64_t i = range.first; i <= range.last; ++i) {
        SelfComparison options{.min_length = request.min_length, .budget = budget};
        options.search_index = static_cast<std::int32_t>(i);
        find_self_hits(store.sequence(), &index, options, hits);
      }
      const CallWork work = this_thread_work();
      if (input.selective) {
        // Above it by what the calls near the end, left to the scan, might find.
        EXPECT_GE(estimate, work.proposed);
        EXPECT_LE(estimate, 3 * work.proposed / 2);
      } else {
        EXPECT_GT(work.scanned, 0);
        // Each hit, read to the end of the stretch, at the scan's price of one:
        // 16 proposed starts (the copies in the range are estimated by its share).
        EXPECT_GE(estimate, 15 * hits.count);
        EXPECT_LE(estimate, 17 * hits.count + static_cast<std::int64_t>(input.letters.size()));
      }
    }
  }
}

// A search whose seeds propose few starts runs, however many pairs share
// a seed as short as the budget's pigeonholes: budget 3 at length 20 on
// random letters is cut into two pieces of 10 letters, not four of 5. The
// same search on a run of A, where every position repeats every other, is
// refused, before any record is written.
TEST(GuardEstimateTest, RefusesWhatTheSeedsMakeLongOnly) {
  // Between the two counts on 200,000 random letters: 3.9 * 10^7 pairs share
  // 5 letters, the plan's seeds propose 2.4 * 10^6 starts (guard_bench).
  const std::int64_t bound = 10'000'000;
  const struct {
    std::string letters;
    bool refused;
  } inputs[] = {{random_letters(200'000, 3), false}, {std::string(20'000, 'A'), true}};
  for (const auto& input : inputs) {
    Store store(static_cast<std::int64_t>(input.letters.size()) + 1'000);
    ASSERT_TRUE(store.allocate_store().ok());
    load_letters(store, input.letters);
    SequenceIndex index;
    SearchRequest request = tandem(static_cast<std::int32_t>(input.letters.size()));
    request.budget = 3;
    const Status status = run_to_end(store, request, {.workers = 4, .index = &index, .most_pairs = bound});
    EXPECT_EQ(status.code(), input.refused ? Status::Code::too_much_work : Status::Code::ok) << status.message();
    if (input.refused) {
      EXPECT_TRUE(filled_slots(store).empty());
    }
  }
}

}  // namespace
}  // namespace rovalta
