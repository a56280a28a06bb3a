/*
 * Checks that sequence files load into a Store as the loading rule says: header lines and line
 * breaks drop out, other bytes are appended, and headers, base counts and record ranges go to
 * callbacks. The fixture writes a test's bytes into a temporary folder, loads the paths into a
 * Store and gathers what the callbacks send in `out`. The tests then compare the stored bytes and
 * that output with literal expectations or with a slow reference parser, which serves both the
 * random files and the table of odd files. A Store must be allocated before its first load. `out`
 * grows from load to load, so a test that looks at one load by itself assigns a fresh Output
 * first.
 */
#include "store/loader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace rovalta {
namespace {

// The window's lines of a file's statistics, after those of the files before.
void append_lines(std::vector<std::string>& lines, const FileStatistics& file) {
  // The loop binds to the result of statistics_lines for as long as it runs, so its strings can be
  // moved out rather than copied.
  for (std::string& line : statistics_lines(file)) lines.push_back(std::move(line));
}

namespace fs = std::filesystem;

// What a load sends to its sinks, in the order sent.
struct Output {
  // Owned strings, since the sink is handed a string_view and the tests read the lines after the
  // load has returned.
  std::vector<std::string> headers;
  std::vector<std::string> statistics;
  int files_finished = 0;
};

class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest() : dir_("rovalta-loader") {}

  std::string file(const std::string& name, const std::string& bytes) { return dir_.file(name, bytes); }

  // The sinks add to `out` and do not clear it. Record and findings callbacks are left unset here;
  // the tests that need those build their own LoadSinks and call load_sequence_files directly.
  Status load(Store& store, const std::vector<std::string>& paths) {
    LoadSinks sinks{.header = [this](std::string_view line) { out.headers.emplace_back(line); },
                    .statistics = [this](const FileStatistics& file) { append_lines(out.statistics, file); },
                    .file_finished = [this] { ++out.files_finished; }};
    return load_sequence_files(store, paths, sinks);
  }

  // Copies the first `c` bytes. The length is passed explicitly, so a zero byte among the stored
  // data would show up in a comparison instead of ending the string early.
  static std::string stored(const Store& store) {
    const SequenceView sequence = store.sequence();
    return std::string(reinterpret_cast<const char*>(sequence.data), static_cast<std::size_t>(sequence.c));
  }

  // Scans from the end of the data to the end of the buffer. After a refused load this shows that
  // the bytes already written were wiped, and not just that the length was put back.
  static bool zero_after_data(const Store& store) {
    // The buffer holds the capacity and the margin.
    const SequenceView sequence = store.sequence();
    // With a capacity of 10 and 6 bytes stored, the scan covers indexes 6 up to, but not
    // including, 10 + kMargin.
    const std::size_t buffer = static_cast<std::size_t>(store.capacity()) + kMargin;
    for (std::size_t i = static_cast<std::size_t>(sequence.c); i < buffer; ++i)
      if (sequence.data[i] != 0) return false;
    return true;
  }

  Output out;

 private:
  testing::TempFolder dir_;
};

// Builds the expected report of one file, in the order path, C, G, A, T, N, range. `from` and `to`
// are positions in the whole store, so a second file's range starts where the first one ended.
std::vector<std::string> statistics(const std::string& path, int C, int G, int A, int T, int N, std::int64_t from,
                                    std::int64_t to) {
  std::vector<std::string> lines = {path + ":",
                                    "Количество нуклеотидов С-" + std::to_string(C),
                                    "Количество нуклеотидов G-" + std::to_string(G),
                                    "Количество нуклеотидов A-" + std::to_string(A),
                                    "Количество нуклеотидов T-" + std::to_string(T)};
  // The N line is there from two on: the case "one_of_each" holds a single N and expects no such
  // line.
  if (N >= 2) lines.push_back("Количество N-" + std::to_string(N));
  lines.push_back("Хромосома в диапазоне: " + std::to_string(from) + " и " + std::to_string(to));
  return lines;
}

// One row of the table: the bytes of a file and what loading them must give. The counts stand in
// the report's order C, G, A, T, N, not alphabetically, and cover capital letters alone.
struct FileCase {
  const char* name;
  std::string bytes;
  std::string stored;
  std::vector<std::string> headers;
  int C, G, A, T, N;
};

// GoogleTest finds this through argument-dependent lookup and shows a failing case by its name
// instead of dumping the object.
void PrintTo(const FileCase& test, std::ostream* out) { *out << test.name; }

class LoaderFileTest : public LoaderTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(LoaderFileTest, StoresSequenceBytesAndReportsHeadersAndCounts) {
  const FileCase& test = GetParam();
  // Room for the largest case, which stores 1,048,577 letters out of a file of about 2 MiB.
  Store store(4'000'000);
  ASSERT_TRUE(store.allocate_store().ok());
  const std::string path = file("in.fa", test.bytes);
  const Status result = load(store, {path});
  ASSERT_EQ(result.code(), Status::Code::ok);
  EXPECT_EQ(stored(store), test.stored);
  EXPECT_EQ(out.headers, test.headers);
  // The store is new for each case, so the range starts at 0 and ends at the number of bytes
  // stored.
  EXPECT_EQ(out.statistics, statistics(path, test.C, test.G, test.A, test.T, test.N, 0, store.sequence().c));
  EXPECT_EQ(store.sequence().real_len, store.sequence().c);
  EXPECT_EQ(out.files_finished, 1);
  EXPECT_TRUE(zero_after_data(store));
}

// The two cases with 65,534 letters h put the CR at a read boundary: with the ">" before them it
// is byte 65,536, the last of a 64 KiB chunk. Whether it ends the header depends on the first byte
// of the next chunk. Before "A" it is a line end and is dropped; before LF it stays as the
// header's last byte. "marker_mid_line" fixes that a marker opens a header anywhere in a line, so
// "AC;GT" stores AC and reports ";GT".
INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderFileTest,
    ::testing::Values(FileCase{"empty", "", "", {}, 0, 0, 0, 0, 0},
                      FileCase{"headers_only", ">a\n;b\r\n>c", "", {">a", ";b\r", ">c"}, 0, 0, 0, 0, 0},
                      FileCase{"one_of_each", ">chr1\nACGTN\r\n", "ACGTN", {">chr1"}, 1, 1, 1, 1, 1},
                      FileCase{"header_last_without_lf", "AC\n>end", "AC", {">end"}, 1, 0, 1, 0, 0},
                      FileCase{"marker_mid_line", "AC;GT\nTT", "ACTT", {";GT"}, 1, 0, 1, 2, 0},
                      FileCase{"crlf_lines", ">h\r\nAC\r\nGT\r\n", "ACGT", {">h\r"}, 1, 1, 1, 1, 0},
                      // The old Mac line ends: a CR that no LF follows ends a header line.
                      FileCase{"cr_lines", ">h1\rAC\rGT\r>h2\rTT\r", "ACGTTT", {">h1", ">h2"}, 1, 1, 1, 3, 0},
                      FileCase{"cr_at_chunk_end", ">" + std::string(65534, 'h') + "\rAC",
                               "AC", {">" + std::string(65534, 'h')}, 1, 0, 1, 0, 0},
                      FileCase{"crlf_across_chunks", ">" + std::string(65534, 'h') + "\r\nAC",
                               "AC", {">" + std::string(65534, 'h') + "\r"}, 1, 0, 1, 0, 0},
                      FileCase{"lower_case_and_other_bytes", "acgtn ACGTNN\t1\xff", "acgtn ACGTNN\t1\xff", {}, 1, 1, 1,
                               1, 2},
                      // Long lines cross the scanner's blocks; markers and breaks sit at block edges.
                      FileCase{"block_edges",
                               std::string(15, 'A') + "\n" + std::string(16, 'C') + ">x\r\n" + std::string(33, 'G') +
                                   "\r" + std::string(17, 'T'),
                               std::string(15, 'A') + std::string(16, 'C') + std::string(33, 'G') +
                                   std::string(17, 'T'),
                               {">x\r"}, 16, 33, 15, 17, 0},
                      // Files are read in chunks of 64 KiB; lines and headers run across them.
                      FileCase{"header_across_chunks", std::string(1 << 20, 'A') + ">" + std::string(1 << 20, 'h') + "\nC",
                               std::string(1 << 20, 'A') + "C", {">" + std::string(1 << 20, 'h')}, 1, 0, 1 << 20, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The loading rule as plainly as it can be written, one byte at a time.
struct Reference {
  std::string stored;
  std::vector<std::string> headers;
  int C = 0, G = 0, A = 0, T = 0, N = 0;

  // Parses the whole file in the constructor, with `b` as the next unread byte. Header lines are
  // taken first, then one sequence byte, and so on until the end.
  explicit Reference(const std::string& arr) {
    std::size_t b = 0;
    while (b < arr.size()) {
      // A loop rather than a single test, because one header can follow another directly. It runs
      // before each sequence byte, which is why a marker in the middle of a line counts too.
      while (b < arr.size() && (arr[b] == '>' || arr[b] == ';')) {
        // `e` stops at LF, at a CR that no LF follows, or at the end of the file. In ">h\r\nAC"
        // the CR has an LF after it, so the scan passes over it and the header is ">h\r".
        std::size_t e = b;
        while (e < arr.size() && arr[e] != '\n' && !(arr[e] == '\r' && (e + 1 == arr.size() || arr[e + 1] != '\n'))) ++e;
        headers.push_back(arr.substr(b, e - b));
        // Steps over the byte that ended the line. At the end of the file there is none, and `b`
        // must not pass arr.size().
        b = e < arr.size() ? e + 1 : e;
      }
      // The file ended with a header, so there is no byte left to read at `b`.
      if (b == arr.size()) break;
      const char x = arr[b];
      // Only capitals are counted, while the next line stores lower-case letters, spaces and other
      // bytes just as well.
      C += x == 'C', G += x == 'G', A += x == 'A', T += x == 'T', N += x == 'N';
      if (x != '\n' && x != '\r') stored += x;
      ++b;
    }
  }
};

TEST_F(LoaderTest, AgreesWithByteByByteReferenceOnRandomFiles) {
  const std::uint32_t seed = std::random_device{}();
  // The seed differs from run to run; the trace prints it on a failure so that the same files can
  // be made again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Short lines thick with breaks and markers; then lines of about 70
  // letters, as real files have, with the odd marker and CR.
  const std::string alphabets[] = {"ACGTACGTACGTNacgn\n\n\r>; x\x80",
                                   std::string(50, 'A') + std::string(50, 'c') + std::string(50, 'G') +
                                       std::string(50, 't') + "NN\n\n\n\r>;x"};
  Store store(8'000'000);
  ASSERT_TRUE(store.allocate_store().ok());
  // Grows with each round, as the store is not emptied in between. Comparing the whole of it also
  // shows that a load leaves the bytes of earlier files untouched.
  std::string expected_store;
  for (int round = 0; round < 40; ++round) {
    const std::string& alphabet = alphabets[round % 2];
    // Every fifth file spans several read chunks.
    const std::size_t size = round % 5 == 4 ? 1'000'000 : 20'000;
    // The length is drawn from 0 up to the limit, so an empty file can come up as well.
    std::string bytes(std::uniform_int_distribution<std::size_t>(0, size)(random), '\0');
    for (char& x : bytes) x = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    const Reference expected(bytes);
    const std::string path = file("random.fa", bytes);
    // Headers and statistics are compared for this round alone, unlike the stored bytes.
    out = Output{};
    // Must be read before the load, which moves the end of the data; it is the start of the range
    // that the report gives.
    const std::int64_t from = store.sequence().c;
    ASSERT_EQ(load(store, {path}).code(), Status::Code::ok);
    expected_store += expected.stored;
    ASSERT_EQ(stored(store), expected_store);
    ASSERT_EQ(out.headers, expected.headers);
    ASSERT_EQ(out.statistics,
              statistics(path, expected.C, expected.G, expected.A, expected.T, expected.N, from, store.sequence().c));
  }
  EXPECT_TRUE(zero_after_data(store));
}

// One gzip member holding `bytes`.
std::string gzip(const std::string& bytes) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format.
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer takes the worst-case size, because the input is compressed in a single deflate call
  // with Z_FINISH and the output has to fit at once.
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  // zlib declares its input pointer as non-const by default; deflate reads from it without
  // writing.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Cuts the buffer down to the bytes written. Zeros left at the end would otherwise become part
  // of the test file.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A compressed file loads the bytes it holds, known by its first bytes and
// not its name; a damaged or cut one is a read error that leaves nothing.
TEST_F(LoaderTest, GzipFilesLoadWhatTheyHold) {
  // The 3 MiB of one letter compress to very little, so a small file unpacks to many times its own
  // size. The line break after the digits of the header and the second header check that the
  // loading rule applies to the unpacked bytes.
  const std::string plain = ">chr\nACGTNNacgt\r\n" + std::string(3 << 20, 'G') + "\n>two\nTTA";
  std::string damaged = gzip(plain);
  // Flips bits in the middle of the compressed bytes, away from the first bytes by which the
  // format is recognised.
  damaged[damaged.size() / 2] ^= 0x55;
  // In "members" the sequence runs on across the border between two members, AC and then GT, and
  // the last member is empty. "no_gzip_magic" has just the first of the two magic bytes and so
  // loads as plain text.
  const struct {
    const char* name;
    std::string bytes;
    std::string stored;  // empty: the load fails
  } cases[] = {
      {.name = "one_member", .bytes = gzip(plain), .stored = "ACGTNNacgt" + std::string(3 << 20, 'G') + "TTA"},
      // BGZF and concatenated files are members one after another.
      {.name = "members", .bytes = gzip(">a\nAC") + gzip("GT\n") + gzip(""), .stored = "ACGT"},
      {.name = "no_gzip_magic", .bytes = "\x1f" "ACG", .stored = "\x1f" "ACG"},
      // Padding, which gzip -t accepts.
      {.name = "trailing_zeros", .bytes = gzip(">a\nAC") + std::string(700, '\0'), .stored = "AC"},
      {.name = "cut", .bytes = gzip(plain).substr(0, gzip(plain).size() / 2), .stored = ""},
      {.name = "damaged", .bytes = damaged, .stored = ""},
  };
  for (const auto& test : cases) {
    Store store(4 << 20);
    ASSERT_TRUE(store.allocate_store().ok());
    // Gives the store earlier data, so that a failed load can be seen to take back its own bytes
    // and nothing else.
    ASSERT_EQ(load(store, {file("before.fa", "CC")}).code(), Status::Code::ok);
    const std::string path = file(std::string(test.name) + ".fa", test.bytes);
    const Status result = load(store, {path});
    if (test.stored.empty()) {
      EXPECT_EQ(result.code(), Status::Code::read_failed) << test.name;
      // rfind with position 0 tests for a prefix; how the message goes on after it is left open.
      EXPECT_EQ(result.message().rfind("Cannot read file \"" + path + "\". The compressed data ", 0), 0u) << result.message();
      EXPECT_EQ(stored(store), "CC") << test.name;
      EXPECT_TRUE(zero_after_data(store)) << test.name;
    } else {
      EXPECT_EQ(result.code(), Status::Code::ok) << test.name << ": " << result.message();
      EXPECT_EQ(stored(store), "CC" + test.stored) << test.name;
    }
  }
}

// Formats that the loader does not unpack are known by their first bytes
// and refused with the tool that unpacks them, instead of loading their
// bytes as letters; a file that only begins like one loads as it is.
TEST_F(LoaderTest, OtherCompressedFormatsAreRefusedByName) {
  // Bytes with zeros in their middle are given with an explicit length, since a plain literal
  // would end at the first zero. Some literals are split in two because a hex escape takes in as
  // many hex digits as follow: "\xfd7" would be read as one escape.
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;  // null: the file loads
  } cases[] = {
      {"bzip2", "BZh91AY&SY\x01\x02", "The file is bzip2-compressed: unpack it first (bunzip2)"},
      {"xz", std::string("\xfd" "7zXZ\0\0\x04", 8), "The file is xz-compressed: unpack it first (unxz)"},
      {"zstd", "\x28\xb5\x2f\xfd\x24\x05", "The file is zstd-compressed: unpack it first (unzstd)"},
      {"utf16_le", std::string("\xff\xfe>\0a\0", 6), "The file is UTF-16 text: save it as ASCII or UTF-8 text"},
      {"utf16_be", std::string("\xfe\xff\0>\0a", 6), "The file is UTF-16 text: save it as ASCII or UTF-8 text"},
      {"zip", "PK\x03\x04\x14\x00", "The file is a zip archive: unpack it first (unzip)"},
      {"cram", "CRAM\x03\x00", "The file is CRAM: convert it to FASTA first (samtools fasta)"},
      // What a gzip file holds is looked at too.
      {"gzip_twice", gzip(gzip(">a\nACGT\n")),
       "The file is gzip-compressed twice: unpack it once (gunzip), then load what that gives"},
      {"bam", gzip(std::string("BAM\x01\x00\x00\x00\x00", 8)),
       "The file is BAM: convert it to FASTA first (samtools fasta)"},
      {"gzip_of_bzip2", gzip("BZh91AY&SY"), "The file is bzip2-compressed: unpack it first (bunzip2)"},
      {"short", "BZ", nullptr},
      {"letters", "BZACGT", nullptr},
  };
  for (const auto& test : cases) {
    Store store(1000);
    ASSERT_TRUE(store.allocate_store().ok());
    const std::string path = file(std::string(test.name) + ".fa", test.bytes);
    const Status result = load(store, {path});
    if (test.reason) {
      EXPECT_EQ(result.code(), Status::Code::read_failed) << test.name;
      EXPECT_EQ(result.message(), "Cannot read file \"" + path + "\". " + test.reason) << test.name;
      EXPECT_EQ(store.sequence().c, 0) << test.name;
    } else {
      EXPECT_TRUE(result.ok()) << test.name << ": " << result.message();
      // The two files that load hold no markers or line breaks, so the stored bytes equal the
      // file's bytes.
      EXPECT_EQ(stored(store), test.bytes) << test.name;
    }
  }
}

TEST_F(LoaderTest, LoadsAppendAcrossFilesAndCalls) {
  Store store(1000);
  ASSERT_TRUE(store.allocate_store().ok());
  const std::string first = file("first.fa", ">one\n" + std::string(100, 'A'));
  const std::string second = file("second.fa", std::string(48, 'C') + "NN");
  const Status result = load(store, {first, second});
  EXPECT_EQ(result.code(), Status::Code::ok);
  EXPECT_EQ(store.sequence().c, 150);
  EXPECT_EQ(store.sequence().real_len, 150);
  std::vector<std::string> expected = statistics(first, 0, 0, 100, 0, 0, 0, 100);
  // The second file's range starts at 100, where the first ended, and its two Ns are enough for
  // the N line.
  for (const std::string& line : statistics(second, 48, 0, 0, 0, 2, 100, 150)) expected.push_back(line);
  EXPECT_EQ(out.statistics, expected);
  EXPECT_EQ(out.files_finished, 2);

  // The new Output drops the first call's report, while the store keeps its 150 bytes and the next
  // file lands at 150.
  out = Output{};
  const std::string third = file("third.fa", "G");
  EXPECT_TRUE(load(store, {third}).ok());
  EXPECT_EQ(store.sequence().c, 151);
  EXPECT_EQ(out.statistics, statistics(third, 0, 1, 0, 0, 0, 150, 151));
  EXPECT_EQ(stored(store), std::string(100, 'A') + std::string(48, 'C') + "NNG");
}

TEST_F(LoaderTest, UnreadableFileEndsTheLoadAndKeepsEarlierFiles) {
  Store store(1000);
  ASSERT_TRUE(store.allocate_store().ok());
  const std::string before = file("before.fa", "ACGT");
  ASSERT_EQ(load(store, {before}).code(), Status::Code::ok);
  const std::string good = file("good.fa", ">g\nTT");
  const std::string missing = (fs::temp_directory_path() / "rovalta-no-such-file.fa").string();
  const std::string directory = fs::temp_directory_path().string();
  // Two ways to fail: a path that does not exist, and one that exists but is a directory. The good
  // file ahead of the bad one loads in both rounds.
  for (const std::string& bad : {missing, directory}) {
    out = Output{};
    const Status result = load(store, {good, bad, before});
    EXPECT_EQ(result.code(), Status::Code::read_failed);
    EXPECT_NE(result.message().find("\"" + bad + "\""), std::string::npos) << result.message();
    EXPECT_EQ(out.files_finished, 1);  // the file after the failure is not read
    EXPECT_EQ(out.headers, std::vector<std::string>{">g"});
  }
  EXPECT_NE(load(store, {missing}).message().find("No such file or directory"), std::string::npos);
  // ACGT from the first load, then TT from the good file in each of the two rounds; the last load,
  // of the missing path alone, adds nothing.
  EXPECT_EQ(stored(store), "ACGTTTTT");
  EXPECT_EQ(store.sequence().real_len, 4);  // only a finished load publishes its length
}

TEST_F(LoaderTest, FileThatWouldExceedCapacityLeavesNothingBehind) {
  Store store(10);
  ASSERT_TRUE(store.allocate_store().ok());
  const std::string fits = file("fits.fa", ">f\nACGTACGTAC");
  ASSERT_EQ(load(store, {fits}).code(), Status::Code::ok);  // exactly the capacity
  ASSERT_EQ(store.sequence().c, 10);

  // Starts with 6 of 10 places taken, so the long file's 40 letters overflow partway through and
  // there is something to take back.
  Store partly(10);
  ASSERT_TRUE(partly.allocate_store().ok());
  ASSERT_EQ(load(partly, {file("six.fa", "ACGTAC")}).code(), Status::Code::ok);
  out = Output{};
  const std::string too_long = file("long.fa", ">t\n" + std::string(40, 'G') + "\n>u\n");
  const Status result = load(partly, {too_long, fits});
  EXPECT_EQ(result.code(), Status::Code::capacity_exceeded);
  // The number in the message is the store's capacity, not the room that was left.
  EXPECT_EQ(result.message(), "В данной версии мксимально можно загрузить 10нуклеотидов.");
  EXPECT_EQ(partly.sequence().c, 6);
  EXPECT_EQ(partly.sequence().real_len, 6);
  EXPECT_EQ(stored(partly), "ACGTAC");
  EXPECT_TRUE(zero_after_data(partly));
  // The header ">t" comes before the letters that overflow, yet it is not reported: a refused file
  // sends nothing to the sinks.
  EXPECT_TRUE(out.headers.empty());
  EXPECT_TRUE(out.statistics.empty());
  EXPECT_EQ(out.files_finished, 0);  // and `fits`, after it, was not read

  // The store stays usable: a file that fits still loads.
  EXPECT_EQ(load(partly, {file("four.fa", "TTTT")}).code(), Status::Code::ok);
  // Six letters and four fill the capacity exactly, so the refused load gave back its whole room.
  EXPECT_EQ(stored(partly), "ACGTACTTTT");

  // Too short for a block, the bytes go one at a time: those that fitted
  // are given back as well.
  Store one(1);
  ASSERT_TRUE(one.allocate_store().ok());
  EXPECT_EQ(load(one, {file("ac.fa", "AC")}).code(), Status::Code::capacity_exceeded);
  EXPECT_EQ(one.sequence().c, 0);
  EXPECT_TRUE(zero_after_data(one));
}

// Records run from their ">" header to the next one; comment lines (";")
// start none, and letters before the first header belong to no record.
TEST_F(LoaderTest, RecordsAndUpperCase) {
  Store store(100);
  ASSERT_TRUE(store.allocate_store().ok());
  // Stored positions: tt takes 0 to 2, chr1 takes 2 to 8 because the comment line does not end it,
  // the record with an empty name is 8 to 8, and chr2 takes 8 to 11. A record's name stops at the
  // first space or tab.
  const std::string path = file("r.fa", "tt\n>chr1 first one\r\nACgt\n;note\nnn\n>\n>chr2\tx\nGGa");
  std::vector<std::string> records;
  // The statistics and record sinks write to the same vector, so its order shows that a file's
  // records are reported before its statistics.
  LoadSinks sinks{.statistics = [&](const FileStatistics& file) { append_lines(records, file); },
                  .file_finished = [] {},
                  .record = [&](std::string_view name, std::int32_t begin, std::int32_t end) {
                    records.push_back(std::string(name) + " " + std::to_string(begin) + " " + std::to_string(end));
                  }};
  ASSERT_EQ(load_sequence_files(store, {path}, sinks, {.upper_case = true}).code(), Status::Code::ok);
  EXPECT_EQ(stored(store), "TTACGTNNGGA");
  // Must stop the test on failure, because the next check takes iterators up to the fourth
  // element.
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(records.begin(), records.begin() + 4),
            (std::vector<std::string>{"chr1 2 8", " 8 8", "chr2 8 11", path + ":"}));
  EXPECT_EQ(records.back(), "Хромосома в диапазоне: 0 и 11");
  // Fourth from the end, as T, N and the range follow it. The file has one capital A and one small
  // one in its sequence; the count of 2 shows that counting comes after the change to capitals.
  EXPECT_EQ(records[records.size() - 4], "Количество нуклеотидов A-2");  // counted as stored
}

TEST_F(LoaderTest, WithoutAHeaderSinkTheLoadIsTheSame) {
  Store store(100);
  ASSERT_TRUE(store.allocate_store().ok());
  // Holds a header at the start, a comment line and a header in mid-line that ends the file, so
  // skipping them is tested with no callback to receive them.
  const std::string path = file("h.fa", ">a\nAC\n;b\nGT>c");
  const Status result =
      load_sequence_files(store, {path}, {.statistics = [](const FileStatistics&) {}, .file_finished = [] {}});
  EXPECT_EQ(result.code(), Status::Code::ok);
  EXPECT_EQ(stored(store), "ACGT");
}

}  // namespace

// Stands outside the unnamed namespace so that argument-dependent lookup on FileFinding, which
// belongs to rovalta, can find it from GoogleTest; that lookup does not follow into an unnamed
// namespace.
void PrintTo(const FileFinding& finding, std::ostream* out) {
  *out << "{kind " << static_cast<int>(finding.kind) << ", " << finding.count << " of " << finding.of << "}";
}

namespace {

// What the loader finds odd about a file, with the same load either way;
// the header lines of a file that is clearly no FASTA are held back.
TEST_F(LoaderTest, FindsWhatIsOddAboutAFile) {
  using Kind = FileFinding::Kind;
  std::string every_byte;  // 28 of every 256 bytes are control codes
  // Four rounds through the 256 byte values, hence 4 x 28 = 112 control codes in 1024 bytes.
  for (int i = 0; i < 1024; ++i) every_byte += static_cast<char>(i);
  // Control codes in header lines count too: here all of them are there.
  const std::string binary_headers = ">\x01\x02\n" + std::string(196, 'A');
  // The rows sit on both sides of the limits. Two control codes in 200 bytes are reported, one in
  // 101 is not. In the protein row 9 of 18 letters are no nucleotide code (M, K, V, A and G do not
  // count against it), while one L in 11 letters passes. The binary and FASTQ rows contain small
  // letters too, yet expect no finding about them.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<FileFinding> findings;
    bool headers_sent;
  } cases[] = {
      {"plain", ">chr1\nACGTN\r\nRYKM\n", {}, true},
      {"empty", "", {{Kind::no_sequence_letters}}, true},
      {"headers only", ">a\n;b\n", {{Kind::no_sequence_letters}}, true},
      {"CR line ends", ">a\rAC\rGT\r", {{Kind::lines_end_in_cr_alone}}, true},
      {"FASTQ, its letters not looked at", "@r1\nacgt\n+\nII;>\n", {{Kind::begins_like_fastq}}, false},
      {"protein", ">p\nMKVLAAGIVGLLLAQEPF\n", {{Kind::looks_like_protein, 9, 18}}, true},
      {"under a tenth of no nucleotide", "ACGTACGTACL", {}, true},
      {"soft-masked", "ACGTacgtnn", {{Kind::lower_case, 6}}, true},
      {"binary, alone", every_byte, {{Kind::looks_binary, 112, 1024}}, false},
      {"binary by its headers", binary_headers, {{Kind::looks_binary, 2, 200}}, false},
      {"a control code in a hundred bytes and one", std::string(100, 'A') + "\x01", {}, true},
      {"tabs, page breaks and bytes above 127 are text", "AC\tGT\f\v\xe9\xff", {}, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Store store(10'000);
    ASSERT_TRUE(store.allocate_store().ok());
    const std::string path = file("odd.fa", test.bytes);
    std::vector<std::string> headers;
    std::vector<FileFinding> findings;
    // Counts the calls, since an empty `findings` by itself would not tell a callback that was not
    // called from one called with nothing.
    int calls = 0;
    LoadSinks sinks{.header = [&](std::string_view line) { headers.emplace_back(line); },
                    .statistics = [](const FileStatistics&) {},
                    .file_finished = [] {},
                    .findings = [&](const std::string& named, const std::vector<FileFinding>& found) {
                      EXPECT_EQ(named, path);
                      findings = found;
                      ++calls;
                    }};
    ASSERT_TRUE(load_sequence_files(store, {path}, sinks).ok());
    EXPECT_EQ(findings, test.findings);
    EXPECT_EQ(calls, test.findings.empty() ? 0 : 1);  // none for a file with nothing odd
    const Reference expected(test.bytes);
    // The expected bytes come from the reference parser for each row, binary and FASTQ included: a
    // finding changes which headers are sent, not what is stored.
    EXPECT_EQ(stored(store), expected.stored);
    EXPECT_EQ(headers, test.headers_sent ? expected.headers : std::vector<std::string>());
  }
}

}  // namespace
}  // namespace rovalta
