// Probe sets run on one pool: whole probes against a letter-by-letter
// reference, pieces against a pattern run of each probe alone, the index's
// estimate of them, and the refusal above a bound.
#include "run/probe_set_run.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernels/letters.h"
#include "records/registry.h"
#include "support/kernel_testing.h"
#include "support/runs.h"
#include "support/test_support.h"

namespace rovalta {
namespace {

using testing::load_letters;
using testing::random_letters;

// "probe/strand/F1/F2/F3/F4" lines.
std::string line_of(std::int32_t probe, bool other_strand, const RepeatRecord& f) {
  return std::to_string(probe) + (other_strand ? "-" : "+") + std::to_string(f.search_index) + "/" +
         std::to_string(f.start) + "/" + std::to_string(f.length) + "/" + std::to_string(f.end) + "\n";
}

struct Finished {
  Status status;
  std::string records;
  std::int64_t count = 0;
};

Finished run_probes(Store& store, const ProbeSet& set, ProbeRunOptions options) {
  Finished finished;
  options.records = [&finished](const ProbeRecord& r) {
    finished.records += line_of(r.probe, r.other_strand, r.fields);
    ++finished.count;
  };
  StatusOr<std::unique_ptr<ProbeSetRun>> started = ProbeSetRun::start(store, set, std::move(options));
  finished.status = started.ok() ? (*started)->wait() : started.status();
  return finished;
}

// What pattern runs of each probe alone write, strand after strand.
std::string one_probe_at_a_time(Store& store, const ProbeSet& set) {
  std::string records;
  for (std::size_t k = 0; k < set.probes.size(); ++k) {
    for (const bool other_strand : {false, true}) {
      if (other_strand && !set.both_strands) break;
      SearchRequest request;
      request.kind = SearchKind::pattern;
      request.min_length = set.min_length;
      request.budget = set.budget;
      request.inverted = set.backward;
      request.exclude_duplicates = set.exclude_duplicates;
      request.range_end = store.sequence().c;
      request.pattern = other_strand ? reverse_complement(set.probes[k]) : set.probes[k];
      RunOptions options{.records = [&](const RepeatRecord& f) {
        records += line_of(static_cast<std::int32_t>(k), other_strand, f);
      }};
      EXPECT_TRUE(testing::run_to_end(store, request, std::move(options)).ok());
    }
  }
  return records;
}

// Random letters with copies of their own stretches, some a letter off.
std::string letters_with_copies(std::size_t n, std::uint32_t seed) {
  std::string letters = random_letters(n, seed);
  std::mt19937 random(seed);
  for (int k = 0; k < 60; ++k) {
    const std::size_t length = 10 + random() % 60, from = random() % (n - length), to = random() % (n - length);
    std::string copy = letters.substr(from, length);
    if (k % 3 == 0) copy[length / 2] = "ACGT"[random() % 4];
    letters.replace(to, length, copy);
  }
  return letters;
}

// Probes cut from `letters`, some with a letter or two changed, some from
// the other strand, some made up.
std::vector<std::string> probes_from(const std::string& letters, int count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> probes;
  for (int k = 0; k < count; ++k) {
    const std::size_t length = 12 + random() % 30;
    std::string probe = k % 7 == 6 ? random_letters(length, seed + k)
                                   : letters.substr(random() % (letters.size() - length), length);
    for (int changed = k % 3; changed > 0; --changed) probe[random() % length] = "ACGT"[random() % 4];
    if (k % 4 == 3) probe = reverse_complement(probe);
    probes.push_back(probe);
  }
  // The same probe twice in a row, whose keys are the same, and one of a
  // letter repeated, whose offsets chain.
  probes.insert(probes.begin() + 1, probes.front());
  probes.push_back(std::string(30, 'A'));
  return probes;
}

// The hits of whole probes, letter by letter: every place of every probe
// (and, on both strands, of its reverse complement), in that order, whose
// mismatches are within the budget and whose letters lie inside one
// record (none given: the buffer is one).
std::string whole_probe_hits(std::string_view data, const ProbeSet& set, const std::vector<SequenceRecord>& records) {
  const auto inside_one_record = [&](std::size_t from, std::size_t to) {
    return records.empty() || std::any_of(records.begin(), records.end(), [&](const SequenceRecord& r) {
             return r.begin <= static_cast<std::int64_t>(from) && static_cast<std::int64_t>(to) < r.end;
           });
  };
  std::string hits;
  for (std::size_t k = 0; k < set.probes.size(); ++k) {
    for (const bool other_strand : {false, true}) {
      if (other_strand && !set.both_strands) break;
      const std::string probe = other_strand ? reverse_complement(set.probes[k]) : set.probes[k];
      const std::size_t length = probe.size();
      for (std::size_t at = 0; length > 0 && at + length <= data.size(); ++at) {
        std::int32_t mismatches = 0;
        for (std::size_t j = 0; j < length; ++j)
          mismatches += !code_matches(static_cast<std::uint8_t>(probe[j]), static_cast<std::uint8_t>(data[at + j]));
        if (mismatches > set.budget || !inside_one_record(at, at + length - 1)) continue;
        const auto start = static_cast<std::int32_t>(at), last = static_cast<std::int32_t>(at + length - 1);
        hits += line_of(static_cast<std::int32_t>(k), other_strand, {0, start, last - start + 1, last});
      }
    }
  }
  return hits;
}

// Whole probes on a few records back to back: at the buffer's ends and the
// records', across a junction, at overlapping places, with IUPAC codes, on
// both strands, and nowhere.
TEST(WholeProbeTest, HitsAreThoseOfTheReference) {
  // Records: "GATTACAGATTACA" 0-13, "AAAAAAAA" 14-21, "CCGGTTAACCGGNACGTT" 22-39.
  const std::string data = "GATTACAGATTACA" "AAAAAAAA" "CCGGTTAACCGGNACGTT";
  const std::vector<SequenceRecord> records = {{"one", 0, 14}, {"two", 14, 22}, {"three", 22, 40}};
  const auto store = testing::make_store(data);
  SequenceIndex index;
  struct Case {
    const char* what;
    std::vector<std::string> probes;
    std::int32_t budget;
    bool both_strands;
    std::int64_t hits;  // the reference's, so that a case cannot pass by finding nothing
  };
  const Case cases[] = {
      {"the buffer's first letters, twice", {"GATTAC"}, 0, false, 2},
      {"the buffer's last letters", {"ACGTT"}, 0, false, 1},
      {"a record's last and the next one's first letters", {"TACA", "AAAACC", "ACAAAA"}, 0, false, 2},
      {"overlapping places", {"AAAA", "AAAAA"}, 1, false, 5 + 4},
      {"a mismatch anywhere, the first or the last letter", {"CATTACAG", "GATTACAC"}, 1, false, 2},
      {"IUPAC codes: R, Y and N", {"GAYTRCA", "GANTACA", "CCGGNA"}, 0, false, 2},
      {"N costs a mismatch, also against the data's N", {"GANTACA", "CCGGNA"}, 1, false, 3},
      {"the other strand, palindromes on both", {"TGTAATC", "ACGT", "TTAA"}, 0, true, 6},
      {"codes on the other strand", {"TGTAWTC", "TTRRCC"}, 0, true, 4},
      {"nowhere, and every place but across a junction", {"GCGCGCGC", "NN"}, 2, true, 2 * 37},
  };
  for (const Case& test : cases) {
    const ProbeSet set{.probes = test.probes, .budget = test.budget, .both_strands = test.both_strands};
    const std::string expected = whole_probe_hits(data, set, records);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), test.hits) << test.what << "\n" << expected;
    for (SequenceIndex* with : {static_cast<SequenceIndex*>(nullptr), &index}) {
      for (const int workers : {1, 4}) {
        const Finished found = run_probes(*store, set, {.workers = workers, .index = with, .sequence_records = records});
        ASSERT_TRUE(found.status.ok()) << found.status.message();
        EXPECT_EQ(found.records, expected) << test.what << ", " << workers << " workers, index " << (with != nullptr);
      }
    }
  }
}

class ProbeSetRunTest : public ::testing::Test {
 protected:
  ProbeSetRunTest() : store(20'000) {
    EXPECT_TRUE(store.allocate_store().ok());
    letters = letters_with_copies(12'000, 31);
    letters.replace(5'000, 60, std::string(60, 'A'));
    load_letters(store, letters);
  }

  Store store;
  std::string letters;
  SequenceIndex index;
};

// Pieces: on any number of workers, with the index or without, the records
// come probe after probe as each probe's own pattern run writes them.
TEST_F(ProbeSetRunTest, PiecesAreThoseOfEachProbeAlone) {
  ProbeSet set{.probes = probes_from(letters, 40, 32), .pieces = true};
  struct Case {
    std::int32_t min_length, budget;
    bool backward, both_strands, exclude_duplicates;
  };
  for (const Case& test : {Case{12, 0, false, false, true}, Case{12, 1, false, true, true},
                           Case{14, 2, false, true, true}, Case{10, 1, true, false, true},
                           Case{12, 1, false, true, false}}) {
    set.min_length = test.min_length;
    set.budget = test.budget;
    set.backward = test.backward;
    set.both_strands = test.both_strands;
    set.exclude_duplicates = test.exclude_duplicates;
    const std::string expected = one_probe_at_a_time(store, set);
    ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 40) << test.min_length << "/" << test.budget;
    for (SequenceIndex* with : {static_cast<SequenceIndex*>(nullptr), &index}) {
      for (const int workers : {1, 3, 10}) {
        const Finished found = run_probes(store, set, {.workers = workers, .index = with});
        ASSERT_TRUE(found.status.ok()) << found.status.message();
        EXPECT_EQ(found.records, expected) << "-l " << test.min_length << " -m " << test.budget << ", backward "
                                           << test.backward << ", both strands " << test.both_strands
                                           << ", duplicates excluded " << test.exclude_duplicates << ", " << workers
                                           << " workers, index " << (with != nullptr);
      }
    }
  }
  EXPECT_EQ(index.builds(), 1);
}

// The index counts the records of exact probes of A, C, G and T as the run
// writes them, and bounds those of the others, of whole probes and pieces.
TEST_F(ProbeSetRunTest, EstimateCountsExactProbesAndBoundsTheOthers) {
  ProbeSet set{.probes = probes_from(letters, 40, 33), .min_length = 12};
  const std::atomic<bool> never{false};
  const SuffixIndex* suffixes = *index.build_for(store, 2, never);
  struct Case {
    std::int32_t budget;
    bool backward, both_strands, exclude_duplicates, degenerate;
  };
  for (const Case& test : {Case{0, false, false, true, false}, Case{0, false, true, false, false},
                           Case{0, true, false, true, false}, Case{1, false, true, true, false},
                           Case{3, false, false, true, false}, Case{0, false, true, true, true},
                           Case{2, false, true, true, true}}) {
    ProbeSet asked = set;
    asked.budget = test.budget;
    asked.backward = test.backward;
    asked.both_strands = test.both_strands;
    asked.exclude_duplicates = test.exclude_duplicates;
    if (test.degenerate)
      for (std::string& probe : asked.probes) probe[probe.size() / 3] = probe.size() % 2 ? 'N' : 'R';
    for (const bool pieces : {true, false}) {
      asked.pieces = pieces;
      const Finished found = run_probes(store, asked, {.workers = 4, .index = &index});
      ASSERT_TRUE(found.status.ok());
      const ProbeRecordEstimate estimate = estimated_probe_records(*suffixes, asked, 3);
      const bool counted = test.budget == 0 && !test.degenerate;
      EXPECT_EQ(estimate.bound, !counted) << test.budget;
      if (counted) {
        EXPECT_EQ(estimate.records, found.count) << "backward " << test.backward << ", both strands "
                                                 << test.both_strands << ", duplicates excluded "
                                                 << test.exclude_duplicates << ", pieces " << pieces;
      } else {
        EXPECT_GE(estimate.records, found.count)
            << "-m " << test.budget << ", degenerate " << test.degenerate << ", pieces " << pieces;
      }
    }
  }
}

// Many probes, cut from the letters with some changed and made up, on
// records back to back: the reference's hits at every budget, forwards and
// on both strands; read backwards, those of pieces as long as the probe.
TEST_F(ProbeSetRunTest, WholeProbesAreThoseOfTheReference) {
  std::vector<SequenceRecord> records;
  const std::int32_t letter_count = store.sequence().c;
  for (std::int32_t begin = 0; begin < letter_count; begin += 997)
    records.push_back({"r", begin, std::min(begin + 997, letter_count)});
  std::vector<std::string> probes = probes_from(letters, 60, 35);
  probes[5][3] = 'R', probes[8][1] = 'N', probes[13][0] = 'Y', probes[13][2] = 'S';
  for (const std::int32_t budget : {0, 1, 3}) {
    for (const bool both_strands : {false, true}) {
      const ProbeSet set{.probes = probes, .budget = budget, .both_strands = both_strands};
      const std::string expected = whole_probe_hits(letters, set, records);
      ASSERT_GT(std::count(expected.begin(), expected.end(), '\n'), 40) << budget;
      for (SequenceIndex* with : {static_cast<SequenceIndex*>(nullptr), &index}) {
        const Finished found = run_probes(store, set, {.workers = 3, .index = with, .sequence_records = records});
        ASSERT_TRUE(found.status.ok()) << found.status.message();
        EXPECT_EQ(found.records, expected) << "-m " << budget << ", both strands " << both_strands << ", index "
                                           << (with != nullptr);
      }
    }
  }
  // Read backwards, a whole probe is its one piece as long as itself.
  const ProbeSet backward{.probes = probes, .budget = 1, .backward = true};
  std::string pieces;
  for (std::size_t k = 0; k < probes.size(); ++k) {
    ProbeSet one{.probes = {probes[k]}, .pieces = true, .min_length = static_cast<std::int32_t>(probes[k].size()),
                 .budget = 1, .backward = true};
    std::string lines = run_probes(store, one, {.index = &index}).records;
    for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) lines.replace(at, 1, std::to_string(k));
    pieces += lines;
  }
  ASSERT_GT(std::count(pieces.begin(), pieces.end(), '\n'), 30);
  EXPECT_EQ(run_probes(store, backward, {.workers = 3, .index = &index}).records, pieces);
}

// Above the caller's bound the run is refused before any offset is
// searched, with the estimate and the bound; at or below it, it runs.
TEST(ProbeSetBoundTest, RunAboveTheBoundIsRefusedBeforeItsSearch) {
  Store store(2'000);
  ASSERT_TRUE(store.allocate_store().ok());
  load_letters(store, std::string(1'000, 'A'));
  SequenceIndex index;
  const ProbeSet set{.probes = std::vector<std::string>(50, "AAAA"), .min_length = 4};
  const std::int64_t hits = 50 * 997;  // every start but the last of each probe
  const Finished refused = run_probes(store, set, {.index = &index, .most_records = hits - 1});
  EXPECT_EQ(refused.status.code(), Status::Code::too_much_work);
  EXPECT_EQ(refused.status.message().find("This probe set would write about " + std::to_string(hits) +
                                          " hits, more than " + std::to_string(hits - 1) + ": "),
            0u)
      << refused.status.message();
  EXPECT_EQ(refused.count, 0);

  const Finished allowed = run_probes(store, set, {.index = &index, .most_records = hits});
  EXPECT_TRUE(allowed.status.ok());
  EXPECT_EQ(allowed.count, hits);
  const Finished unbounded = run_probes(store, set, {.index = &index});
  EXPECT_EQ(unbounded.count, hits);

}

// Probes whose records the index only bounds are counted, writing nothing,
// when the bound passes the caller's: they run when the count does not,
// and are refused with the count when it does.
TEST_F(ProbeSetRunTest, BoundedRecordsAreCountedBeforeARefusal) {
  const ProbeSet set{
      .probes = probes_from(letters, 40, 34), .pieces = true, .min_length = 10, .budget = 2, .both_strands = true};
  const Finished unbounded = run_probes(store, set, {.workers = 3, .index = &index});
  ASSERT_TRUE(unbounded.status.ok());
  const std::atomic<bool> never{false};
  const ProbeRecordEstimate bound = estimated_probe_records(**index.build_for(store, 2, never), set, 3);
  ASSERT_TRUE(bound.bound);
  ASSERT_GT(bound.records, 4 * unbounded.count);

  const Finished counted = run_probes(store, set, {.workers = 3, .index = &index, .most_records = bound.records - 1});
  EXPECT_TRUE(counted.status.ok()) << counted.status.message();
  EXPECT_EQ(counted.records, unbounded.records);

  const Finished refused = run_probes(store, set, {.workers = 3, .index = &index, .most_records = unbounded.count - 1});
  EXPECT_EQ(refused.status.code(), Status::Code::too_much_work);
  const std::string said_first = "This probe set would write about ";
  EXPECT_EQ(refused.status.message().find(said_first), 0u) << refused.status.message();
  const std::int64_t said = std::stoll(refused.status.message().substr(said_first.size()));
  EXPECT_GE(said, unbounded.count);
  EXPECT_LT(said, 4 * unbounded.count);  // scaled up from the offsets counted when it stopped early
  EXPECT_EQ(refused.count, 0);
}

TEST(ProbeSetBoundTest, ProbesOfOtherBytesAreRefused) {
  Store store(2'000);
  ASSERT_TRUE(store.allocate_store().ok());
  load_letters(store, "ACGTACGT");
  for (const ProbeSet& set : {ProbeSet{.probes = {"ACGT", "AC-GT"}, .min_length = 2},
                              ProbeSet{.probes = {"ACGT"}, .min_length = 0}}) {
    const Finished refused = run_probes(store, set, {});
    EXPECT_EQ(refused.status.code(), Status::Code::bad_value) << refused.status.message();
  }
}

}  // namespace
}  // namespace rovalta
