// The index kept in a file: saved by the first process that builds it,
// mapped by later ones on the same letters, never used for other letters
// and never written over a file that is not an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "index/sequence_index.h"
#include "run/search_run.h"
#include "support/index_files.h"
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

// A file whose arrays were damaged (a bad sector, a copy that went wrong),
// or crafted with digests that match but values that are no places in the
// data, is never used: the index is built anew and replaces it, and why is
// said. Each case edits the file a first process saved.
TEST_F(IndexFileTest, ADamagedOrCraftedFileIsRebuiltAndReplaced) {
  using index_file::Array;
  constexpr std::int32_t kLetters = 30'000;
  const std::string letters = testing::random_letters(kLetters, 6);
  const auto store = loaded(letters);
  SequenceIndex first;
  const SuffixIndex* built = index_of(*store, first, path("saved.rvi"));
  ASSERT_TRUE(built);
  const std::string saved = contents(path("saved.rvi"));
  const index_file::Layout layout(kLetters);
  // The bytes of `array` from its `at`-th one on.
  const auto in = [&layout](std::string& bytes, Array array, std::size_t at) {
    return bytes.data() + layout.of(array).offset + at;
  };
  const auto put_int = [&](std::string& bytes, Array array, std::size_t entry, std::int32_t value) {
    std::memcpy(in(bytes, array, entry * sizeof value), &value, sizeof value);
  };
  const struct {
    const char* what;
    std::function<void(std::string&)> edit;
    bool resealed;  // the digests written anew for the edited arrays
    const char* trouble;
  } cases[] = {
      {"a page of the suffix array zeroed", [&](std::string& b) { std::memset(in(b, Array::suffixes, 4096), 0, 4096); },
       false, "is damaged: its suffix array, bytes 4096 to 124096 of the file, differs from what was saved"},
      {"a page of its inverse zeroed", [&](std::string& b) { std::memset(in(b, Array::ranks, 8192), 0, 4096); }, false,
       "is damaged: its inverse suffix array"},
      {"a common prefix changed", [&](std::string& b) { *in(b, Array::common, 777) ^= 1; }, false,
       "is damaged: its common prefix lengths"},
      {"a repeated prefix changed", [&](std::string& b) { *in(b, Array::repeated, 29'999) ^= 0x80; }, false,
       "is damaged: its repeated prefix lengths"},
      {"a prefix table page zeroed", [&](std::string& b) { std::memset(in(b, Array::intervals, 1 << 20), 0, 4096); },
       false, "is damaged: its prefix table"},
      {"a word of the bitmap changed", [&](std::string& b) { *in(b, Array::words, 123'456) ^= 4; }, false,
       "is damaged: its word bitmap"},
      {"a digest changed", [&](std::string& b) { b[layout.digests + 9] ^= 1; }, false,
       "is damaged: its header or digests differ from those saved"},
      {"a suffix far past the letters", [&](std::string& b) { put_int(b, Array::suffixes, 100, 0x7fffffff); }, true,
       "is damaged: its suffix array, bytes 4096 to 124096 of the file, holds places past the letters"},
      {"a negative rank", [&](std::string& b) { put_int(b, Array::ranks, 7, -1); }, true,
       "is damaged: its inverse suffix array, bytes 126976 to 246976 of the file, holds places past the letters"},
      {"an interval past the letters",
       [&](std::string& b) { put_int(b, Array::intervals, 2 * 5'000 + 1, kLetters + 1); }, true,
       "is damaged: its prefix table, bytes 315392 to 1363968 of the file, holds places past the letters"},
      {"the first and last suffixes swapped",
       [&](std::string& b) {
         put_int(b, Array::suffixes, 0, built->suffix(kLetters - 1));
         put_int(b, Array::suffixes, kLetters - 1, built->suffix(0));
       },
       true, "is damaged: its suffix array is not in order"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    std::string bytes = saved;
    test.edit(bytes);
    if (test.resealed) testing::reseal_index(bytes, kLetters);
    const std::string file = path("edited.rvi");
    std::ofstream(file, std::ios::binary) << bytes;
    SequenceIndex damaged;
    const SuffixIndex* rebuilt = index_of(*store, damaged, file);
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(damaged.file_use().mapped);
    EXPECT_TRUE(damaged.file_use().saved);
    EXPECT_NE(damaged.file_use().trouble.find(test.trouble), std::string::npos) << damaged.file_use().trouble;
    EXPECT_EQ(contents(file), saved);  // replaced by the index as it was saved
    for (std::int32_t i = 0; i < kLetters; i += 97) ASSERT_EQ(rebuilt->suffix(i), built->suffix(i));
  }
}

// A file written over in place while a process maps it (cp onto it) loses
// the pages it had, and then holds other values: every value the index reads
// stays a place in the data, and a search from it fails, saying why, rather
// than giving its records or faulting.
TEST_F(IndexFileTest, AFileWrittenOverWhileMappedFailsTheSearch) {
  constexpr std::int32_t kLetters = 30'000;
  std::string letters = testing::random_letters(kLetters, 8);
  letters.replace(20'000, 2'000, letters.substr(1'000, 2'000));
  const auto store = loaded(letters);
  const std::string file = path("mapped.rvi");
  {
    SequenceIndex first;
    ASSERT_TRUE(index_of(*store, first, file));
  }
  SequenceIndex later;
  const SuffixIndex* mapped = index_of(*store, later, file);
  ASSERT_TRUE(mapped && later.file_use().mapped);
  EXPECT_TRUE(mapped->file_unchanged().ok());
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(file));
  // As cp writes: the file cut to nothing, then bytes of another kind
  // written, for an eighth of its length: past them, its arrays' pages are lost.
  const int out = open(file.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(out, 0);
  const std::string other(size / 2, '\xff');
  ASSERT_EQ(write(out, other.data(), other.size()), static_cast<ssize_t>(other.size()));
  close(out);

  for (std::int32_t i = 0; i < kLetters; ++i) {
    const std::int32_t q = mapped->suffix(i);
    ASSERT_TRUE(q >= 0 && q < kLetters) << i;
  }
  for (const std::int32_t at : {0, 1'000, 20'500, 29'970}) {
    const SuffixIndex::Interval found = mapped->interval_at(at, 30);
    EXPECT_TRUE(found.lo >= 0 && found.lo <= found.hi && found.hi <= kLetters) << at;
    const auto* text = reinterpret_cast<const std::uint8_t*>(letters.data() + at);  // through the table and the words
    const SuffixIndex::Interval looked_up = mapped->interval_of(text, 20);
    EXPECT_TRUE(looked_up.lo >= 0 && looked_up.lo <= looked_up.hi && looked_up.hi <= kLetters) << at;
  }
  const Status said = mapped->file_unchanged();
  EXPECT_EQ(said.code(), Status::Code::read_failed);
  EXPECT_EQ(said.message(), "The index file \"" + file +
                                "\" was written while the search read it, so its results are not used; run the "
                                "search again");

  SearchRequest request;
  request.min_length = 30;
  request.range_end = kLetters;
  StatusOr<std::unique_ptr<SearchRun>> run = SearchRun::start(*store, request, {.workers = 3, .index = &later});
  ASSERT_TRUE(run.ok());
  EXPECT_EQ((*run)->wait().message(), said.message());
}

}  // namespace
}  // namespace rovalta
