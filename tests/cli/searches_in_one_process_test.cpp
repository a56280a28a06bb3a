// Many searches on one loaded genome in one process, as the window runs
// them: the index is kept between searches and each worker keeps the runs of
// its last exact call, so any state one search leaves must not change what
// the next finds. Each search's records file is checked against that of a
// fresh rovalta-cli process with the same parameters.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "index/sequence_index.h"
#include "results/export.h"
#include "run/search_run.h"
#include "store/loader.h"
#include "support/test_support.h"

namespace rovalta {
namespace {

constexpr const char* kEcoli = "/usr/share/doc/ragout/examples/E.Coli/references/MG1655-K12.fasta.gz";

struct Search {
  const char* name;
  SearchRequest request;
};

// The command-line options that ask for `request`.
std::string options_of(const SearchRequest& request) {
  std::string options = request.kind == SearchKind::pattern ? "--pattern " + request.pattern
                                                            : "--tandem --start " + std::to_string(request.start);
  options += " --step " + std::to_string(request.step) + " -l " + std::to_string(request.min_length) + " --count " +
             std::to_string(request.range_end);
  if (request.budget) options += " -m " + std::to_string(*request.budget);
  if (request.inverted) options += " --inverted";
  if (request.complement) options += " --complement";
  if (!request.exclude_duplicates) options += " --keep-duplicates";
  return options;
}

TEST(SearchesInOneProcessTest, EachSearchWritesWhatAFreshProcessWrites) {
  ASSERT_TRUE(std::filesystem::exists(kEcoli)) << kEcoli << " is missing: scripts/setup installs ragout-examples";
  const testing::TempFolder folder("rovalta-one-process");
  Store store;
  ASSERT_TRUE(store.allocate_store().ok());
  LoadSinks quiet{.statistics = [](const FileStatistics&) {}, .file_finished = [] {}};
  ASSERT_TRUE(load_sequence_files(store, {kEcoli}, quiet).ok());
  SequenceIndex index;

  // Every kind of copy, exact and with a budget, each after several
  // others; the minimum length, the step and the range change between
  // searches, and pattern searches come in between. A stretch of the
  // genome's own letters serves as the pattern, so that it is found.
  const std::string pattern(reinterpret_cast<const char*>(store.sequence().data) + 223'771, 60);
  const auto tandem = [](std::int32_t start, std::int32_t step, std::int32_t range_end, std::int32_t min_length,
                         bool inverted, bool complement, std::optional<std::int32_t> budget = std::nullopt) {
    SearchRequest request;
    request.start = start, request.step = step, request.range_end = range_end, request.min_length = min_length;
    request.inverted = inverted, request.complement = complement, request.budget = budget;
    return request;
  };
  SearchRequest matches;
  matches.kind = SearchKind::pattern;
  matches.pattern = pattern;
  matches.min_length = 16;
  SearchRequest matches_with_budget = matches;
  matches_with_budget.budget = 2;
  matches_with_budget.inverted = true;
  // In the errors mode the range counts iterations, whose positions are
  // multiples of the step.
  const std::vector<Search> searches = {
      {"direct", tandem(223'000, 1, 283'000, 20, false, false)},
      {"direct, one letter longer", tandem(223'000, 1, 283'000, 21, false, false)},
      {"reverse complement, budget 1", tandem(0, 3, 100'000, 20, true, true, 1)},
      {"mirror", tandem(4'000'000, 2, 4'200'000, 14, true, false)},
      {"pattern", matches},
      {"complement, budget 1", tandem(1'000'000, 1, 1'060'000, 16, false, true, 1)},
      {"direct, budget 1", tandem(1'500'000, 2, 1'550'000, 20, false, false, 1)},
      {"reverse complement", tandem(223'000, 1, 343'000, 20, true, true)},
      {"mirror, budget 1", tandem(100'000, 1, 160'000, 18, true, false, 1)},
      {"complement", tandem(2'000'000, 3, 2'300'000, 16, false, true)},
      {"pattern, backward, budget 2", matches_with_budget},
      {"direct, step 2, the same stretch", tandem(223'000, 2, 343'000, 20, false, false)},
      {"reverse complement, longer", tandem(223'000, 1, 343'000, 31, true, true)},
      {"direct, duplicates kept",
       [&] {
         SearchRequest kept = tandem(223'000, 1, 253'000, 20, false, false);
         kept.exclude_duplicates = false;
         return kept;
       }()},
      {"direct again", tandem(223'000, 1, 283'000, 20, false, false)},
  };
  for (const Search& search : searches) {
    SCOPED_TRACE(search.name);
    StatusOr<std::unique_ptr<SearchRun>> started =
        SearchRun::start(store, search.request, {.workers = 16, .index = &index});
    ASSERT_TRUE(started.ok()) << started.status().message();
    ASSERT_TRUE((*started)->wait().ok());
    const std::string kept = folder.path("kept.txt"), fresh = folder.path("fresh.txt");
    ASSERT_TRUE(write_records_file((*started)->results(), kept).ok());
    const std::string command = std::string(ROVALTA_CLI) + " -q " + kEcoli + " " + options_of(search.request) + " -o " +
                                fresh + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string records = testing::contents(kept);
    EXPECT_GT(records.size(), 0u);
    EXPECT_TRUE(records == testing::contents(fresh)) << command;
  }
  EXPECT_EQ(index.builds(), 1);
}

}  // namespace
}  // namespace rovalta
