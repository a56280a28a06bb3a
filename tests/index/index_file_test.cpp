// The index kept in a file: saved by the first process that builds it,
// mapped by later ones on the same letters, never used for other letters
// and never written over a file that is not an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

#include "index/sequence_index.h"
#include "support/kernel_testing.h"
#include "support/test_support.h"

namespace rovalta {
namespace {

using testing::contents;

class IndexFileTest : public ::testing::Test {
 protected:
  IndexFileTest() : folder_("rovalta-index-file") {}

  // A store holding `letters`, as a process of its own would load them.
  std::unique_ptr<Store> loaded(const std::string& letters) {
    auto store = std::make_unique<Store>(40'000);
    EXPECT_TRUE(store->allocate_store().ok());
    testing::load_letters(*store, letters);
    return store;
  }

  // The index of `store` as a new process finds it, keeping it in `file`.
  const SuffixIndex* index_of(const Store& store, SequenceIndex& index, const std::string& file) {
    index.keep_in(file);
    StatusOr<const SuffixIndex*> ready = index.build_for(store, 3, never_);
    EXPECT_TRUE(ready.ok()) << ready.status().message();
    return ready.ok() ? *ready : nullptr;
  }

  std::string path(const std::string& name) const { return folder_.path(name); }
  std::string file(const std::string& name, const std::string& bytes) const { return folder_.file(name, bytes); }

 private:
  testing::TempFolder folder_;
  const std::atomic<bool> never_{false};
};

TEST_F(IndexFileTest, ALaterProcessMapsTheIndexTheFirstOneSaved) {
  std::string letters = testing::random_letters(30'000, 3);
  letters.replace(20'000, 2'000, letters.substr(1'000, 2'000));  // a long repeat for the common prefixes
  letters.replace(25'000, 400, std::string(400, 'N'));
  const auto store = loaded(letters);
  const std::string file = path("g.rvi");

  SequenceIndex first;
  const SuffixIndex* built = index_of(*store, first, file);
  ASSERT_TRUE(built);
  EXPECT_TRUE(first.file_use().saved);
  EXPECT_EQ(first.builds(), 1);

  SequenceIndex later;
  const SuffixIndex* mapped = index_of(*store, later, file);
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(later.file_use().mapped);
  EXPECT_EQ(later.builds(), 0);
  EXPECT_TRUE(later.file_use().trouble.empty());
  ASSERT_EQ(mapped->size(), built->size());
  EXPECT_NE(mapped->build_number(), built->build_number());
  for (std::int32_t i = 0; i < built->size(); ++i) {
    ASSERT_EQ(mapped->suffix(i), built->suffix(i)) << i;
    ASSERT_EQ(mapped->repeated_prefix(i), built->repeated_prefix(i)) << i;
  }
  for (const std::int32_t at : {0, 1'000, 20'500, 29'980}) {
    const SuffixIndex::Interval a = built->interval_at(at, 18), b = mapped->interval_at(at, 18);
    EXPECT_EQ(std::pair(a.lo, a.hi), std::pair(b.lo, b.hi)) << at;
  }
  EXPECT_EQ(mapped->pairs_sharing(30), built->pairs_sharing(30));
  EXPECT_TRUE(std::ranges::equal(mapped->letters(), built->letters()));
}

// What the file holds is used only when it is the index of these letters,
// in this build's format; else a new one is built and replaces it, and why
// is said. A file that is no index is never replaced.
TEST_F(IndexFileTest, AFileOfOtherLettersIsRebuiltAndAFileOfOtherKindRefused) {
  const std::string saved = path("g.rvi");
  const std::string letters = testing::random_letters(20'000, 4);
  {
    SequenceIndex of_others;
    ASSERT_TRUE(index_of(*loaded(testing::random_letters(20'000, 5)), of_others, saved));
  }
  const auto store = loaded(letters);
  SequenceIndex index;
  ASSERT_TRUE(index_of(*store, index, saved));
  EXPECT_FALSE(index.file_use().mapped);
  EXPECT_TRUE(index.file_use().saved);
  EXPECT_NE(index.file_use().trouble.find("holds the index of other letters"), std::string::npos)
      << index.file_use().trouble;

  // Cut short, as by a full disk or a copy that broke off.
  std::filesystem::resize_file(saved, std::filesystem::file_size(saved) / 2);
  SequenceIndex after_cut;
  ASSERT_TRUE(index_of(*store, after_cut, saved));
  EXPECT_NE(after_cut.file_use().trouble.find("is cut short"), std::string::npos) << after_cut.file_use().trouble;
  SequenceIndex again;
  ASSERT_TRUE(index_of(*store, again, saved));
  EXPECT_TRUE(again.file_use().mapped);

  const std::string other = file("notes.txt", "not an index");
  SequenceIndex refused;
  refused.keep_in(other);
  const std::atomic<bool> never{false};
  const StatusOr<const SuffixIndex*> ready = refused.build_for(*store, 2, never);
  EXPECT_EQ(ready.status().code(), Status::Code::bad_value);
  EXPECT_EQ(contents(other), "not an index");
}

}  // namespace
}  // namespace rovalta
