#include "results/export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "kernels/letters.h"
#include "records/registry.h"
#include "support/kernel_testing.h"
#include "support/test_support.h"

namespace rovalta {
namespace {

namespace fs = std::filesystem;
using testing::contents;

class ExportTest : public ::testing::Test {
 protected:
  ExportTest() : store(1000), dir_("rovalta-export") { EXPECT_TRUE(store.allocate_store().ok()); }

  void load(const std::string& letters) { testing::load_letters(store, letters); }

  std::string path(const std::string& name) const { return dir_.path(name); }
  std::size_t files_in_dir() const { return dir_.entries(); }

  Store store;
  // The slots as a tandem search with the defaults leaves them.
  const SearchResults results{store, std::make_shared<const SearchRequest>()};

 private:
  testing::TempFolder dir_;
};

TEST_F(ExportTest, WritesFilledSlotsBelowTheLoadedLengthInOrder) {
  load("ACGTACGTACGTAC");  // c = real_len = 14
  add_tandem_record(store, 4, 5, 3, 8);    // slot 5: the letters at 4, 5, 6
  add_tandem_record(store, 4, 9, 20, 29);  // a second record of slot 5 is not used for letters
  add_tandem_record(store, 0, 2, 0, 2);    // slot 1: length 0 gives an empty line
  add_tandem_record(store, 11, 1, 9, 9);   // slot 12: runs past c, letters up to c only
  add_tandem_record(store, 12, 3, 1, 4);   // slot 13: starts below c
  add_tandem_record(store, 13, 0, 5, 5);   // slot 14 = real_len: not visited
  store.search_arrays().tandem_array.append(0, "9/9/9/9\r");  // slot 0 is never visited

  ASSERT_TRUE(write_records_file(results, path("records.txt")).ok());
  EXPECT_EQ(contents(path("records.txt")),
            "0/2/0/2\r\r\n"
            "4/5/3/8\r4/9/20/29\r\r\n"
            "11/1/9/9\r\r\n"
            "12/3/1/4\r\r\n");
  ASSERT_TRUE(write_nucleotides_file(results, path("letters.txt")).ok());
  EXPECT_EQ(contents(path("letters.txt")), "\r\nACG\r\nTAC\r\nA\r\n");
}

// Letters as FASTA: an entry per record part, 1-based inclusive headers,
// 60 letters a line, nothing past the loaded letters or for a record
// without letters.
TEST_F(ExportTest, FastaEntriesArePartsOfSingleRecords) {
  const std::string a = testing::random_letters(70, 1), b = testing::random_letters(30, 2);
  load(a + b);
  const std::vector<SequenceRecord> records = {{"a", 0, 70}, {"empty", 70, 70}, {"b", 70, 100}};
  const struct {
    std::int64_t from, to;
    std::string entries;
  } cases[] = {
      {0, 70, ">a:1-70\n" + a.substr(0, 60) + "\n" + a.substr(60) + "\n"},
      {65, 75, ">a:66-70\n" + a.substr(65) + "\n>b:1-5\n" + b.substr(0, 5) + "\n"},
      {95, 200, ">b:26-30\n" + b.substr(25) + "\n"},
      {40, 40, ""},
  };
  for (const auto& test : cases) {
    std::string text = "kept:";
    append_fasta(text, store, records, test.from, test.to);
    EXPECT_EQ(text, "kept:" + test.entries) << test.from << "-" << test.to;
  }
  for (const auto& [name, fasta] : {std::pair{"x.fa", true}, {"x.fasta.gz", true}, {"x.fna", true},
                                    {"x.txt", false}, {"x.fa.txt", false}, {"fa", false}})
    EXPECT_EQ(names_fasta(name), fasta) << name;
}

// A .gz name writes BGZF (gzip members with the BC field) whose bytes,
// unpacked, are those of the plain name, the same on any number of
// compressing threads.
TEST_F(ExportTest, GzipNameWritesBlockedGzip) {
  load(std::string(1000, 'A'));
  for (std::int32_t slot = 1; slot < 1000; ++slot)
    for (std::int32_t k = 0; k < 30; ++k) add_tandem_record(store, slot, k, 1000 + k, 2000 + k);
  ASSERT_TRUE(write_records_file(results, path("records.txt")).ok());
  const std::string plain = contents(path("records.txt"));
  ASSERT_GT(plain.size(), 3u * 0xff00);  // several blocks
  std::string compressed_before;
  for (const int threads : {0, 1, 4}) {
    AtomicFile::set_compression_threads(threads);
    const std::string zipped = path("records.txt.gz");
    ASSERT_TRUE(write_records_file(results, zipped).ok()) << threads;
    const std::string compressed = contents(zipped);
    EXPECT_EQ(compressed.substr(12, 2), "BC") << threads;
    if (!compressed_before.empty()) {
      EXPECT_EQ(compressed, compressed_before) << threads;
    }
    compressed_before = compressed;
    gzFile in = gzopen(zipped.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string unpacked(plain.size() + 1, '\0');
    unpacked.resize(static_cast<std::size_t>(gzread(in, unpacked.data(), static_cast<unsigned>(unpacked.size()))));
    gzclose(in);
    EXPECT_EQ(unpacked, plain) << threads;
  }
  AtomicFile::set_compression_threads(0);
  EXPECT_EQ(files_in_dir(), 2u);  // no temporary left
}

TEST_F(ExportTest, NothingFoundGivesEmptyFiles) {
  load("A");  // real_len 1: no slot is visited
  add_tandem_record(store, 0, 0, 1, 1);
  for (auto write : {write_records_file, write_nucleotides_file}) {
    const std::string file = path("empty.txt");
    std::ofstream(file) << "old content";
    ASSERT_TRUE(write(results, file).ok());
    EXPECT_EQ(contents(file), "");
  }
}

TEST_F(ExportTest, FailureLeavesTheExistingFileUntouched) {
  load("ACGTACGT");
  store.search_arrays().tandem_array.append(2, "x/1/2/3\r");  // not a record the searches write
  const std::string file = path("keep.txt");
  std::ofstream(file) << "keep me";
  const Status result = write_nucleotides_file(results, file);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "'x' is not a valid integer value");
  EXPECT_EQ(contents(file), "keep me");
  EXPECT_EQ(files_in_dir(), 1u);  // no temporary file left behind

  const Status denied = write_records_file(results, path("missing-dir/out.txt"));
  EXPECT_FALSE(denied.ok());
  EXPECT_EQ(denied.message().rfind("Cannot create file \"" + path("missing-dir/out.txt") + "\". ", 0), 0u)
      << denied.message();
  EXPECT_NE(denied.message().find("No such file or directory"), std::string::npos);
}

TEST_F(ExportTest, ReplacedFileKeepsItsModeAndLinksAreFollowed) {
  load("ACGT");
  add_tandem_record(store, 1, 2, 2, 4);
  const std::string file = path("target.txt");
  std::ofstream(file) << "old";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(file, path("link.txt"));
  ASSERT_TRUE(write_records_file(results, path("link.txt")).ok());
  EXPECT_TRUE(fs::is_symlink(path("link.txt")));
  EXPECT_EQ(contents(file), "1/2/2/4\r\r\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A link to a file still to be made, through a second link, makes it.
  fs::create_symlink("new.txt", path("dangling.txt"));
  fs::create_symlink(path("dangling.txt"), path("chain.txt"));
  ASSERT_TRUE(write_records_file(results, path("chain.txt")).ok());
  EXPECT_TRUE(fs::is_symlink(path("chain.txt")) && fs::is_symlink(path("dangling.txt")));
  EXPECT_EQ(contents(path("new.txt")), "1/2/2/4\r\r\n");

  fs::create_symlink("loop.txt", path("loop.txt"));
  const Status looped = write_records_file(results, path("loop.txt"));
  EXPECT_NE(looped.message().find("Too many levels of symbolic links"), std::string::npos) << looped.message();
}

// A pipe (or a device, /dev/stdout) is written in place and stays what it is.
TEST_F(ExportTest, PipeIsWrittenInPlace) {
  load("ACGT");
  add_tandem_record(store, 1, 2, 2, 4);
  const std::string pipe = path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = contents(pipe); });
  const Status written = write_records_file(results, pipe);
  reader.join();
  EXPECT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(received, "1/2/2/4\r\r\n");
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(files_in_dir(), 1u);
}

// BEDPE against a deliberately naive reference on seeded random hits over
// random records (with letters outside every record between them): each
// offset of a hit is kept where both of its letters lie in records, runs of
// kept offsets in the same pair of records become lines when the whole hit
// is one run or the run has the minimum length, and a pair found from both
// of its copies has the lower copy's line only.
TEST_F(ExportTest, BedpeCutsHitsAtRecordJunctionsAsTheNaiveWalkDoes) {
  constexpr int kLetters = 400, kMinLength = 6;
  std::uint32_t state = 99;
  const auto next = [&](std::uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  for (int round = 0; round < 40; ++round) {
    Store data(kLetters);
    ASSERT_TRUE(data.allocate_store().ok());
    testing::load_letters(data, testing::random_letters(kLetters, 5 + round));
    std::vector<SequenceRecord> records;
    for (std::int32_t at = static_cast<std::int32_t>(next(20)); at < kLetters;) {
      const std::int32_t end = std::min<std::int32_t>(kLetters, at + 1 + static_cast<std::int32_t>(next(60)));
      records.push_back({"r" + std::to_string(records.size()), at, end});
      at = end + (next(3) == 0 ? static_cast<std::int32_t>(next(5)) : 0);
    }
    const bool inverted = round % 2 == 1;
    SearchRequest request;
    request.inverted = inverted;
    request.complement = round % 4 == 3;
    request.min_length = kMinLength;
    std::vector<RepeatRecord> hits;
    for (int k = 0; k < 30; ++k) {
      const std::int32_t length = 1 + static_cast<std::int32_t>(next(40));
      const std::int32_t first = static_cast<std::int32_t>(next(kLetters - length));
      const std::int32_t from = static_cast<std::int32_t>(next(kLetters - length));
      hits.push_back({first, from, length, from + length});
      if (k % 10 == 0) hits.push_back({from, first, length, first + length});  // found from both copies
    }
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    for (const RepeatRecord& f : hits) add_tandem_record(data, f.search_index, f.start, f.length, f.end);

    const auto record_of = [&](std::int64_t p) -> int {
      for (std::size_t r = 0; r < records.size(); ++r)
        if (p >= records[r].begin && p < records[r].end) return static_cast<int>(r);
      return -1;
    };
    const char* kind = repeat_kind_name(repeat_kind(inverted, request.complement));
    const char* strands = inverted == request.complement ? (inverted ? "+\t-" : "+\t+") : "+\t.";
    std::string expected;
    std::int64_t lines = 0, listed_once = 0;
    for (const RepeatRecord& f : hits) {
      const auto [first, from, length, to] = f;
      if (from < first && std::find(hits.begin(), hits.end(), RepeatRecord{from, first, length, first + length}) != hits.end()) {
        ++listed_once;
        continue;
      }
      const auto second = [&](std::int64_t k) { return inverted ? to - 1 - k : from + k; };
      for (std::int64_t k0 = 0; k0 < length;) {
        const int one = record_of(first + k0), two = record_of(second(k0));
        std::int64_t k1 = k0 + 1;
        while (one >= 0 && two >= 0 && k1 < length && record_of(first + k1) == one && record_of(second(k1)) == two) ++k1;
        if (one >= 0 && two >= 0 && (k1 - k0 == length || k1 - k0 >= kMinLength)) {
          int mismatches = 0;
          for (std::int64_t k = k0; k < k1; ++k) {
            const std::uint8_t x = data.sequence().data[static_cast<std::size_t>(first + k)];
            const std::uint8_t y = data.sequence().data[static_cast<std::size_t>(second(k))];
            mismatches += (request.complement ? target_of(Rule::complement, x) : x) != y;
          }
          const std::int64_t low = std::min(second(k0), second(k1 - 1)), high = std::max(second(k0), second(k1 - 1)) + 1;
          const auto place = [&](int r, std::int64_t a, std::int64_t b) {
            return records[static_cast<std::size_t>(r)].name + '\t' + std::to_string(a - records[static_cast<std::size_t>(r)].begin) +
                   '\t' + std::to_string(b - records[static_cast<std::size_t>(r)].begin);
          };
          expected += place(one, first + k0, first + k1) + '\t' + place(two, low, high) + '\t' + kind + '\t' +
                      std::to_string(mismatches) + '\t' + strands + '\n';
          ++lines;
        }
        k0 = k1;
      }
    }
    const SearchResults found(data, std::make_shared<const SearchRequest>(request));
    const StatusOr<ExportCounts> written = write_tandem_bedpe(found, records, path("hits.bedpe"));
    ASSERT_TRUE(written.ok()) << written.status().message();
    EXPECT_EQ(contents(path("hits.bedpe")), expected) << "round " << round;
    EXPECT_EQ(written->lines, lines) << "round " << round;
    EXPECT_EQ(written->listed_once, listed_once) << "round " << round;
  }
}

// A save ended by a signal at any moment leaves the old file or the new one,
// whole, and nothing else.
TEST_F(ExportTest, SignalDuringASaveLeavesNoTemporary) {
  Store big(64);
  ASSERT_TRUE(big.allocate_store().ok());
  ASSERT_TRUE(big.append_letters(std::string(64, 'A')).ok());
  const SearchResults found(big, std::make_shared<const SearchRequest>());
  const std::string megabyte(1 << 20, '7');
  std::size_t whole = 0;  // the size of the new file
  for (std::size_t slot = 1; slot < 64; slot += 3) {
    big.search_arrays().tandem_array.append(slot, megabyte);
    whole += megabyte.size() + 2;
  }
  const std::string file = path("big.txt");
  std::ofstream(file) << "old";
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const int after_ms : {3, 20, 45}) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        for (;;) (void)write_records_file(found, file);  // until the signal
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
      kill(child, signal);
      waitpid(child, nullptr, 0);
      EXPECT_EQ(files_in_dir(), 1u) << "signal " << signal << " after " << after_ms << " ms";
      const std::size_t size = contents(file).size();
      EXPECT_TRUE(size == 3 || size == whole) << size;
    }
  }
}

}  // namespace
}  // namespace rovalta
