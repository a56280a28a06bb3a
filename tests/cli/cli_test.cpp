// Runs rovalta-cli as a user runs it and checks what it prints and returns.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/kernel_reference.h"
#include "support/shard_bytes.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// What follows a usage error's message.
const std::string kTryHelp = "Try 'rovalta-cli --help' for more information.\n";

struct CliRun {
  int status;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  CliTest() : dir_("rovalta-cli") {}

  std::string file(const std::string& name, const std::string& bytes) { return dir_.file(name, bytes); }
  std::string path(const std::string& name) const { return dir_.path(name); }

  CliRun run(const std::string& args, const std::string& program = ROVALTA_CLI) {
    const fs::path err = dir_.path("stderr");
    const std::string command = program + " " + args + " 2>" + err.string();
    CliRun result{};
    std::FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(in), {});
    return result;
  }

  // Runs with standard error on a terminal, standard output still in
  // result.out; result.err is what the terminal showed.
  CliRun run_on_terminal(const std::string& args) {
    const fs::path out = dir_.path("stdout");
    const std::string command = std::string(ROVALTA_CLI) + " " + args + " >" + out.string();
    int terminal;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    CliRun result{};
    char buffer[4096];
    ssize_t got;
    while ((got = read(terminal, buffer, sizeof buffer)) > 0) result.err.append(buffer, static_cast<std::size_t>(got));
    close(terminal);
    int status;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = rovalta::testing::contents(out);
    return result;
  }

 private:
  rovalta::testing::TempFolder dir_;
};

// Each file's statistics: told on standard error, in order, and saved by
// --stats as a table, to a file or to standard output.
TEST_F(CliTest, StatisticsOfEachFileInOrder) {
  const std::string a = file("a.fa", ">chr1\nACGTN\r\nNC\n>chr2\n");
  const std::string b = file("b.fa", "GG");
  const CliRun told = run(a + " " + b);
  EXPECT_EQ(told.status, 0);
  EXPECT_EQ(told.out, "");
  EXPECT_EQ(told.err, "rovalta-cli: " + a + ": 7 letters in 2 records, buffer positions 0 to 7 (C 2, G 1, A 1, T 1, N 2)\n"
                      "rovalta-cli: " + b + ": 2 letters in 0 records, buffer positions 7 to 9 (C 0, G 2, A 0, T 0, N 0)\n");
  const std::string table = "file\trecords\tletters\tC\tG\tA\tT\tN\tbuffer_start\tbuffer_end\n" + a +
                            "\t2\t7\t2\t1\t1\t1\t2\t0\t7\n" + b + "\t0\t2\t0\t2\t0\t0\t0\t7\t9\n";
  const CliRun printed = run("-q " + a + " " + b + " --stats -");
  EXPECT_EQ(printed.status, 0);
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(printed.out, table);
  const std::string saved = path("stats.tsv");
  EXPECT_EQ(run("-q " + a + " " + b + " --stats " + saved).status, 0);
  EXPECT_EQ(rovalta::testing::contents(saved), table);
}

TEST_F(CliTest, FailedReadKeepsEarlierOutputAndExitsWithOne) {
  const std::string a = file("a.fa", "AC");
  const std::string missing = file("x", "") + ".missing";
  const std::string stats = file("stats.tsv", "old");
  const CliRun result = run(a + " " + missing + " " + a + " --stats " + stats);
  EXPECT_EQ(result.status, 1);
  // Nothing after the failure is loaded, and the table of a load that failed is not saved.
  EXPECT_EQ(result.err, "rovalta-cli: " + a + ": 2 letters in 0 records, buffer positions 0 to 2 (C 1, G 0, A 1, T 0, N 0)\n"
                        "rovalta-cli: Cannot open file \"" + missing + "\". No such file or directory\n");
  EXPECT_EQ(rovalta::testing::contents(stats), "old");
}

// Input that would load as nothing, or not as the user may think, is named
// on standard error; what can be loaded still is.
TEST_F(CliTest, DoubtfulInputIsNamed) {
  const std::string mac = file("mac.fa", ">a\rAC\rGT\r");
  const std::string headers = file("headers.fa", ">a\n>b\n");
  const std::string plain = file("plain.fa", ">a\nACGT\n");
  const std::string fastq = file("reads.fq", "@r1\nACGT\n+\nIIII\n");
  const std::string protein = file("protein.fa", ">p\nMKVLAAGIVGLLLAQEPF\n");
  const std::string soft = file("soft.fa", ">s\nACGTacgtnnACGT\n");
  std::string every_byte;  // 28 of every 256 bytes are control codes
  for (int i = 0; i < 1024; ++i) every_byte += static_cast<char>(i);
  const std::string binary = file("x.bin", every_byte);
  const struct {
    std::string args;
    int status;
    std::string warnings, range;  // the range of the statistics told after them
  } cases[] = {
      {mac, 0, "rovalta-cli: warning: " + mac + ": its lines end in CR alone (classic Mac OS text); they are read as lines\n",
       "buffer positions 0 to 4 ("},
      {headers, 0, "rovalta-cli: warning: " + headers + ": no sequence letters in it\n", "buffer positions 0 to 0 ("},
      {"- - < " + plain, 0,
       "rovalta-cli: warning: standard input (-) is named 2 times; it is read where it first stands, and after that "
       "it is empty\nrovalta-cli: -: 4 letters in 1 record, buffer positions 0 to 4 (C 1, G 1, A 1, T 1, N 0)\n"
       "rovalta-cli: warning: -: no sequence letters in it\n",
       "buffer positions 4 to 4 ("},
      {"- <&-", 1, "rovalta-cli: Cannot open file \"-\". Bad file descriptor\n", ""},
      {fastq, 0,
       "rovalta-cli: warning: " + fastq + ": it begins with @, as FASTQ does: its quality lines are loaded as "
       "sequence letters; convert it to FASTA first\n",
       "buffer positions 0 to 12 ("},
      {protein, 0,
       "rovalta-cli: warning: " + protein + ": 9 of its 18 letters are no nucleotide code: it looks like protein, "
       "which is compared as plain text\n",
       "buffer positions 0 to 18 ("},
      {soft, 0,
       "rovalta-cli: warning: " + soft + ": 6 of its letters are lower case (soft-masked) and not counted in its "
       "statistics: they match only lower-case letters and pair with no complement; --ignore-case searches them as "
       "capitals\n",
       "buffer positions 0 to 14 ("},
      {soft + " --ignore-case", 0, "", "buffer positions 0 to 14 (C 3, G 3, A 3, T 3, N 2)"},
      {binary, 0,
       "rovalta-cli: warning: " + binary + ": 112 of its 1024 bytes are control codes, which no text holds: it looks "
       "like a binary file, whose bytes are loaded as they are\n",
       "buffer positions 0 to 198 ("},
  };
  for (const auto& test : cases) {
    const CliRun result = run(test.args);
    EXPECT_EQ(result.status, test.status) << test.args;
    EXPECT_TRUE(result.err.starts_with(test.warnings)) << test.args << ": " << result.err;
    EXPECT_NE(result.err.find(test.range, test.warnings.size()), std::string::npos) << test.args << ": " << result.err;
    EXPECT_EQ(result.out, "") << test.args;
  }
}

// On a terminal the load shows how far it has come, and the line is gone
// before the statistics; --quiet shows nothing, and a pipe only the
// statistics.
TEST_F(CliTest, ProgressLineOnlyOnATerminal) {
  const std::string a = file("a.fa", ">x\n" + rovalta::testing::random_letters(3 << 20, 5) + "\n");
  const std::string b = file("b.fa", "ACGT");
  const CliRun shown = run_on_terminal(a + " " + b);
  EXPECT_EQ(shown.status, 0);
  const std::size_t first = shown.err.find("\r\033[Kloading " + a + " (file 1 of 2): ");
  ASSERT_NE(first, std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(" of 3.1 MB (", first), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("loading " + b + " (file 2 of 2): 0.0 of 0.0 MB (100%)"), std::string::npos) << shown.err;
  // The terminal ends each line with CR LF.
  EXPECT_TRUE(shown.err.ends_with("\r\033[Krovalta-cli: " + b +
                                  ": 4 letters in 0 records, buffer positions 3145728 to 3145732 (C 1, G 1, A 1, T 1, "
                                  "N 0)\r\n"))
      << shown.err;
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(run_on_terminal(a + " --quiet").err, "");
  EXPECT_EQ(run(a).err, "rovalta-cli: " + a +
                            ": 3145728 letters in 1 record, buffer positions 0 to 3145728 (C 786235, G 787713, A "
                            "786477, T 785303, N 0)\n");
}

// The options a text names: -l, --length, --revcomp; not A-T, 0-based or a
// man page's escapes.
std::set<std::string> options_named(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\f[BIR])"), " ");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  std::set<std::string> names;
  const std::regex option(R"((^|[^\w-])(--?[a-z][a-z0-9-]*))");
  for (std::sregex_iterator at(text.begin(), text.end(), option), end; at != end; ++at) names.insert((*at)[2]);
  return names;
}

// The help, the man page and the completion are made from one table: each
// command's help names the options that the man page and the completion
// offer for it, --revcomp and the short forms among them; the reference
// page of the command line, written by hand, names every one of them too.
TEST_F(CliTest, TheHelpTheManPageAndTheCompletionNameTheSameOptions) {
  const CliRun help = run("--help"), man = run("--man"), completion = run("--completion bash");
  ASSERT_EQ(man.status, 0) << man.err;
  ASSERT_EQ(completion.status, 0) << completion.err;
  const std::set<std::string> named = options_named(help.out);
  for (const char* name : {"-l", "--length", "--revcomp", "--threads", "--dotplot-language", "--version"})
    EXPECT_TRUE(named.contains(name)) << name;
  EXPECT_FALSE(named.contains("--man"));  // the build's, not the reader's
  EXPECT_EQ(options_named(man.out), named);
  const std::set<std::string> documented = options_named(rovalta::testing::contents(ROVALTA_CLI_DOCS));
  for (const std::string& name : named) EXPECT_TRUE(documented.contains(name)) << name << " is not in docs/cli.md";
  // The completion's list of a command's options: the line that begins with `start`.
  const auto offered = [&completion](const std::string& start) {
    const std::size_t line = completion.out.find("\n" + start);
    EXPECT_NE(line, std::string::npos) << start << ": " << completion.out;
    return line == std::string::npos ? std::set<std::string>{}
                                     : options_named(completion.out.substr(line, completion.out.find('\n', line + 1) - line));
  };
  EXPECT_EQ(offered("  local options=\""), named);
  EXPECT_TRUE(man.out.starts_with(".TH ROVALTA\\-CLI 1")) << man.out.substr(0, 80);
  // The merge's own help and its line of the completion name its options only.
  const CliRun merge = run("merge --help");
  EXPECT_TRUE(merge.out.starts_with("usage: rovalta-cli merge")) << merge.out;
  EXPECT_EQ(offered("    merge) options=\""), options_named(merge.out));
  EXPECT_FALSE(options_named(merge.out).contains("--length"));
  EXPECT_EQ(run("--completion zsh").status, 2);
}

// A usage error is its message and a pointer to the help, not the help.
TEST_F(CliTest, BadCommandLineExitsWithTwo) {
  const struct {
    const char* args;
    const char* message;
  } cases[] = {
      {"", "no sequence file given"},
      {"--lenght 20 x.fa", "unknown option: --lenght"},
      {"x.fa --dotplot-size 300", "--dotplot-size needs WIDTH and HEIGHT"},
      {"x.fa --view 3", "--view needs START and COUNT, or a region NAME:START-END"},
      {"merge --tandem x.hits", "--tandem: a merge takes the search and the data from its shard files"},
      {"patterns", "patterns: no probe file given"},
      {"patterns p.fa x.fa --tandem", "--tandem: a probe set searches each probe as a pattern and saves BED (--bed) only"},
      {"patterns p.fa x.fa -o r.txt", "-o: a probe set searches each probe as a pattern and saves BED (--bed) only"},
  };
  for (const auto& test : cases) {
    const CliRun result = run(test.args);
    EXPECT_EQ(result.status, 2) << test.args;
    EXPECT_EQ(result.err, "rovalta-cli: " + std::string(test.message) + "\n" + kTryHelp) << test.args;
    EXPECT_EQ(result.out, "") << test.args;
  }
  EXPECT_EQ(run("--help").status, 0);
  EXPECT_EQ(run("--version").out, "rovalta-cli 1.5\n");  // the version of the build, as the window's title shows it
  EXPECT_EQ(run("x.fa --length").err.rfind("rovalta-cli: --length needs a value\n", 0), 0u);
}

// A result on standard output is all that goes there, the statistics on
// standard error; --quiet leaves only results, warnings and errors.
TEST_F(CliTest, AResultOnStandardOutputIsAllThatIsThere) {
  const std::string a = file("a.fa", ">x\nACGACGACGT\n");
  const std::string statistics = "rovalta-cli: " + a + ": 10 letters in 1 record, buffer positions 0 to 10 (C 3,";
  const struct {
    std::string args, out;
  } cases[] = {
      {"--tandem --length 3 --records -", "0/3/6/9\r0/6/3/9\r\r\n"},
      {"--tandem --length 3 -o /dev/stdout", "0/3/6/9\r0/6/3/9\r\r\n"},
      {"--tandem --length 3 --bedpe -", "x\t0\t6\tx\t3\t9\tdirect\t0\t+\t+\nx\t0\t3\tx\t6\t9\tdirect\t0\t+\t+\n"},
      {"--pattern CGT -l 3 --bed -", "x\t7\t10\t0\t0\t+\n"},
  };
  for (const auto& test : cases) {
    const CliRun result = run(a + " " + test.args);
    EXPECT_EQ(result.status, 0) << test.args << ": " << result.err;
    EXPECT_EQ(result.out, test.out) << test.args;
    EXPECT_TRUE(result.err.starts_with(statistics)) << test.args << ": " << result.err;
    const CliRun quiet = run("-q " + a + " " + test.args);
    EXPECT_EQ(quiet.out, test.out) << test.args;
    EXPECT_EQ(quiet.err, "") << test.args;
  }
  // Without a result there nothing is; --quiet leaves nothing anywhere.
  const CliRun saved = run(a + " --tandem -l 3 -o /dev/null");
  EXPECT_EQ(saved.out, "");
  EXPECT_TRUE(saved.err.starts_with(statistics)) << saved.err;
  EXPECT_EQ(run("-q " + a).out, "");
  EXPECT_EQ(run("-q " + a).err, "");

  const struct {
    std::string args, message;
  } refused[] = {
      {"--tandem -o - --bedpe /dev/stdout", "--records and --bedpe both write to standard output"},
      {"--tandem --view 0 3 -o -", "--view and --records both write to standard output"},
      {"--tandem --list-records --nucleotides -", "--list-records and --nucleotides both write to standard output"},
      {"--tandem -o - --stats -", "--records and --stats both write to standard output"},
  };
  for (const auto& test : refused) {
    const CliRun result = run(a + " " + test.args);
    EXPECT_EQ(result.status, 2) << test.args;
    EXPECT_EQ(result.err, "rovalta-cli: " + test.message + "; save one of them to a file\n") << test.args;
    EXPECT_EQ(result.out, "") << test.args;
  }
}

// After a search the run tells what it found and what it saved, on standard
// error; --quiet keeps only the warnings.
TEST_F(CliTest, ARunSaysWhatItFoundAndSaved) {
  const std::string a = file("a.fa", ">x\nACGACGACGT\n");
  const std::string records = file("records.txt", "");
  const std::string found = "rovalta-cli: 2 records in 1 slots, found in ";
  const std::string statistics =
      "rovalta-cli: " + a + ": 10 letters in 1 record, buffer positions 0 to 10 (C 3, G 3, A 3, T 1, N 0)\n";
  const struct {
    std::string args, err_start, err_end;
  } cases[] = {
      {"--tandem -l 3 -o " + records, found, " s\n"},
      {"--tandem -l 3", found,
       " s\nrovalta-cli: no output was asked for (-o, --nucleotides, --bed, --bedpe, --tandem-arrays, --hairpins, --families, --gff3, --summary, --dotplot), so nothing was saved\n"},
      {"--pattern GAATTC -o " + records,
       "rovalta-cli: warning: the pattern has 6 letters, fewer than the minimum length 20, so no hit can be that long; "
       "give -l 6 or less\n",
       " 0 records in 0 slots, found in "},
  };
  for (const auto& test : cases) {
    const CliRun result = run(a + " " + test.args);
    EXPECT_EQ(result.status, 0) << test.args;
    // The file's statistics come first, or after the warnings on the request.
    std::string err = result.err;
    const std::size_t told = err.find(statistics);
    ASSERT_NE(told, std::string::npos) << test.args << ": " << result.err;
    err.erase(told, statistics.size());
    EXPECT_TRUE(err.starts_with(test.err_start)) << test.args << ": " << result.err;
    EXPECT_NE(err.find(test.err_end), std::string::npos) << test.args << ": " << result.err;
    const CliRun quiet = run("-q " + a + " " + test.args);
    EXPECT_EQ(quiet.err, test.err_start.find("warning") == std::string::npos ? "" : test.err_start) << test.args;
  }
}

// --index keeps the index between runs: built and saved once (alone, or by
// the first search), then mapped by every search of the same letters, with
// the records of a run that builds its own; a file of other letters is
// rebuilt with a warning, and a file that is no index is left alone.
TEST_F(CliTest, TheIndexKeptInAFileIsBuiltOnceAndUsedAfter) {
  const std::string genome = rovalta::testing::random_letters(60'000, 9);
  const std::string a = file("a.fa", ">a\n" + genome + genome.substr(1'000, 3'000) + "\n");
  const std::string b = file("b.fa", ">b\n" + rovalta::testing::random_letters(70'000, 10) + "\n");
  const std::string index = path("a.rvi"), own = file("own.rec", ""), mapped = file("mapped.rec", "");
  const std::string search = " --tandem -l 14 -m 1 -o ";
  ASSERT_EQ(run("-q " + a + search + own).status, 0);

  const CliRun built = run(a + " --index " + index);
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_TRUE(built.err.ends_with("\nrovalta-cli: the index was built and saved to " + index + "\n")) << built.err;
  const CliRun used = run(a + " --index " + index + search + mapped);
  EXPECT_EQ(used.status, 0) << used.err;
  EXPECT_NE(used.err.find("rovalta-cli: the index of " + index + " was used\n"), std::string::npos) << used.err;
  EXPECT_EQ(rovalta::testing::contents(mapped), rovalta::testing::contents(own));

  const CliRun other = run("-q " + b + " --index " + index + search + mapped);
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.err.find("holds the index of other letters (63000 of them; these are 70000): the index was built "
                           "anew and saved there"),
            std::string::npos)
      << other.err;

  const std::string notes = file("notes.txt", "keep me");
  const CliRun refused = run("-q " + a + " --index " + notes + search + mapped);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("is no index file, and is not replaced by one"), std::string::npos) << refused.err;
  EXPECT_EQ(rovalta::testing::contents(notes), "keep me");
  EXPECT_EQ(run("-q " + a + " --index " + a).status, 2);  // a sequence file is not overwritten
  EXPECT_EQ(run("-q " + a + " --no-index --index " + index).status, 2);
}

// An index that cannot be saved is a warning beside a search and a failure
// alone; a FIFO or a device is refused rather than opened.
TEST_F(CliTest, AnIndexFileThatCannotBeKept) {
  const std::string a = file("a.fa", ">a\n" + rovalta::testing::random_letters(20'000, 3) + "\n");
  const std::string unsaved = path("no-such-folder/a.rvi"), fifo = path("index.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"--tandem -l 30 -o - --index " + unsaved, 0,
       "rovalta-cli: warning: Cannot create file \"" + unsaved +
           "\". No such file or directory; the search went on without saving the index\n"},
      {"--index " + unsaved, 1, "rovalta-cli: Cannot create file \"" + unsaved + "\". No such file or directory\n"},
      {"--tandem -l 30 -o - --index " + fifo, 2,
       "rovalta-cli: --index \"" + fifo + "\" is no regular file: an index is kept in one\n"},
      {"--index /dev/zero", 2, "rovalta-cli: --index \"/dev/zero\" is no regular file: an index is kept in one\n"},
  };
  const std::string records = run("-q " + a + " --tandem -l 30 -o -").out;
  for (const auto& test : cases) {
    const CliRun result = run("timeout 20 " + std::string(ROVALTA_CLI) + " -q " + a + " " + test.args, "");
    EXPECT_EQ(result.status, test.status) << test.args;
    EXPECT_EQ(result.err, test.err) << test.args;
    if (test.status == 0) {
      EXPECT_EQ(result.out, records) << test.args;
    }
  }
}

// Letters of the pattern text that the pattern leaves out are counted in a
// warning; a pattern file's header lines are names, not pattern, and
// --ignore-case reads lower case in the pattern as in the files.
TEST_F(CliTest, WarningsAboutThePattern) {
  const std::string a = file("a.fa", ">s\nTTACGTACGTNNACGT\n");
  const std::string named = file("named.fa", ">chrA NC_1 CAT\nACGTacgt\n");
  const std::string dropped = "rovalta-cli: warning: --pattern: 7 of its letters are not capital A, C, G or T (lower "
                              "case, N, the other IUPAC codes) and are left out of the pattern";
  const struct {
    std::string args, err, bed;
  } cases[] = {
      {"--pattern acgtNRY", dropped + "; --ignore-case reads lower case as capitals\nrovalta-cli: warning: the pattern "
       "holds no capital A, C, G or T, so the search finds nothing\n", ""},
      {"--pattern acgtNRY -l 4 --ignore-case", "rovalta-cli: warning: --pattern: 3 of its letters are not capital A, "
       "C, G or T (lower case, N, the other IUPAC codes) and are left out of the pattern\n",
       "s\t2\t6\t0\t0\t+\ns\t6\t10\t0\t0\t+\ns\t12\t16\t0\t0\t+\n"},
      {"--pattern-file " + named + " -l 4", "rovalta-cli: warning: pattern file \"" + named + "\": 4 of its letters "
       "are not capital A, C, G or T (lower case, N, the other IUPAC codes) and are left out of the pattern; "
       "--ignore-case reads lower case as capitals\n", "s\t2\t6\t0\t0\t+\ns\t6\t10\t0\t0\t+\ns\t12\t16\t0\t0\t+\n"},
  };
  for (const auto& test : cases) {
    const CliRun result = run("-q " + a + " " + test.args + " --bed -");
    EXPECT_EQ(result.status, 0) << test.args;
    EXPECT_EQ(result.err, test.err) << test.args;
    EXPECT_EQ(result.out, test.bed) << test.args;
  }
}

TEST_F(CliTest, TandemSearchSavesRecordsAndNucleotides) {
  const std::string a = file("a.fa", ">x\nACGACGACGT\n");
  const std::string records = file("records.txt", "old");
  const std::string letters = file("letters.txt", "");
  const CliRun result = run(a + " -q --tandem --length 3 --records " + records + " --nucleotides " + letters);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::ifstream in(records, std::ios::binary);
  const std::string saved{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(saved, "0/3/6/9\r0/6/3/9\r\r\n");  // later indices find the same repeat
  std::ifstream in2(letters, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in2), {}), "ACGACG\r\n");
}

// A whole-sequence search long enough to build the index writes the same
// files as the scan alone, for tandem and pattern searches.
TEST_F(CliTest, IndexedSearchesWriteWhatTheScanWrites) {
  std::string letters;
  std::uint32_t state = 12345;
  for (int i = 0; i < 12'000; ++i) {
    state = state * 1103515245u + 12345u;
    letters += "ACGT"[(state >> 16) % 4];
  }
  for (int at : {300, 4'000, 9'000}) letters.replace(static_cast<std::size_t>(at) + 1'500, 120, letters.substr(at, 120));
  std::string reverse_complement(letters.rbegin() + 11'000, letters.rbegin() + 11'100);  // letters 900 to 999
  for (char& x : reverse_complement) x = x == 'A' ? 'T' : x == 'T' ? 'A' : x == 'C' ? 'G' : 'C';
  letters.replace(7'000, 100, reverse_complement);
  letters.replace(11'000, 700, letters.substr(200, 700));  // longer than the index's common prefixes count
  const std::string genome = file("genome.fa", ">g\n" + letters + "\n");
  const std::string pattern = file("pattern.txt", letters.substr(2'000, 7'000));
  const std::vector<std::string> searches = {"--tandem --length 16", "--tandem --length 16 --inverted --complement",
                                             "--tandem --length 16 --mismatches 1", "--tandem --length 300",
                                             "--tandem --length 600 --mismatches 1",
                                             "--pattern-file " + pattern + " --length 14 --mismatches 1"};
  for (const std::string& search : searches) {
    const std::string indexed = file("indexed.txt", ""), scanned = file("scanned.txt", "");
    ASSERT_EQ(run(genome + " " + search + " --records " + indexed).status, 0) << search;
    ASSERT_EQ(run(genome + " " + search + " --no-index --records " + scanned).status, 0) << search;
    std::ifstream a(indexed, std::ios::binary), b(scanned, std::ios::binary);
    const std::string with_index(std::istreambuf_iterator<char>(a), {}), by_scan(std::istreambuf_iterator<char>(b), {});
    EXPECT_FALSE(by_scan.empty()) << search;
    EXPECT_EQ(with_index, by_scan) << search;
  }
}

TEST_F(CliTest, OptionsStandForTheWindowsFields) {
  const std::string a = file("a.fa", "TTACGCCAAAGCATT");
  const std::string records = file("records.txt", "");
  // Inverted, from search index 2, one index: the mirrored copy GCA of ACG.
  CliRun result = run(a + " --tandem --inverted --start 2 --count 2 --length 3 --records " + records);
  EXPECT_EQ(result.status, 0) << result.err;
  std::ifstream in(records, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "2/10/3/13\r\r\n");

  result = run(a + " --pattern 'xx AC G' --length 3 --keep-duplicates --view 2 3 --records " + records);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "ACG\n");  // the viewer's line
  std::ifstream in2(records, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in2), {}), "0/2/3/4\r\r\n");

  // The same pattern from a file, read backwards: the reading from 4 down to 2 is GCA.
  const std::string pattern = file("pattern.txt", ">header\r\nACG\r\n");
  result = run(a + " --pattern-file " + pattern + " --inverted --length 3 --records " + records);
  EXPECT_EQ(result.status, 0) << result.err;
  std::ifstream in3(records, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in3), {}), "0/12/3/10\r\r\n");
  EXPECT_EQ(run(a + " --pattern-file " + pattern + ".missing").status, 1);

  // The other spellings of the same run save the same records.
  // After "--" a file may begin with "-".
  const fs::path dashed = fs::path(a).parent_path() / "-a.fa";
  fs::copy_file(a, dashed, fs::copy_options::overwrite_existing);
  const std::string in_folder = "cd " + dashed.parent_path().string() + " && " + ROVALTA_CLI;
  for (const std::string& args : {a + " --tandem --inverted --start=2 --count=2 --length=3 -o " + records,
                                  "-q --tandem --inverted --start 2 --count 2 -l 3 -j 2 --records=" + records + " " + a,
                                  "-q --tandem --inverted --start 2 --count 2 -l3 -j2 -o " + records + " -- -a.fa"}) {
    result = run(args, in_folder);
    EXPECT_EQ(result.status, 0) << args << ": " << result.err;
    std::ifstream again(records, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "2/10/3/13\r\r\n") << args;
  }
}

TEST_F(CliTest, BadFieldValuesExitWithTwoAndMessages) {
  const std::string a = file("a.fa", "ACGTACGTACGTACGTACGTACGTAC");
  const struct {
    const char* args;
    std::string message;
  } cases[] = {
      {"--tandem --step x", "--step: 'x' is not a valid integer value"},
      {"--pattern ACGT --mismatches 1.5", "--mismatches: '1.5' is not a valid integer value"},
      {"--view 0 many", "--view: 'many' is not a valid integer value"},
      // The most workers are the CPUs the run may use: taskset gives it two.
      {"--tandem --threads 3", "--threads takes a whole number from 1 to 2"},
      // Checked before any file is read: the missing file is never reached.
      {"no-such-file.fa --tandem -l abc", "--length: 'abc' is not a valid integer value"},
      {"no-such-file.fa --tandem --step 0", "--step: the step between search indices cannot be 0"},
      {"no-such-file.fa --pattern ACGT --length 0", "--length: the minimum length is at least 1"},
      {"no-such-file.fa --tandem --region 'chr1:0-10'", "--region chr1:0-10: a start below 1 (positions count from 1)"},
      {"no-such-file.fa --tandem --region 'chr1:-5-10'", "--region chr1:-5-10: a start below 1 (positions count from 1)"},
      {"no-such-file.fa --tandem --region 'chr1:9-3'", "--region chr1:9-3: the end comes before the start"},
      {"no-such-file.fa --tandem --region ''", "--region: no region given (NAME, NAME:START or NAME:START-END)"},
      {"no-such-file.fa --view ''", "--view: no region given (NAME, NAME:START or NAME:START-END)"},
      {"no-such-file.fa --tandem --region chr1 --step -1", "--region: the step of a region is 1 or more"},
      {"no-such-file.fa --tandem --max-gap 1e3", "--max-gap: '1e3' is not a valid integer value"},
      {"no-such-file.fa --tandem --min-gap 10 --max-gap 5",
       "--min-gap 10 is above --max-gap 5: no pair of copies lies between them"},
      {"no-such-file.fa --tandem --bedpe /no/such/folder/x.bedpe",
       "Cannot create file \"/no/such/folder/x.bedpe\". No such file or directory"},
  };
  for (const auto& test : cases) {
    const CliRun result = run(a + " " + test.args, "taskset -c 0,1 " + std::string(ROVALTA_CLI));
    EXPECT_EQ(result.status, test.message.starts_with("Cannot") ? 1 : 2) << test.args;
    EXPECT_TRUE(result.err.starts_with("rovalta-cli: " + test.message + "\n")) << test.args << ": " << result.err;
    EXPECT_EQ(result.out, "") << test.args;
  }
  // Too large a count is no failure: the range message, then the search.
  const CliRun result = run(a + " -q --tandem --count 30 --length 30");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err,
            "rovalta-cli: warning: the range reaches past the loaded letters, so it ends at 26 (the most --count can "
            "be here)\n"
            "rovalta-cli: warning: the range held no search index, so nothing was searched\n");
}

// A gzip file and standard input ("-") load what a plain file loads.
TEST_F(CliTest, GzipAndStandardInputLoadTheLetters) {
  const std::string a = file("a.fa", ">x\nACGTN\nacgtNN\n");
  ASSERT_EQ(std::system(("gzip -c " + a + " > " + a + ".gz").c_str()), 0);
  const std::string plain = run(a + " --stats -").out;
  const auto without_name = [](const std::string& table) {
    const std::size_t row = table.find('\n') + 1;
    return table.substr(table.find('\t', row));
  };
  for (const std::string& args : {a + ".gz", "- < " + a, "- < " + a + ".gz"}) {
    const CliRun result = run(args + " --stats -");
    EXPECT_EQ(result.status, 0) << args << ": " << result.err;
    EXPECT_EQ(without_name(result.out), without_name(plain)) << args;
  }
  EXPECT_NE(run("--stats - - < " + a).out.find("\n-\t1\t11\t"), std::string::npos);
}

TEST_F(CliTest, RecordListAndIgnoreCase) {
  const std::string a = file("a.fa", ">one x\nacgtACGT\n>two\nac\n");
  const CliRun listed = run(a + " --list-records --ignore-case --view 0 10");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "one\t0\t8\ntwo\t8\t10\nACGTACGTAC\n");
  EXPECT_NE(listed.err.find("(C 3, G 2, A 3, T 2, N 0)"), std::string::npos) << listed.err;
  EXPECT_EQ(run(a + " --view 0 10").out, "acgtACGTac\n");  // without it nothing changes
}

// BED lines in record coordinates, with the mismatches each hit used; a hit
// across two records is cut to its parts inside one, of the minimum length,
// and the CLI says how many it cut and left out.
TEST_F(CliTest, PatternHitsAsBed) {
  const std::string a = file("a.fa", ">one x\nTTACGTACGAAC\n>two\nACGTTT\n");
  const std::string bed = file("hits.bed", "");
  const std::string left_out = "rovalta-cli: warning: " + bed +
                               ": 1 hits have no part of the minimum length inside a single sequence record and are "
                               "left out\n";
  const struct {
    std::string args;
    std::string lines;
    std::string err;
  } cases[] = {
      {.args = "--pattern ACGTA -l 5 -m 1",
       .lines = "one\t2\t7\t0\t0\t+\none\t6\t11\t0\t1\t+\ntwo\t0\t5\t0\t1\t+\n",
       .err = ""},
      // Buffer positions 8 to 13, across the records: GAAC in one, AC in two.
      {.args = "--pattern GAACAC -l 6", .lines = "", .err = left_out},
      {.args = "--pattern GAACAC -l 4",
       .lines = "one\t8\t12\t0\t0\t+\n",
       .err = "rovalta-cli: warning: " + bed +
              ": 1 hits run across a junction of sequence records; each is written as its parts inside single "
              "records, of the minimum length or more\n"},
      // Read backwards, from 15 and from 5: T G C A. The kernel tries the higher start first.
      {.args = "--pattern TGCA -l 4 --inverted", .lines = "two\t0\t4\t0_mirror\t0\t.\none\t2\t6\t0_mirror\t0\t.\n", .err = ""},
      // The other strand: ACGTA, the reverse complement, at 2; its offset counts in the pattern as given.
      {.args = "--pattern TACGT -l 5 --both-strands", .lines = "one\t1\t6\t0\t0\t+\none\t2\t7\t0\t0\t-\n", .err = ""},
      {.args = "--pattern TACGTT -l 5 --both-strands",
       .lines = "one\t1\t6\t0\t0\t+\ntwo\t0\t5\t1\t0\t+\none\t2\t7\t0\t0\t-\n",
       .err = ""},
  };
  for (const auto& test : cases) {
    const CliRun result = run("-q " + a + " " + test.args + " --bed " + bed);
    EXPECT_EQ(result.status, 0) << test.args << ": " << result.err;
    EXPECT_EQ(result.err, test.err) << test.args;
    EXPECT_EQ(rovalta::testing::contents(bed), test.lines) << test.args;
  }
  EXPECT_EQ(run(a + " --tandem --bed " + bed).status, 2);  // BED is for the pattern search

  // A tool of the usual kind gives back the letters of each line, on its strand.
  if (std::system("command -v bedtools >/dev/null") != 0) GTEST_SKIP() << "bedtools is not installed";
  run(a + " --pattern ACGTA -l 5 -m 1 --both-strands --bed " + bed);
  const std::string fasta = file("plain.fa", ">one\nTTACGTACGAAC\n>two\nACGTTT\n");
  const std::string letters = file("letters.txt", "");
  ASSERT_EQ(std::system(("bedtools getfasta -s -tab -fi " + fasta + " -bed " + bed + " > " + letters).c_str()), 0);
  EXPECT_EQ(rovalta::testing::contents(letters),
            "one:2-7(+)\tACGTA\none:6-11(+)\tACGAA\ntwo:0-5(+)\tACGTT\none:1-6(-)\tACGTA\none:5-10(-)\tTCGTA\n");
}

// BEDPE lines for each kind of copy: both copies in record coordinates, the
// kind, the mismatches used and the strands bedtools understands; a pair
// found from both copies has one line, and a hit across a junction of
// records is cut to its parts inside them.
TEST_F(CliTest, TandemRepeatsAsBedpe) {
  const std::string a = file("a.fa", ">one\nACGTTTTTACGATT\n>two\nAAACGTCC\n");
  const std::string bedpe = file("repeats.bedpe", "");
  const struct {
    std::string kind;
    std::string first_line;
    int lines, clipped, left_out;
  } cases[] = {
      {.kind = "", .first_line = "one\t0\t6\tone\t8\t14\tdirect\t1\t+\t+", .lines = 8, .clipped = 0, .left_out = 3},
      {.kind = "--complement", .first_line = "one\t3\t7\ttwo\t0\t4\tcomplement\t1\t+\t.", .lines = 2, .clipped = 0, .left_out = 3},
      {.kind = "--mirror", .first_line = "one\t1\t8\tone\t3\t10\tmirror\t1\t+\t.", .lines = 6, .clipped = 0, .left_out = 3},
      // 0/13/7/20: one[0:6] and two[0:6] (ACGTTT, AAACGT), letter 6 lies in one on the second copy.
      {.kind = "--reverse-complement",
       .first_line = "one\t0\t6\ttwo\t0\t6\treverse-complement\t0\t+\t-",
       .lines = 7, .clipped = 2, .left_out = 2},
  };
  for (const auto& test : cases) {
    const CliRun result = run("-q " + a + " --tandem -l 4 -m 1 " + test.kind + " --bedpe " + bedpe);
    EXPECT_EQ(result.status, 0) << test.kind << ": " << result.err;
    const std::string lines = rovalta::testing::contents(bedpe);
    EXPECT_EQ(lines.substr(0, lines.find('\n')), test.first_line) << test.kind;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), test.lines) << test.kind;
    for (const auto& [count, what] : {std::pair{test.clipped, " hits run across"}, std::pair{test.left_out, " hits have no part"}})
      EXPECT_EQ(result.err.find(std::to_string(count) + what) != std::string::npos, count > 0) << test.kind << ": " << result.err;
  }

  // The last 12 letters of one open two: the hit of 19 letters from 15,
  // across the junction on both copies, holds that repeat of 12 inside.
  const std::string joined =
      file("joined.fa", ">one\nTTAGCCAGTTCAGGATGATTACAGGCCT\n>two\nGATTACAGGCCTGATTACTAGGACTTGACCGATT\n");
  const CliRun clipped = run("-q " + joined + " --tandem -l 10 --bedpe -");
  EXPECT_EQ(clipped.out, "one\t16\t28\ttwo\t0\t12\tdirect\t0\t+\t+\n");
  EXPECT_NE(clipped.err.find("1 hits run across a junction"), std::string::npos) << clipped.err;

  // A reverse complement found from both of its copies has one line, and
  // the run says so.
  const CliRun once = run(file("m.fa", ">m\nTTACGGCAATCCCCCATTGCCGTGG\n") + " --tandem -l 6 --reverse-complement --bedpe -");
  EXPECT_EQ(once.out, "m\t2\t10\tm\t15\t23\treverse-complement\t0\t+\t-\n");
  EXPECT_NE(once.err.find("rovalta-cli: standard output: 1 lines; 1 pairs were found from both copies and are listed once\n"),
            std::string::npos)
      << once.err;
}

// --region is the tandem range of a record's letters, 1-based and
// inclusive: with duplicates kept, its records are the whole run's records
// of those search indices, in either mode and at any step.
TEST_F(CliTest, ARegionIsTheRangeOfItsLetters) {
  std::string one = rovalta::testing::random_letters(300, 11), two = rovalta::testing::random_letters(200, 12);
  two.replace(20, 40, one.substr(100, 40));  // found from one, outside the region
  two.replace(120, 30, two.substr(30, 30));   // found from inside it
  const std::string genome = file("g.fa", ">one\n" + one + "\n>two x\n" + two + "\n");
  const std::string whole = file("whole.txt", ""), part = file("part.txt", "");
  // Slots of search indices lo to hi, at the step; the errors mode places its indices at the multiples of the step.
  const auto slots_of = [](const std::string& records, std::int64_t lo, std::int64_t hi) {
    std::string kept;
    for (std::size_t at = 0, end; (end = records.find("\r\n", at)) != std::string::npos; at = end + 2) {
      const std::int64_t index = std::stoll(records.substr(at, records.find('/', at) - at));
      if (index >= lo && index <= hi) kept += records.substr(at, end + 2 - at);
    }
    return kept;
  };
  for (const std::string mode : {"", " -m 1", " --step 3", " -m 1 --step 3"}) {
    const std::string search = "-q " + genome + " --tandem -l 12 --keep-duplicates";
    const std::string budget = mode.find("-m") != std::string::npos ? " -m 1" : "";
    ASSERT_EQ(run(search + budget + " -o " + whole).status, 0) << mode;
    const CliRun ranged = run(search + mode + " --region two:11-160 -o " + part);
    ASSERT_EQ(ranged.status, 0) << mode << ": " << ranged.err;
    const std::string in_region = rovalta::testing::contents(part);
    EXPECT_FALSE(in_region.empty()) << mode;
    std::string expected = slots_of(rovalta::testing::contents(whole), 310, 459);
    if (mode.find("step") != std::string::npos) {
      // Every third index: from 310 in the exact mode, the multiples of 3 with a budget.
      std::string stepped;
      const std::int64_t first = budget.empty() ? 310 : 312;
      for (std::int64_t index = first; index <= 459; index += 3) stepped += slots_of(expected, index, index);
      expected = stepped;
    }
    EXPECT_EQ(in_region, expected) << mode;
  }
  EXPECT_EQ(run("-q " + genome + " --view two:1-5").out, two.substr(0, 5) + "\n");
  EXPECT_EQ(run("-q " + genome + " --view 'two x'").status, 2);  // the name is the first word

  const std::string twice = file("twice.fa", ">one\nACGTACGTAA\n>one\nACGTACGTAA\n");
  const std::string bedpe = file("x.bedpe", "");
  const struct {
    std::string args, message;
  } refused[] = {
      {genome + " --tandem --region three", "--region three: no sequence record is named \"three\" (a record's name "
                                            "is the first word of its header line)"},
      {genome + " --tandem --region two:150-201", "--region two:150-201: the end lies past the record's 200 letters"},
      {genome + " --tandem --region two:1-99999999999999",
       "--region two:1-99999999999999: the end lies past the record's 200 letters"},
      {twice + " --tandem --region one", "--region one: 2 sequence records are named \"one\""},
  };
  for (const auto& test : refused) {
    const CliRun result = run("-q " + test.args);
    EXPECT_EQ(result.status, 2) << test.args;
    EXPECT_TRUE(result.err.ends_with("rovalta-cli: " + test.message + "\n")) << test.args << ": " << result.err;
  }
  const CliRun shared = run("-q " + twice + " --tandem -l 8 --bedpe " + bedpe);
  EXPECT_EQ(shared.err, "rovalta-cli: warning: 2 sequence records are named \"one\": their BED lines cannot be told "
                        "apart\n");
}

// Region texts as samtools reads them, against records whose names hold
// colons: the whole text names a record when one has it, else its last
// part is positions; braces take a name whole; --view and --region read
// them alike.
TEST_F(CliTest, RegionTextsNameRecordsWhateverTheirNames) {
  const std::string one = rovalta::testing::random_letters(300, 21), two = rovalta::testing::random_letters(200, 22);
  const std::string hla = rovalta::testing::random_letters(50, 23);
  const std::string genome =
      file("g.fa", ">chr1\n" + one + "\n>chr1:100-200 x\n" + two + "\n>HLA-A*01:01\n" + hla + "\n");
  const struct {
    std::string text, letters_or_message;
  } cases[] = {
      {"chr1:5-10", one.substr(4, 6)},
      {"chr1:1,001-1,002", "chr1:1,001-1,002: the start lies past the record's 300 letters"},
      {"chr1:299", one.substr(298)},
      {"{chr1}:5-10", one.substr(4, 6)},
      {"{chr1:100-200}", two},
      {"{chr1:100-200}:2-5", two.substr(1, 4)},
      {"chr1:100-200:2-5", two.substr(1, 4)},
      {"HLA-A*01:01", hla},  // the whole text names a record, and its part before ":01" none
      {"HLA-A*01:01:3-4", hla.substr(2, 2)},
      {"chr1:100-200", "chr1:100-200: both a record of that name and letters 100-200 of \"chr1\"; give "
                       "{chr1:100-200} or {chr1}:100-200"},
      {"chr1:1-99999999999999", "chr1:1-99999999999999: the end lies past the record's 300 letters"},
      {"chr1:0-5", "chr1:0-5: a start below 1 (positions count from 1)"},
      {"chr1:-5-10", "chr1:-5-10: a start below 1 (positions count from 1)"},
      {"chr1:10-5", "chr1:10-5: the end comes before the start"},
      {"{chr1", "{chr1: the name in braces has no closing brace"},
      {"{chr1}5-10", "{chr1}5-10: after {NAME} come only :START or :START-END"},
      {"{chr1:100-200}:x", "{chr1:100-200}:x: after {NAME} come only :START or :START-END"},
      {"HLA-A*01", "HLA-A*01: no sequence record is named \"HLA-A*01\" (a record's name is the first word of its "
                   "header line)"},
  };
  for (const auto& test : cases) {
    const bool found = test.letters_or_message.find(':') == std::string::npos;
    const CliRun viewed = run("-q " + genome + " --view '" + test.text + "'");
    EXPECT_EQ(viewed.status, found ? 0 : 2) << test.text;
    if (found) {
      EXPECT_EQ(viewed.out, test.letters_or_message + "\n") << test.text;
    } else {
      EXPECT_TRUE(viewed.err.starts_with("rovalta-cli: --view " + test.letters_or_message + "\n"))
          << test.text << ": " << viewed.err;
    }
  }
  const CliRun ranged = run("-q " + genome + " --tandem --region 'chr1:1-99999999999999'");
  EXPECT_EQ(ranged.status, 2);
  EXPECT_EQ(ranged.err, "rovalta-cli: --region chr1:1-99999999999999: the end lies past the record's 300 letters\n");
}

// The kinds of copy by their names: each name runs the search its
// spelling with --inverted and --complement runs, and names that
// contradict each other are refused before the load.
TEST_F(CliTest, KindsOfCopyByName) {
  const std::string genome = file("g.fa", ">g\n" + rovalta::testing::random_letters(2'000, 21) + "\n");
  const std::string named = file("named.txt", ""), spelled = file("spelled.txt", "");
  const struct {
    std::string name, spelling;
  } kinds[] = {
      {"--reverse-complement", "--inverted --complement"},
      {"--revcomp", "--inverted --complement"},
      {"--mirror", "--inverted"},
  };
  for (const auto& kind : kinds) {
    ASSERT_EQ(run("-q " + genome + " --tandem -l 9 " + kind.name + " -o " + named).status, 0) << kind.name;
    ASSERT_EQ(run("-q " + genome + " --tandem -l 9 " + kind.spelling + " -o " + spelled).status, 0) << kind.name;
    EXPECT_FALSE(rovalta::testing::contents(named).empty()) << kind.name;
    EXPECT_EQ(rovalta::testing::contents(named), rovalta::testing::contents(spelled)) << kind.name;
  }
  const std::string refused[] = {
      "--tandem --mirror --complement",
      "--tandem --mirror --revcomp",
      "--pattern ACGT --reverse-complement",
      "--tandem --both-strands",
      "--pattern ACGT --both-strands --mirror",
      "--pattern ACGT --both-strands -o x.txt",
      "--pattern ACGT --region g:1-10",
      "--tandem --region g:1-10 --start 3",
      "--pattern ACGT --max-gap 10",
      "--tandem --mirror --tandem-arrays x.tsv",
      "--tandem --complement --tandem-arrays x.tsv",
      "--tandem --mirror --hairpins x.tsv",
      "--tandem --hairpins x.tsv",
      "--patterns p.fa --hairpins x.tsv",
      "--tandem --kinds direct --mirror",
      "--tandem --kinds direct,sideways",
      "--tandem --kinds direct,direct",
      "--tandem --kinds direct,mirror -o x.txt",
      "--tandem --kinds direct,mirror --shard 1/2 --shard-file s.hits",
      "--tandem --kinds mirror --tandem-arrays x.tsv",
      "--pattern ACGT --kinds direct",
      "--pattern ACGT --families x.tsv",
      "--patterns p.fa --summary x.tsv",
  };
  for (const std::string& args : refused) {
    const CliRun result = run(genome + " " + args);
    EXPECT_EQ(result.status, 2) << args;
    EXPECT_TRUE(result.err.ends_with(kTryHelp)) << args;
    EXPECT_EQ(result.out, "") << args;
  }
}

// Output that cannot be written and input that is no pattern are errors;
// a range that holds no search index is said out loud.
TEST_F(CliTest, BadStreamsAndFilesGetAMessage) {
  const std::string a = file("a.fa", "ACGTACGTACGTAAAA");
  const std::string dir = fs::path(a).parent_path();
  const struct {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {a + " -q --view 0 4 >/dev/full", 1, "rovalta-cli: cannot write to standard output: No space left on device\n"},
      {a + " -q --view 0 4 >&-", 1, "rovalta-cli: cannot write to standard output: Bad file descriptor\n"},
      {a + " -q --stats - >&-", 1, "rovalta-cli: --stats: cannot write to standard output: Bad file descriptor\n"},
      {"--help >&-", 1, "rovalta-cli: cannot write to standard output: Bad file descriptor\n"},
      // A result for standard output, which the shell closed: refused before the load.
      {a + " -q --tandem -l 4 -o - >&-", 1, "rovalta-cli: --records: cannot write to standard output: Bad file descriptor\n"},
      {a + " -q --tandem -l 4 --bedpe /dev/stdout >&-", 1,
       "rovalta-cli: --bedpe: cannot write to standard output: Bad file descriptor\n"},
      {a + " -q --tandem -l 4 --summary - >&-", 1,
       "rovalta-cli: --summary: cannot write to standard output: Bad file descriptor\n"},
      {a + " --pattern-file " + dir, 1, "rovalta-cli: Cannot read file \"" + dir + "\". Is a directory\n"},
      {a + " --pattern-file /dev/zero", 1, "rovalta-cli: pattern file \"/dev/zero\" holds more than 268435456 bytes\n"},
      {a + " -q --tandem --length 4 --start 10 --count 5", 0,
       "rovalta-cli: warning: the range held no search index, so nothing was searched (--count is where the range "
       "ends, not how many positions it holds)\n"},
  };
  for (const auto& test : cases) {
    const CliRun result = run(test.args);
    EXPECT_EQ(result.status, test.status) << test.args;
    EXPECT_EQ(result.err, test.err) << test.args;
  }
}

#ifdef ROVALTA_WINDOW
// The dot plot as PNG or SVG by the name, on a machine without a display;
// a name of another kind, or no search, is refused before the load.
TEST_F(CliTest, DotPlotByTheFileName) {
  const std::string a = file("a.fa", ">x\nACGACGACGT\n");
  const std::string png = file("plot.png", "old"), svg = file("plot.svg", "");
  const std::string headless = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
  ASSERT_EQ(std::system((headless + ROVALTA_CLI + " " + a + " --tandem -l 3 -q --dotplot " + png +
                         " --dotplot-size 300 200 >/dev/null 2>&1").c_str()),
            0);
  EXPECT_EQ(rovalta::testing::contents(png).substr(0, 4), "\x89PNG");
  const CliRun drawn = run(a + " -q --tandem -l 3 --dotplot " + svg);
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_EQ(drawn.err, "");
  EXPECT_NE(rovalta::testing::contents(svg).find("<svg"), std::string::npos);
  // English by default, the title naming the file; Russian when asked for.
  EXPECT_NE(rovalta::testing::contents(svg).find("a.fa · tandem search: direct"), std::string::npos);
  ASSERT_EQ(run(a + " -q --tandem -l 3 --dotplot-language ru --dotplot " + svg).status, 0);
  EXPECT_NE(rovalta::testing::contents(svg).find("тандемный поиск: прямые"), std::string::npos);
  // The kinds of --kinds in one picture, each in its colour.
  ASSERT_EQ(run(a + " -q --tandem -l 3 --kinds direct,reverse-complement --dotplot " + svg).status, 0);
  const std::string both = rovalta::testing::contents(svg);
  EXPECT_NE(both.find("tandem search: direct, reverse complement"), std::string::npos);
  for (const std::string colour : {"#145ac8", "#c81478"})
    EXPECT_NE(both.find("stroke=\"" + colour + "\""), std::string::npos) << colour;
  const struct {
    std::string args, err;
  } refused[] = {
      {.args = a + " --tandem --dotplot plot.jpg", .err = "rovalta-cli: --dotplot: the file name must end in .png or .svg\n"},
      {.args = a + " --dotplot plot.png", .err = "rovalta-cli: --dotplot goes with a search\n"},
      {.args = a + " --tandem --dotplot plot.png --dotplot-size 10 100",
       .err = "rovalta-cli: --dotplot-size: the width and the height are whole numbers from 16 to 16384\n"},
      {.args = a + " --tandem --dotplot plot.png --dotplot-language de", .err = "rovalta-cli: --dotplot-language is en or ru\n"},
  };
  for (const auto& test : refused) {
    const CliRun result = run(test.args);
    EXPECT_EQ(result.status, 2) << test.args;
    EXPECT_EQ(result.err.substr(0, result.err.find(kTryHelp)), test.err) << test.args;
    EXPECT_EQ(result.out, "") << test.args;
  }
  // The drawing is a module beside the program: a copy without it refuses before the load.
  const std::string alone = file("rovalta-cli", "");
  fs::copy_file(ROVALTA_CLI, alone, fs::copy_options::overwrite_existing);
  const CliRun missing = run(a + " --tandem --dotplot " + png, alone);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "rovalta-cli: --dotplot is not available: librovalta-dotplot.so is not installed beside " +
                             alone + "\n");
  EXPECT_EQ(missing.out, "");
}

// Without a display the window says what to do instead of aborting.
TEST(WindowTest, WithoutADisplayItSaysSoInOneLine) {
  const std::string command =
      std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + ROVALTA_WINDOW + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(out,
            "rovalta: the window needs a display; start it on a virtual one (xvfb-run -a build/rovalta) or use "
            "build/rovalta-cli\n");
}
#else
// A build without the windows has no dot plot, and says so before the load.
TEST_F(CliTest, DotPlotNeedsTheWindowsBuild) {
  const CliRun result = run(file("a.fa", "ACGT") + " --tandem --dotplot plot.png");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "rovalta-cli: --dotplot is not available: this build has no windows (ROVALTA_GUI=OFF)\n");
  EXPECT_EQ(result.out, "");
}
#endif

TEST_F(CliTest, FailedSaveExitsWithOneAndNamesTheFile) {
  const std::string a = file("a.fa", "ACGT");
  const std::string target = file("x", "") + "/no/such/dir.txt";
  const CliRun result = run(a + " --tandem --records " + target);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Cannot create file \"" + target + "\". "), std::string::npos) << result.err;
}

// A save that cannot be made is refused before anything is read, not after
// the search.
TEST_F(CliTest, OutputsThatCannotBeMadeAreRefusedBeforeTheLoad) {
  const std::string a = file("a.fa", "ACGT");
  const std::string folder = file("x", "") + "-folder";
  fs::create_directory(folder);
  const struct {
    std::string target, reason;
  } cases[] = {
      {folder, "Is a directory"},
      {folder + "/", "Is a directory"},
      {"new-folder/", "Is a directory"},
      {folder + "/no/such/file.txt", "No such file or directory"},
      {a + "/file.txt", "Not a directory"},
  };
  for (const auto& test : cases) {
    const CliRun result = run(a + " --tandem --bedpe " + test.target);
    EXPECT_EQ(result.status, 1) << test.target;
    EXPECT_EQ(result.err, "rovalta-cli: Cannot create file \"" + test.target + "\". " + test.reason + "\n");
    EXPECT_EQ(result.out, "") << test.target;
  }
}

// A tandem search whose index says it would compare more than 5 * 10^10 pairs of
// copies is refused before it starts, unless forced; a budget that forgives
// every letter gets a warning.
TEST_F(CliTest, WorkBeyondTheBoundIsRefusedAtOnce) {
  const std::string poly_a = file("a.fa", ">a\n" + std::string(150'000, 'A') + "\n");
  const std::string records = file("old.rec", "PREV");
  const CliRun refused = run("-q " + poly_a + " --tandem -o " + records);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("rovalta-cli: This search would compare about "), std::string::npos) << refused.err;
  EXPECT_TRUE(refused.err.ends_with(" Run it anyway with --force.\n")) << refused.err;
  EXPECT_EQ(rovalta::testing::contents(records), "PREV");

  // A range too short to repay the index is not estimated: it runs.
  EXPECT_EQ(run("-q " + poly_a + " --tandem --count 2 -o " + records).status, 0);

  const std::string small = file("s.fa", ">s\nACGTTGCA\n");
  const CliRun warned = run("-q " + small + " --tandem -l 3 -m 3 -o " + records);
  EXPECT_EQ(warned.status, 0);
  EXPECT_NE(warned.err.find("rovalta-cli: warning: 3 mismatches at a minimum length of 3 forgive every letter"),
            std::string::npos)
      << warned.err;
}

// So is a probe set whose hits the index counts above 10^10, and nothing
// is written: 60,000 probes of AAAA on 200,000 letters of A.
TEST_F(CliTest, ProbeSetBeyondTheBoundIsRefusedAtOnce) {
  const std::string poly_a = file("a.fa", ">a\n" + std::string(200'000, 'A') + "\n");
  std::string many;
  for (int k = 0; k < 60'000; ++k) many += "AAAA\n";
  const std::string probes = file("many.txt", many), bed = file("kept.bed", "kept\n");
  const CliRun refused = run("-q " + poly_a + " --patterns " + probes + " -l 4 --bed " + bed);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "rovalta-cli: This probe set would write about " + std::to_string(60'000LL * 199'997) +
                             " hits, more than 10000000000: its hits grow with the places each probe matches, nearly "
                             "everywhere for a short probe or many mismatches. Fewer or longer probes, a longer "
                             "minimum length or fewer mismatches ask for less. Run it anyway with --force.\n");
  EXPECT_EQ(rovalta::testing::contents(bed), "kept\n");
}

// A search that fails saves nothing: every file asked for keeps what it
// held, and the run exits with 1 and the message.
TEST_F(CliTest, FailedSearchSavesNothingAndExitsWithOne) {
  // Every pair of positions repeats: gigabytes of records, which go to the
  // files as they are found; the nucleotides' device is full, and the first
  // write that fails ends the search with the records file as it was.
  const std::string a = file("a.fa", ">a\n" + std::string(20'000, 'A') + "\n");
  const std::string records = file("old.rec", "PREV"), pairs = file("old.bedpe.gz", "PREV");
  const CliRun result = run("-q " + a + " --tandem --keep-duplicates -j 2 -o " + records + " --bedpe " + pairs +
                            " --nucleotides /dev/full");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Cannot write file \"/dev/full\". No space left on device\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("Поиск повторов завершен!"), std::string::npos) << result.err;
  EXPECT_EQ(rovalta::testing::contents(records), "PREV");
  EXPECT_EQ(rovalta::testing::contents(pairs), "PREV");
}

// Under an address-space limit the buffer takes what the limit leaves room
// for: a genome that fits is searched as without the limit, and one that
// does not is refused by name, with the limit as the reason.
TEST_F(CliTest, AnAddressSpaceLimitCutsTheCapacityNotTheSearch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  const std::string genome = file("g.fa", ">g\n" + rovalta::testing::random_letters(1 << 20, 7) + "\n");
  const std::string unlimited = file("unlimited.txt", ""), limited = file("limited.txt", "");
  ASSERT_EQ(run(genome + " -q --tandem -l 12 -o " + unlimited).status, 0);
  const auto under_limit = [&](const std::string& kilobytes, const std::string& args) {
    return run("-c 'ulimit -v " + kilobytes + "; exec " + std::string(ROVALTA_CLI) + " -q " + args + "'", "/bin/sh");
  };
  const CliRun searched = under_limit("200000", genome + " --tandem -l 12 -o " + limited);
  EXPECT_EQ(searched.status, 0) << searched.err;
  EXPECT_EQ(rovalta::testing::contents(limited), rovalta::testing::contents(unlimited));

  const CliRun refused = under_limit("40000", genome);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("rovalta-cli: " + genome + ": its letters would take the buffer past its capacity of "),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("the address-space limit, ulimit -v, leaves room for "), std::string::npos) << refused.err;
}

// An output that names an input, or two outputs that name one file, are
// refused before anything is read, and every file stays as it was.
TEST_F(CliTest, OutputsThatWouldOverwriteAnInputOrEachOtherAreRefused) {
  const std::string genome = file("g.fa", ">g\nACGTACGTAC\n");
  const std::string pattern = file("p.txt", "ACGT");
  const std::string out = file("out.txt", "PREV");
  fs::create_symlink(genome, file("x", "") + "-link.fa");
  const std::string link = file("x", "") + "-link.fa";
  const struct {
    std::string args, message;
  } cases[] = {
      {genome + " --tandem -o " + genome, "--records \"" + genome + "\" would overwrite the sequence file \"" + genome + "\""},
      {genome + " --tandem --nucleotides " + link, "--nucleotides \"" + link + "\" would overwrite the sequence file \"" + genome + "\""},
      {genome + " --pattern-file " + pattern + " --bed " + pattern, "--bed \"" + pattern + "\" would overwrite the pattern file \"" + pattern + "\""},
      {genome + " --tandem -o " + out + " --bedpe " + out, "--records and --bedpe name the same file \"" + out + "\""},
      {genome + " --tandem -o new.txt --nucleotides ./new.txt", "--records and --nucleotides name the same file \"./new.txt\""},
  };
  for (const auto& test : cases) {
    const CliRun result = run("-q " + test.args);
    EXPECT_EQ(result.status, 2) << test.args;
    EXPECT_EQ(result.err, "rovalta-cli: " + test.message + "\n") << test.args;
    EXPECT_EQ(result.out, "") << test.args;  // nothing was loaded
  }
  EXPECT_EQ(rovalta::testing::contents(genome), ">g\nACGTACGTAC\n");
  EXPECT_EQ(rovalta::testing::contents(pattern), "ACGT");
  EXPECT_EQ(rovalta::testing::contents(out), "PREV");
  EXPECT_FALSE(fs::exists("new.txt"));
  // Standard output and devices replace nothing: two outputs may share them.
  EXPECT_EQ(run("-q " + genome + " --tandem -o /dev/null --nucleotides /dev/null").status, 0);
}

// A target that is an open standard stream (/dev/stdout, /dev/stderr) is
// written through the stream, as the shell opened it: appending to a file
// the shell appends to, never renamed over it.
TEST_F(CliTest, StandardStreamTargetsAreWrittenThroughTheStream) {
  const std::string genome = file("g.fa", ">g\nACGTTTACGTTT\n");
  const std::string log = file("log", "PREV\n");
  const struct {
    const char* target;
    const char* redirect;
  } cases[] = {{"/dev/stdout", ">>"}, {"/dev/stderr", "2>>"}};
  for (const auto& test : cases) {
    std::ofstream(log, std::ios::binary | std::ios::trunc) << "PREV\n";
    const CliRun result = run("-c '" + std::string(ROVALTA_CLI) + " -q " + genome + " --tandem -l 4 -o " + test.target +
                                  " " + test.redirect + " " + log + "'",
                              "/bin/sh");
    EXPECT_EQ(result.status, 0) << test.target;
    const std::string written = rovalta::testing::contents(log);
    EXPECT_EQ(written.rfind("PREV\n", 0), 0u) << test.target << ": " << written;
    EXPECT_NE(written.find("0/6/6/12\r\r\n"), std::string::npos) << test.target << ": " << written;
  }
}

// The shards of a search, merged in any order, save what the whole run
// saves, byte for byte: every kind, budget, step and count of shards, with
// duplicates excluded (the merge applies the registry across the parts) or
// kept.
TEST_F(CliTest, ShardsMergeToTheWholeRun) {
  std::string one = rovalta::testing::random_letters(3'000, 31), two = rovalta::testing::random_letters(2'000, 32);
  for (int at : {100, 900}) one.replace(static_cast<std::size_t>(at) + 400, 60, one.substr(at, 60));
  // Long copies, whose chains of duplicates run across the borders of the parts.
  two.replace(0, 400, one.substr(1'400, 400));
  two.replace(500, 900, one.substr(2'050, 900));
  std::string turned(one.rbegin() + 1'000, one.rbegin() + 1'060);  // one's letters 1940 to 1999, reverse-complemented
  for (char& x : turned) x = x == 'A' ? 'T' : x == 'T' ? 'A' : x == 'C' ? 'G' : 'C';
  two.replace(1'200, 60, turned);
  two.replace(1'450, 60, std::string(one.rbegin() + 2'700, one.rbegin() + 2'760));  // one's letters 240 to 299, mirrored
  std::string complemented = one.substr(600, 50);
  for (char& x : complemented) x = x == 'A' ? 'T' : x == 'T' ? 'A' : x == 'C' ? 'G' : 'C';
  two.replace(1'600, 50, complemented);
  const std::string genome = file("g.fa", ">one\n" + one + "\n>two\n" + two + "\n");
  const std::string searches[] = {
      "--tandem -l 16",
      "--tandem -l 16 --reverse-complement --step 3",
      "--tandem -l 16 -m 1",
      "--tandem -l 16 -m 1 --mirror --step 3",
      "--tandem -l 16 --complement",
      "--tandem -l 16 --keep-duplicates --start 500 --count 4000",
      "--tandem -l 16 --min-gap -30 --max-gap 600",
      "--tandem -l 16 -m 1 --reverse-complement --min-gap 1000 --max-gap 2500 --step 3",
      "--pattern " + one.substr(880, 300) + " -l 12 -m 1",
  };
  const std::vector<std::string> kinds = {"rec", "nuc", "bed"};
  const auto outputs = [&](const std::string& name, bool tandem) {
    return " -o " + file(name + ".rec", "") + " --nucleotides " + file(name + ".nuc", "") +
           (tandem ? " --bedpe " : " --bed ") + file(name + ".bed", "");
  };
  // Ranges run alone do not add up to the whole run: each starts with a
  // registry of its own.
  const std::string alone = file("alone.rec", "");
  std::string ranges;
  for (const char* range : {"--count 2500", "--start 2501"}) {
    ASSERT_EQ(run("-q " + genome + " --tandem -l 16 " + range + " -o " + alone).status, 0);
    ranges += rovalta::testing::contents(alone);
  }
  ASSERT_EQ(run("-q " + genome + " --tandem -l 16 -o " + alone).status, 0);
  EXPECT_NE(ranges, rovalta::testing::contents(alone));

  for (const std::string& search : searches) {
    const bool tandem = search.starts_with("--tandem");
    ASSERT_EQ(run("-q " + genome + " " + search + outputs("whole", tandem)).status, 0) << search;
    for (const int count : {1, 2, 3, 7}) {
      std::string shards;
      for (int part = count; part >= 1; --part) {  // listed last part first
        const std::string shard = file("part" + std::to_string(part) + ".shard", "");
        const CliRun ran = run("-q " + genome + " " + search + " --shard " + std::to_string(part) + "/" +
                               std::to_string(count) + " --shard-file " + shard);
        ASSERT_EQ(ran.status, 0) << search << ": " << ran.err;
        shards += " " + shard;
      }
      const CliRun merged = run("merge -q" + outputs("merged", tandem) + shards);
      ASSERT_EQ(merged.status, 0) << search << ": " << merged.err;
      for (const std::string& kind : kinds) {
        const std::string expected = rovalta::testing::contents(path("whole." + kind));
        EXPECT_FALSE(expected.empty()) << search << " " << kind;
        EXPECT_EQ(rovalta::testing::contents(path("merged." + kind)), expected)
            << search << ", " << count << " shards, " << kind;
      }
    }
  }
}

// A repetitive stretch holds most of a run's work, and the parts that cut
// it fewer of the loop's iterations: the shards, each in a process of its own with its
// own thread count and the index the whole run saved, cut the loop alike
// and merge into the whole run's files.
TEST_F(CliTest, ShardsShareTheWorkOfARepetitiveStretch) {
  std::string letters = rovalta::testing::random_letters(12'000, 52);
  std::string dense;
  for (int copy = 0; copy < 50; ++copy) dense += letters.substr(700, 50);
  letters.replace(3'000, dense.size(), dense);
  const std::string genome = file("g.fa", ">g\n" + letters + "\n"), index = path("g.index");
  for (const std::string search : {"--tandem -l 20 -m 1", "--tandem -l 20", "--tandem -l 30 -m 2 --step 2"}) {
    const std::string searched = genome + " " + search + " --index " + index;
    ASSERT_EQ(run("-q " + searched + " -o " + file("whole.rec", "") + " --bedpe " + file("whole.bedpe", "")).status, 0);
    for (const int count : {2, 3, 5}) {
      std::string shards;
      std::int64_t shortest = std::numeric_limits<std::int64_t>::max(), loop_iterations = 0;
      for (int part = 1; part <= count; ++part) {
        const std::string shard = file("s" + std::to_string(part), "");
        shards += " " + shard;
        const CliRun ran = run(searched + " -j " + std::to_string(part % 3 + 1) + " --shard " + std::to_string(part) +
                               "/" + std::to_string(count) + " --shard-file " + shard);
        ASSERT_EQ(ran.status, 0) << search << ": " << ran.err;
        std::int64_t first = 0, last = 0, low = 0, high = 0;
        ASSERT_EQ(std::sscanf(ran.err.c_str() + ran.err.find("iterations"), "iterations %ld to %ld of %ld to %ld", &first,
                              &last, &low, &high), 4) << ran.err;
        loop_iterations = high - low + 1;
        shortest = std::min(shortest, last - first + 1);
      }
      if (count > 2) {
        EXPECT_LT(shortest, loop_iterations / count / 2) << search << ", " << count << " shards";
      }
      const CliRun merged =
          run("merge -q -o " + file("merged.rec", "") + " --bedpe " + file("merged.bedpe", "") + shards);
      ASSERT_EQ(merged.status, 0) << search << ": " << merged.err;
      for (const char* kind : {"rec", "bedpe"})
        EXPECT_EQ(rovalta::testing::contents(path(std::string("merged.") + kind)),
                  rovalta::testing::contents(path(std::string("whole.") + kind)))
            << search << ", " << count << " shards, " << kind;
    }
  }
}

// A pattern longer than the letters and their margin has offsets past the
// store's slots: the merge's loop must end where the shards' runs ended it.
TEST_F(CliTest, ShardsOfAPatternLongerThanTheLettersMergeToTheWholeRun) {
  const std::string letters = rovalta::testing::random_letters(300, 44);
  std::string pattern;
  for (int copy = 0; copy < 5; ++copy) pattern += letters;
  const std::string genome = file("g.fa", ">g\n" + letters + "\n");
  ASSERT_EQ(run("-q " + genome + " --pattern " + pattern + " -l 12 -o " + file("whole.rec", "")).status, 0);
  for (const char* part : {"1/2", "2/2"})
    ASSERT_EQ(run("-q " + genome + " --pattern " + pattern + " -l 12 --shard " + part + " --shard-file " +
                  file(std::string("s") + part[0], "")).status, 0);
  const CliRun merged = run("merge -q -o " + file("merged.rec", "") + " " + path("s1") + " " + path("s2"));
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(rovalta::testing::contents(path("merged.rec")), rovalta::testing::contents(path("whole.rec")));
}

// The same on a whole genome, where chains of duplicates cross the parts'
// borders: E. coli, direct in 7 parts, and reverse complement with a budget
// and a step in 3.
TEST_F(CliTest, ShardsOfAWholeGenomeMergeToTheWholeRun) {
  const std::string genome = "/usr/share/doc/ragout/examples/E.Coli/references/MG1655-K12.fasta.gz";
  if (!fs::exists(genome)) GTEST_SKIP() << "ragout-examples is not installed";
  for (const auto& [search, count] : {std::pair<std::string, int>{"--tandem -l 20", 7},
                                      std::pair<std::string, int>{"--tandem -l 20 --reverse-complement -m 1 --step 3", 3}}) {
    ASSERT_EQ(run("-q " + genome + " " + search + " -o " + file("whole.rec", "") + " --bedpe " + file("whole.bedpe", "")).status, 0);
    std::string shards;
    for (int part = 1; part <= count; ++part) {
      shards += " " + file("s" + std::to_string(part), "");
      ASSERT_EQ(run("-q " + genome + " " + search + " --shard " + std::to_string(part) + "/" + std::to_string(count) +
                    " --shard-file " + path("s" + std::to_string(part))).status, 0);
    }
    ASSERT_EQ(run("merge -q -o " + file("merged.rec", "") + " --bedpe " + file("merged.bedpe", "") + shards).status, 0);
    EXPECT_EQ(rovalta::testing::contents(path("merged.rec")), rovalta::testing::contents(path("whole.rec"))) << search;
    EXPECT_EQ(rovalta::testing::contents(path("merged.bedpe")), rovalta::testing::contents(path("whole.bedpe"))) << search;
  }
}

// Shards made where the genome had another name merge with --sequence-file
// naming where it is now: the same letters, two files in their order,
// save the whole run's files; other letters, or the files in another
// order, are refused and leave the merge's file as it was.
TEST_F(CliTest, AMergeLoadsTheShardsLettersFromTheFilesNamed) {
  const std::string letters = rovalta::testing::random_letters(3'000, 45);
  const std::string one = ">a\n" + letters + "\n", two = ">b\n" + letters.substr(500, 800) + "\n";
  const std::string genome = file("a.fa", one) + " " + file("b.fa", two);
  ASSERT_EQ(run("-q " + genome + " --tandem -l 12 -o " + file("whole.rec", "")).status, 0);
  std::string shards;
  for (const char* part : {"1/2", "2/2"}) {
    const std::string shard = file(std::string("s") + part[0], "");
    shards += " " + shard;
    ASSERT_EQ(run("-q " + genome + " --tandem -l 12 --shard " + part + " --shard-file " + shard).status, 0);
  }
  fs::remove(path("a.fa"));
  fs::remove(path("b.fa"));
  const std::string moved =
      " --sequence-file " + file("moved-a.fa", one) + " --sequence-file " + file("moved-b.fa", two);
  const CliRun merged = run("merge -q -o " + file("merged.rec", "") + moved + shards);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(rovalta::testing::contents(path("merged.rec")), rovalta::testing::contents(path("whole.rec")));

  const std::string records = file("out.rec", "PREV");
  const std::string other = file("other.fa", ">a\n" + rovalta::testing::random_letters(3'800, 46) + "\n");
  for (const std::string& files : {" --sequence-file " + path("moved-b.fa") + " --sequence-file " + path("moved-a.fa"),
                                   " --sequence-file " + other}) {
    const CliRun refused = run("merge -q -o " + records + files + shards);
    EXPECT_EQ(refused.status, 2) << files;
    EXPECT_NE(refused.err.find("the sequence files hold other letters than the data the shards were made of"),
              std::string::npos) << files << ": " << refused.err;
    EXPECT_EQ(rovalta::testing::contents(records), "PREV") << files;
  }
  const CliRun search = run("-q " + path("moved-a.fa") + " --tandem --sequence-file " + path("moved-b.fa"));
  EXPECT_EQ(search.status, 2);
  EXPECT_NE(search.err.find("--sequence-file goes with rovalta-cli merge"), std::string::npos) << search.err;
}

// A merge refuses shards that are not the parts of one run, naming the file
// and what is wrong, and then writes nothing.
TEST_F(CliTest, AMergeRefusesShardsThatDoNotTileOneRun) {
  const std::string genome = file("g.fa", ">g\n" + rovalta::testing::random_letters(4'000, 41) + "\n");
  const std::string other = file("o.fa", ">g\n" + rovalta::testing::random_letters(4'000, 42) + "\n");
  const auto shard = [&](const std::string& name, const std::string& args) {
    const std::string path = file(name, "");
    EXPECT_EQ(run("-q " + args + " --shard-file " + path).status, 0) << args;
    return path;
  };
  const std::string a1 = shard("a1", genome + " --tandem -l 12 --shard 1/3"),
                    a2 = shard("a2", genome + " --tandem -l 12 --shard 2/3"),
                    a3 = shard("a3", genome + " --tandem -l 12 --shard 3/3"),
                    b1 = shard("b1", genome + " --tandem -l 12 --shard 1/2"),
                    l13 = shard("l13", genome + " --tandem -l 13 --shard 2/3"),
                    gap = shard("gap", genome + " --tandem -l 12 --max-gap 50 --shard 2/3"),
                    o2 = shard("o2", other + " --tandem -l 12 --shard 2/3");
  const std::string cut = file("cut", rovalta::testing::contents(a2).substr(0, rovalta::testing::contents(a2).size() - 3));
  const std::string records = file("out.rec", "PREV");
  const struct {
    std::string shards, message;
  } cases[] = {
      {a1 + " " + a3, "are in no shard file given (the part before \"" + a3 + "\" is missing)"},
      {a1 + " " + a2, "are in no shard file given (the part after \"" + a2 + "\" is missing)"},
      {a1 + " " + b1 + " " + a2 + " " + a3, "shard files \"" + a1 + "\" and \"" + b1 + "\" overlap: iterations 0 to 1329 and 0 to 1993"},
      {a1 + " " + l13 + " " + a3, "\"" + l13 + "\" is a part of another run than \"" + a1 + "\": other search parameters"},
      {a1 + " " + gap + " " + a3, "\"" + gap + "\" is a part of another run than \"" + a1 + "\": other search parameters"},
      {a1 + " " + o2 + " " + a3, "\"" + o2 + "\" is a part of another run than \"" + a1 + "\": other data"},
      {a1 + " " + a1 + " " + a2 + " " + a3, "shard files \"" + a1 + "\" and \"" + a1 + "\" overlap"},
      {a1 + " " + genome, "\"" + genome + "\" is no shard file of this version"},
      {a1 + " " + cut + " " + a3, "shard file \"" + cut + "\" is damaged or cut short"},
  };
  for (const auto& test : cases) {
    const CliRun result = run("merge -q -o " + records + " " + test.shards);
    EXPECT_NE(result.status, 0) << test.shards;
    EXPECT_NE(result.err.find(test.message), std::string::npos) << test.shards << ": " << result.err;
    EXPECT_EQ(rovalta::testing::contents(records), "PREV") << test.shards;
  }
  // The data changed since the shards were made.
  std::ofstream(genome, std::ios::binary | std::ios::app) << "ACGT\n";
  const CliRun changed = run("merge -q -o " + records + " " + a1 + " " + a2 + " " + a3);
  EXPECT_EQ(changed.status, 2);
  EXPECT_NE(changed.err.find("the sequence files hold other letters than the data the shards were made of"),
            std::string::npos)
      << changed.err;
  EXPECT_EQ(rovalta::testing::contents(records), "PREV");

  for (const std::string& args : {"merge -l 20 " + a1, std::string("merge"), genome + " --tandem --shard 0/3 --shard-file x",
                                  genome + " --tandem --shard 1/3", genome + " --tandem --shard 1/3 --shard-file x -o y",
                                  genome + " --shard 1/3 --shard-file x"}) {
    const CliRun result = run(args);
    EXPECT_EQ(result.status, 2) << args;
    EXPECT_TRUE(result.err.ends_with(kTryHelp)) << args << ": " << result.err;
  }
}


// A shard that was damaged, or crafted with its checksums made right again,
// is refused with a message that names the file and what is wrong, and the
// merge's files keep what they held: a changed byte anywhere, a hit that
// its part's run cannot have found, header values that the command line
// refuses, a loop that is not the search's, a shard of the first version.
TEST_F(CliTest, AMergeRefusesADamagedOrCraftedShard) {
  using rovalta::testing::sealed_shard;
  std::string letters = rovalta::testing::random_letters(3'000, 43);
  for (const std::size_t at : {200, 1'100, 2'000}) letters.replace(at + 500, 40, letters.substr(at, 40));
  const std::string genome = file("g.fa", ">g\n" + letters + "\n");
  const auto shard = [&](const std::string& name, const std::string& part) {
    const std::string path = file(name, "");
    EXPECT_EQ(run("-q " + genome + " --tandem -l 12 --shard " + part + " --shard-file " + path).status, 0) << part;
    return path;
  };
  const std::string first = shard("s1", "1/3"), middle = shard("s2", "2/3"), last = shard("s3", "3/3"),
                    whole = shard("whole", "1/1");
  const std::string bytes = rovalta::testing::contents(middle);
  const rovalta::testing::ShardLayout layout = rovalta::testing::shard_layout(bytes);
  ASSERT_TRUE(layout.whole);
  ASSERT_GE(layout.hits.size(), 2u);
  const std::string hits = std::to_string(layout.hits.size());
  std::int32_t hit[5];  // the first: search index, key, f2, f3, f4
  std::memcpy(hit, bytes.data() + layout.hits[0], sizeof hit);

  const auto flipped = [&](std::size_t at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    return changed;
  };
  // The shard with its first hit's fields changed by `change`, sealed.
  const auto crafted_hit = [&](auto change) {
    std::string changed = bytes;
    std::int32_t fields[5];  // search index, key, f2, f3, f4
    std::memcpy(fields, changed.data() + layout.hits[0], sizeof fields);
    change(fields);
    std::memcpy(changed.data() + layout.hits[0], fields, sizeof fields);
    return sealed_shard(changed);
  };
  // A shard with its header's `line` replaced by `by`, sealed.
  const auto crafted_line = [](std::string changed, const std::string& line, const std::string& by) {
    const std::size_t at = changed.find("\n" + line + "\n");
    EXPECT_NE(at, std::string::npos) << line;
    return sealed_shard(changed.replace(at + 1, line.size(), by));
  };
  // The whole loop: the positions before the last minimum length.
  const std::string last_iteration = std::to_string(letters.size() - 12 - 1);
  const std::string whole_bytes = rovalta::testing::contents(whole);

  const struct {
    std::string name, bytes;
    int status;
    std::string message;
  } cases[] = {
      {"a byte of a hit", flipped(layout.hits[1] + 3), 1,
       "is damaged: block 1 (hits 1 to " + hits + ") does not match its checksum"},
      {"a byte of the block's checksum", flipped(layout.hits.back() + 20), 1,
       "is damaged: block 1 (hits 1 to " + hits + ") does not match its checksum"},
      {"a byte of the header", flipped(layout.header_end - 10), 1, "is damaged: its header does not match its checksum"},
      {"a byte after the end", bytes + "x", 1, "is damaged: it goes on past its end"},
      {"a key out of range", crafted_hit([](std::int32_t* f) { f[1] = 1'000'000'000; }), 1,
       "hit 1 (search index " + std::to_string(hit[0]) + ", record " + std::to_string(hit[0]) + "/" +
           std::to_string(hit[2]) + "/" + std::to_string(hit[3]) + "/" + std::to_string(hit[4]) +
           ", key 1000000000) has a key or an end that is not its copy's"},
      {"a copy past the letters", crafted_hit([&](std::int32_t* f) { f[2] = 2'995, f[4] = f[2] + f[3], f[1] = f[4] + 1; }),
       1, "lies outside the loaded letters"},
      {"a search index of another part", crafted_hit([](std::int32_t* f) { f[0] = 0; }), 1,
       "has a search index outside the part"},
      {"a copy shorter than the minimum", crafted_hit([](std::int32_t* f) { f[3] = 11, f[4] = f[2] + 11, f[1] = f[4] + 1; }),
       1, "is shorter than the minimum length"},
      {"step 0", crafted_line(bytes, "step 1", "step 0"), 2,
       "bad field values: --step: the step between search indices cannot be 0"},
      {"a negative length", crafted_line(bytes, "min_length 12", "min_length -5"), 2,
       "bad field values: --length: the minimum length is at least 1"},
      {"min gap above max gap", crafted_line(bytes, "pattern ", "pattern \nmin_gap 50\nmax_gap 10"), 2,
       "bad field values: --min-gap 50 is above --max-gap 10"},
      {"a step that is no number", crafted_line(bytes, "step 1", "step 1x"), 2, "bad field values: step \"1x\""},
      {"the first version", std::string(bytes).replace(0, 15, "rovalta-shard 1"), 2,
       "was made by another version of rovalta-cli: run the shards again"},
  };
  fs::create_directory(path("out"));
  const std::string out = file("out/records", "PREV"), bedpe = file("out/pairs", "PREV");
  const auto merge = [&](const std::string& shards) { return run("merge -q -o " + out + " --bedpe " + bedpe + " " + shards); };
  for (const auto& test : cases) {
    const std::string damaged = file("damaged", test.bytes);
    const CliRun result = merge(first + " " + damaged + " " + last);
    EXPECT_EQ(result.status, test.status) << test.name << ": " << result.err;
    EXPECT_NE(result.err.find("rovalta-cli: "), std::string::npos) << test.name;
    EXPECT_NE(result.err.find("\"" + damaged + "\""), std::string::npos) << test.name << ": " << result.err;
    EXPECT_NE(result.err.find(test.message), std::string::npos) << test.name << ": " << result.err;
    EXPECT_EQ(rovalta::testing::contents(out) + rovalta::testing::contents(bedpe), "PREVPREV") << test.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(path("out")), {}), 2) << test.name << ": a file left behind";
  }
  // A loop that is not the search's on these letters, with its part to match.
  const std::string other_loop = "loop 0 " + std::to_string(letters.size());
  const std::string crafted =
      file("damaged", crafted_line(crafted_line(whole_bytes, "loop 0 " + last_iteration, other_loop),
                                   "part 0 " + last_iteration, "part 0 " + std::to_string(letters.size())));
  const CliRun looped = merge(crafted);
  EXPECT_EQ(looped.status, 2) << looped.err;
  EXPECT_NE(looped.err.find("\"" + crafted + "\": bad field values: " + other_loop + " is not the search's on these letters"),
            std::string::npos)
      << looped.err;
  EXPECT_EQ(rovalta::testing::contents(out), "PREV");

  // The same shards undamaged merge.
  ASSERT_EQ(merge(first + " " + middle + " " + last).status, 0);
  EXPECT_NE(rovalta::testing::contents(out), "PREV");
}

// The other strand's letters of `letters`, for the probe tests.
std::string reverse_complement(const std::string& letters) {
  std::string turned(letters.rbegin(), letters.rend());
  for (char& x : turned) x = x == 'A' ? 'T' : x == 'C' ? 'G' : x == 'G' ? 'C' : 'A';
  return turned;
}

// With --probe-pieces a probe set finds, line for line, what its probes
// find one by one with --pattern, in probe order; the name column is the
// probe's name, with the offset past its first letter where the match
// begins later.
TEST_F(CliTest, ProbePiecesAreWhatEachProbeFindsAlone) {
  const std::string one = rovalta::testing::random_letters(3'000, 51);
  const std::string two = rovalta::testing::random_letters(2'000, 52);
  const std::string genome = file("g.fa", ">one\n" + one + "\n>two\n" + two + "\n");
  const std::string both = one + two;
  // Cut from the genome with up to two letters changed, some from the other strand, some made up.
  std::mt19937 random(53);
  std::vector<std::string> probes;
  std::string fasta;
  for (int k = 0; k < 24; ++k) {
    const std::size_t length = 12 + random() % 9;
    std::string probe = k % 6 == 5 ? rovalta::testing::random_letters(length, 60 + k)
                                   : both.substr(random() % (both.size() - length), length);
    for (int changed = k % 3; changed > 0; --changed) probe[random() % length] = "ACGT"[random() % 4];
    if (k % 4 == 3) probe = reverse_complement(probe);
    probes.push_back(probe);
    fasta += ">p" + std::to_string(k) + " a probe\n" + probe.substr(0, 7) + "\n" + probe.substr(7) + "\n";
  }
  const std::string set = file("probes.fa", fasta), bed = path("set.bed"), alone = path("alone.bed");
  for (const std::string args : {"-l 12", "-l 12 -m 1 --both-strands", "-l 14 -m 2 --both-strands", "-l 16 -m 2",
                                 "-l 10 -m 1 --mirror"}) {
    ASSERT_EQ(run("-q " + genome + " --patterns " + set + " --probe-pieces --bed " + bed + " " + args).status, 0)
        << args;
    std::string expected;
    for (std::size_t k = 0; k < probes.size(); ++k) {
      ASSERT_EQ(run("-q " + genome + " --pattern " + probes[k] + " --bed " + alone + " " + args).status, 0) << args;
      std::istringstream lines(rovalta::testing::contents(alone));
      for (std::string line; std::getline(lines, line);) {
        // The fourth column: the offset, "_mirror" after it for the backward reading.
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 6u) << line;
        const std::size_t mirror = fields[3].find("_mirror");
        const std::string offset = fields[3].substr(0, mirror);
        fields[3] = "p" + std::to_string(k) + (offset == "0" ? "" : ":" + offset) +
                    (mirror == std::string::npos ? "" : "_mirror");
        for (std::size_t f = 0; f < fields.size(); ++f) expected += fields[f] + (f + 1 < fields.size() ? "\t" : "\n");
      }
    }
    EXPECT_NE(expected, "") << args;
    EXPECT_EQ(rovalta::testing::contents(bed), expected) << args;
  }
}

// FASTA or one probe a line; what a probe holds beside its letters, and
// probes that cannot be searched, are said per probe.
TEST_F(CliTest, ProbeSetFormatsAndNames) {
  const std::string genome = file("g.fa", ">one\nTTACGTACGAAC\n>two\nACGTTT\n");
  const std::string found_both = "one\t2\t7\ta\t0\t+\none\t7\t12\tb\t0\t+\n";
  const std::string warning = "rovalta-cli: warning: ";
  const struct {
    std::string probes, args, lines, err;
  } cases[] = {
      {">a first probe\nAC\nGTA\n;a comment\n\n>b\nCGAAC\n", "-l 5", found_both, ""},
      {"ACGTA\r\n\n  \nCGAAC", "-l 5", "one\t2\t7\tline1\t0\t+\none\t7\t12\tline4\t0\t+\n", ""},
      // Pieces: the match of the second offset begins past the probe's
      // first letter. Whole, the probe is nowhere.
      {">t\nGTACGT\n", "-l 5 --probe-pieces", "one\t4\t9\tt\t0\t+\none\t1\t6\tt:1\t0\t+\n", ""},
      {">t\nGTACGT\n", "-l 5", "", ""},
      // Nor across the junction of two records.
      {">j\nAACAC\n", "-l 5", "", ""},
      {">r\nTTCGTA\n", "-l 6 --both-strands", "one\t5\t11\tr\t0\t-\n", ""},
      {">m\nTGCA\n", "-l 4 --mirror", "two\t0\t4\tm_mirror\t0\t.\none\t2\t6\tm_mirror\t0\t.\n", ""},
      // Lower case is left out without --ignore-case; an N is a letter, which meets none.
      {"acgta\nNNN\nACG\nACGTAN\nACgTA\n", "-l 5 -m 1", "one\t2\t8\tline4\t1\t+\n",
       warning + "probe \"line1\": 5 of its letters are lower case and are left out of the probe; --ignore-case reads "
                 "lower case as capitals\n" +
           warning + "probe \"line1\" holds no letter to search and is skipped\n" + warning +
           "probe \"line2\" has 3 letters, fewer than the minimum length 5, and is skipped\n" + warning +
           "probe \"line3\" has 3 letters, fewer than the minimum length 5, and is skipped\n" + warning +
           "probe \"line5\": 1 of its letters are lower case and are left out of the probe; --ignore-case reads lower "
           "case as capitals\n" +
           warning + "probe \"line5\" has 4 letters, fewer than the minimum length 5, and is skipped\n"},
      {">a\nacgta\n>b\ncgaac\n", "-l 5 --ignore-case", found_both, ""},
      {">a\nACGTA\n>a\nCGAAC\n", "-l 5", "one\t2\t7\ta\t0\t+\none\t7\t12\ta\t0\t+\n",
       warning + "2 probes are named \"a\": their BED lines cannot be told apart\n"},
  };
  const std::string bed = path("probes.bed");
  for (const auto& test : cases) {
    const std::string probes = file("probes.txt", test.probes);
    const CliRun result = run("-q " + genome + " --patterns " + probes + " --bed " + bed + " " + test.args);
    EXPECT_EQ(result.status, 0) << test.probes << ": " << result.err;
    EXPECT_EQ(result.err, test.err) << test.probes;
    EXPECT_EQ(rovalta::testing::contents(bed), test.lines) << test.probes;
    const CliRun piped = run("-q " + genome + " --patterns - --bed - " + test.args + " <" + probes);
    EXPECT_EQ(piped.out, test.lines) << test.probes;
    // The subcommand is the same run.
    const CliRun command = run("-q patterns " + probes + " " + genome + " --bed - " + test.args);
    EXPECT_EQ(command.out, test.lines) << test.probes;
    EXPECT_EQ(command.err, test.err) << test.probes;
  }
  // Without -q the run says what it found, and that nothing was saved without --bed.
  const CliRun told = run(genome + " --patterns " + file("told.txt", "ACGTA\nGGGGG\n") + " -l 5");
  EXPECT_EQ(told.status, 0);
  EXPECT_NE(told.err.find("rovalta-cli: 1 hits of 2 probes (1 probes without a hit), found in "), std::string::npos)
      << told.err;
  EXPECT_NE(told.err.find("no output was asked for"), std::string::npos) << told.err;
}

// The letters an IUPAC code stands for, by the tests' own table.
std::string stands_for(char code) {
  return std::string(rovalta::reference::iupac_letters(static_cast<std::uint8_t>(code)));
}

// The other strand's codes of `codes`: each code of the complements, read backwards.
std::string reverse_complement_of_codes(const std::string& codes) {
  std::string turned;
  for (auto at = codes.rbegin(); at != codes.rend(); ++at) {
    std::string complements;
    for (const char x : stands_for(*at)) complements += reverse_complement(std::string(1, x));
    std::sort(complements.begin(), complements.end());
    char code = 'N';
    for (const char c : std::string("ACGTRYSWKMBDHV"))
      if (std::string letters = stands_for(c); std::is_permutation(letters.begin(), letters.end(), complements.begin(),
                                                                   complements.end()))
        code = c;
    turned += code;
  }
  return turned;
}

// The BED lines of probes searched whole (-l as long as each), letter by
// letter: every place where at most `budget` of a probe's codes miss the
// genome's letter, an N always, record by record, then on the other strand.
std::string whole_probe_hits(const std::vector<std::pair<std::string, std::string>>& genome,
                             const std::vector<std::pair<std::string, std::string>>& probes, int budget,
                             bool both_strands, bool ignore_case) {
  std::string lines;
  for (const auto& [name, text] : probes) {
    std::string codes;
    for (const char x : text)
      if (ignore_case || !std::islower(static_cast<unsigned char>(x))) codes += static_cast<char>(std::toupper(x));
    if (codes.empty()) continue;
    for (const bool other_strand : {false, true}) {
      if (other_strand && !both_strands) break;
      const std::string searched = other_strand ? reverse_complement_of_codes(codes) : codes;
      for (const auto& [record, letters] : genome) {
        for (std::size_t at = 0; at + searched.size() <= letters.size(); ++at) {
          int missed = 0;
          for (std::size_t k = 0; k < searched.size(); ++k) {
            const char y = ignore_case ? static_cast<char>(std::toupper(letters[at + k])) : letters[at + k];
            missed += stands_for(searched[k]).find(y) == std::string::npos;
          }
          if (missed <= budget)
            lines += record + "\t" + std::to_string(at) + "\t" + std::to_string(at + searched.size()) + "\t" + name +
                     "\t" + std::to_string(missed) + "\t" + (other_strand ? "-" : "+") + "\n";
        }
      }
    }
  }
  return lines;
}

// A probe's N meets no letter, not even an N, and costs a mismatch; every
// other code meets the letters it stands for at no cost, on both strands;
// lower case counts only with --ignore-case, in the probes as in the genome.
TEST_F(CliTest, ProbeSetCodesMeetTheLettersTheyStandFor) {
  // A stretch of 20 letters whose eighth letter is each of A, C, G, T and
  // N in turn, and once in lower case.
  const std::string stretch = rovalta::testing::random_letters(20, 71);
  const auto with = [&stretch](char x) { return stretch.substr(0, 7) + x + stretch.substr(8); };
  std::string soft = with('A');
  for (char& x : soft) x = static_cast<char>(std::tolower(x));
  const auto filler = [](std::uint32_t seed) { return rovalta::testing::random_letters(12, seed); };
  const std::vector<std::pair<std::string, std::string>> genome = {
      {"one", filler(72) + with('A') + filler(73) + with('C') + filler(74) + with('G')},
      {"two", filler(75) + with('T') + filler(76) + with('N') + filler(77) + soft + filler(78)}};
  std::vector<std::pair<std::string, std::string>> probes;
  for (const char code : std::string("ACGTRYSWKMBDHVN")) probes.push_back({std::string("p") + code, with(code)});
  std::string lower = with('R');
  for (char& x : lower) x = static_cast<char>(std::tolower(x));
  probes.push_back({"lower", lower});
  std::string fasta, genome_text;
  for (const auto& [name, letters] : probes) fasta += ">" + name + "\n" + letters + "\n";
  for (const auto& [name, letters] : genome) genome_text += ">" + name + "\n" + letters + "\n";
  const std::string set = file("codes.fa", fasta), sequences = file("g.fa", genome_text), bed = path("codes.bed");

  const struct {
    int budget;
    bool both_strands, ignore_case;
  } cases[] = {{0, false, false}, {1, false, false}, {0, true, false}, {1, true, true}, {0, false, true}};
  for (const auto& test : cases) {
    const std::string args = "-l 20 -m " + std::to_string(test.budget) + (test.both_strands ? " --both-strands" : "") +
                             (test.ignore_case ? " --ignore-case" : "");
    const CliRun result = run("-q " + sequences + " --patterns " + set + " --bed " + bed + " " + args);
    ASSERT_EQ(result.status, 0) << args << ": " << result.err;
    const std::string lines = rovalta::testing::contents(bed);
    EXPECT_EQ(lines, whole_probe_hits(genome, probes, test.budget, test.both_strands, test.ignore_case)) << args;
    // The N's probe: no hit without a mismatch to spend, and with one a hit
    // wherever the rest is the stretch, the N in the genome too.
    EXPECT_EQ(lines.find("\tpN\t0\t"), std::string::npos) << args;
    if (test.budget == 1) {
      EXPECT_NE(lines.find("two\t44\t64\tpN\t1\t+\n"), std::string::npos) << args;
    }
    EXPECT_NE(lines.find("one\t12\t32\tpR\t0\t+\n"), std::string::npos) << args;
    EXPECT_EQ(lines.find("one\t44\t64\tpR\t0\t+\n"), std::string::npos) << args;  // R is no C
    EXPECT_EQ(lines.find("\tlower\t") != std::string::npos, test.ignore_case) << args;
  }
}

// seqkit locate's hits as BED lines (record, 0-based start, end, probe,
// mismatches, strand), sorted; its matched letters are on the probe's
// strand, so the mismatches are its codes that miss them.
std::vector<std::string> seqkit_hits_as_bed(const std::string& table) {
  std::vector<std::string> lines;
  std::istringstream rows(table);
  std::string row;
  std::getline(rows, row);  // the header
  while (std::getline(rows, row)) {
    std::vector<std::string> f;
    std::istringstream columns(row);
    for (std::string field; std::getline(columns, field, '\t');) f.push_back(field);
    if (f.size() != 7) return {"bad seqkit line: " + row};
    int mismatches = 0;
    for (std::size_t k = 0; k < f[2].size() && k < f[6].size(); ++k)
      mismatches += stands_for(f[2][k]).find(f[6][k]) == std::string::npos;
    lines.push_back(f[0] + "\t" + std::to_string(std::stol(f[4]) - 1) + "\t" + f[5] + "\t" + f[1] + "\t" +
                    std::to_string(mismatches) + "\t" + f[3]);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A probe set's hits are the places seqkit locate reports, with the
// mismatches it used: probes cut from two records with letters changed,
// from either strand, made up, and one across the records' junction, which
// neither reports; IUPAC codes without mismatches (seqkit's -d).
TEST_F(CliTest, ProbeSetHitsAreThoseOfSeqkitLocate) {
  if (std::system("command -v seqkit >/dev/null 2>&1") != 0) GTEST_SKIP() << "seqkit is not installed (scripts/setup)";
  std::string one = rovalta::testing::random_letters(4'000, 81);
  const std::string two = rovalta::testing::random_letters(3'000, 82);
  for (int k = 0; k < 6; ++k) one.replace(500 + 400 * k, 40, one.substr(100, 40));  // places for many hits
  one.replace(3'200, 40, reverse_complement(one.substr(100, 40)));
  const std::string genome = file("g.fa", ">one\n" + one + "\n>two\n" + two + "\n");
  const std::string both = one + two;
  std::mt19937 random(83);
  std::string plain, codes;
  for (int k = 0; k < 40; ++k) {
    const std::size_t length = 12 + random() % 19;
    std::string probe = k % 8 == 7 ? rovalta::testing::random_letters(length, 90 + k)
                                   : both.substr(random() % (both.size() - length), length);
    if (k == 0) probe = both.substr(one.size() - 8, 16);
    if (k < 4) probe = one.substr(100 + k, 20);
    for (int changed = k % 3; changed > 0; --changed) probe[random() % length] = "ACGT"[random() % 4];
    if (k % 4 == 3) probe = reverse_complement(probe);
    plain += ">p" + std::to_string(k) + "\n" + probe + "\n";
    // Codes that stand for the letter they replace, among others.
    for (std::size_t at = random() % 5; at < probe.size(); at += 3 + random() % 5) {
      const std::string codes_of = std::string("A") == std::string(1, probe[at])   ? "RWMDHV"
                                   : std::string("C") == std::string(1, probe[at]) ? "YSMBHV"
                                   : std::string("G") == std::string(1, probe[at]) ? "RSKBDV"
                                                                                   : "YWKBDH";
      probe[at] = codes_of[random() % codes_of.size()];
    }
    codes += ">c" + std::to_string(k) + "\n" + probe + "\n";
  }
  plain += ">junction\n" + both.substr(one.size() - 8, 16) + "\n";
  const std::string plain_set = file("plain.fa", plain), code_set = file("codes.fa", codes), bed = path("hits.bed");
  const struct {
    std::string set, ours, theirs;
  } cases[] = {
      {plain_set, "-m 0 --both-strands", "-m 0"},      {plain_set, "-m 1 --both-strands", "-m 1"},
      {plain_set, "-m 2 --both-strands", "-m 2"},      {plain_set, "-m 3", "-m 3 -P"},
      {code_set, "--both-strands", "-d"},
  };
  for (const auto& test : cases) {
    const CliRun ours = run("-q " + genome + " --patterns " + test.set + " -l 12 --bed " + bed + " " + test.ours);
    ASSERT_EQ(ours.status, 0) << test.ours << ": " << ours.err;
    const CliRun theirs = run("locate " + test.theirs + " -f " + test.set + " " + genome, "seqkit");
    ASSERT_EQ(theirs.status, 0) << test.theirs << ": " << theirs.err;
    const std::vector<std::string> expected = seqkit_hits_as_bed(theirs.out);
    EXPECT_GT(expected.size(), 25u) << test.theirs;
    EXPECT_EQ(sorted_lines(rovalta::testing::contents(bed)), expected) << test.ours;
  }
}

// A probe set with nothing to search, and options that save one pattern's
// hits, are refused before any load; the BED file is then left as it was.
TEST_F(CliTest, ProbeSetErrors) {
  const std::string genome = file("g.fa", ">one\nTTACGTACGAAC\n");
  const std::string probes = file("probes.fa", ">a\nACGTA\n");
  const std::string bed = file("kept.bed", "kept\n");
  const struct {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"--patterns " + file("none.txt", "NNNN\n\nacgt\n") + " -l 5", 2, "holds no probe that can be searched"},
      {"--patterns " + file("empty.txt", "") + " -l 5", 2, "holds no probe that can be searched"},
      {"--patterns " + file("short.txt", "ACG\n") + " -l 5", 2, "holds no probe that can be searched"},
      {"--patterns " + path("missing.fa") + " -l 5", 1, "Cannot open file"},
      {"--patterns " + probes + " -l 5 --bed " + probes, 2, "would overwrite the probe file"},
      {"--patterns " + probes + " -o x.rec", 2, "--patterns saves BED (--bed) only"},
      {"--patterns " + probes + " --nucleotides x.txt", 2, "--patterns saves BED (--bed) only"},
      {"--patterns " + probes + " --bedpe x.bedpe", 2, "--patterns saves BED (--bed) only"},
      {"--patterns " + probes + " --dotplot x.png", 2, "--patterns saves BED (--bed) only"},
      {"--patterns " + probes + " --shard 1/2 --shard-file x.shard", 2, "--patterns saves BED (--bed) only"},
      {"--patterns " + probes + " --pattern ACGT", 2, "give no --pattern, --pattern-file or --tandem"},
      {"--pattern-file " + probes + " --patterns " + probes, 2, "give no --pattern, --pattern-file or --tandem"},
      {"--tandem --patterns " + probes, 2, "give no --pattern, --pattern-file or --tandem"},
      {"--pattern ACGTA --probe-pieces", 2, "--probe-pieces goes with --patterns"},
      // A byte that is no nucleotide code is named, with its probe and line.
      {"--patterns " + file("digit.fa", ">a\nACGTA\n>b c\nAC\nGT5A\n") + " -l 5", 2,
       "--patterns: probe \"b\" (line 5 of \"" + path("digit.fa") + "\") holds '5', which is no nucleotide code: a "
       "probe holds A, C, G, T and the IUPAC codes R, Y, S, W, K, M, B, D, H, V and N"},
      {"--patterns " + file("gap.txt", "ACGTA\nAC-GTA\n") + " -l 5", 2, "probe \"line2\" (line 2 of"},
      {"--patterns " + file("stop.txt", "ACGTA*\n") + " -l 5", 2, "holds '*', which is no nucleotide code"},
      {"--patterns " + file("x.txt", "ACGTx\n") + " -l 5 --ignore-case", 2, "holds 'x', which is no nucleotide code"},
      {"--patterns " + file("u.txt", "ACGUA\n") + " -l 5", 2, "holds 'U', which is no nucleotide code"},
      {"--patterns " + file("nul.txt", std::string("ACG\0TA\n", 7)) + " -l 5", 2, "holds byte 0x00, which is no"},
  };
  for (const auto& test : cases) {
    const CliRun result = run(genome + " --bed " + bed + " " + test.args);
    EXPECT_EQ(result.status, test.status) << test.args;
    EXPECT_NE(result.err.find(test.err), std::string::npos) << test.args << ": " << result.err;
    EXPECT_EQ(result.out, "") << test.args;  // nothing was loaded
    EXPECT_EQ(rovalta::testing::contents(bed), "kept\n") << test.args;
  }
}

// Bounds on the gap keep the hits within them: with duplicates kept, the
// records of the whole search that lie within the bounds, and without the
// bounds the records of before. The summaries list the arrays and hairpins
// planted in random letters.
TEST_F(CliTest, GapBoundsAndTheirSummaries) {
  std::string letters = rovalta::testing::random_letters(6'000, 24);
  letters.replace(1'000, 60, "ACGTTGCA" + std::string(52, 'N'));
  for (int k = 0; k < 7; ++k) letters.replace(2'000 + 11 * k, 11, "CATTAGGCTAA");  // period 11, 7 copies
  const std::string arm = letters.substr(3'000, 14);
  letters.replace(3'020, 14, reverse_complement(arm));  // a hairpin: arms of 14 around a spacer of 6
  letters.replace(5'000, 900, letters.substr(100, 900));  // copies far apart
  const std::string genome = file("g.fa", ">g\n" + letters + "\n");
  const std::string all = file("all.rec", ""), bounded = file("bounded.rec", "");
  const auto records = [](const std::string& text) {
    std::vector<std::array<long, 4>> parsed;
    std::array<long, 4> r{};
    for (std::size_t at = 0; at < text.size();) {
      if (text[at] != '\n' && std::sscanf(text.c_str() + at, "%ld/%ld/%ld/%ld", &r[0], &r[1], &r[2], &r[3]) == 4)
        parsed.push_back(r);
      const std::size_t end = text.find('\r', at);  // of a record, or of a slot (CR LF)
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return parsed;
  };
  for (const std::string kind : {"", " --reverse-complement", " -m 1"}) {
    const std::string search = "-q " + genome + " --tandem -l 12 --keep-duplicates" + kind;
    ASSERT_EQ(run(search + " -o " + all).status, 0) << kind;
    ASSERT_EQ(run(search + " --min-gap -40 --max-gap 200 -o " + bounded).status, 0) << kind;
    std::vector<std::array<long, 4>> within;
    for (const auto& r : records(rovalta::testing::contents(all))) {
      long gap = r[1] - r[0] - r[2];
      if (!kind.empty() && kind != " -m 1" && gap < 0) gap = (r[3] - r[0]) % 2;  // arms cut at their centre
      if (gap >= -40 && gap <= 200 && r[3] > r[0]) within.push_back(r);
    }
    EXPECT_FALSE(within.empty()) << kind;
    EXPECT_EQ(records(rovalta::testing::contents(bounded)), within) << kind;
  }
  const std::string arrays = file("arrays.tsv", ""), hairpins = file("hairpins.tsv", "");
  const CliRun direct = run(genome + " --tandem -l 12 --max-gap 0 --tandem-arrays " + arrays);
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_NE(direct.err.find(arrays + ": 1 tandem arrays"), std::string::npos) << direct.err;
  EXPECT_EQ(rovalta::testing::contents(arrays),
            "#name\tstart\tend\tperiod\tcopies\tunit\tidentity\n"
            "g\t2000\t2077\t11\t7.0\tCATTAGGCTAA\t100.0\n");
  ASSERT_EQ(run("-q " + genome + " --tandem -l 12 --reverse-complement --min-gap 0 --max-gap 100 --hairpins " + hairpins).status, 0);
  EXPECT_EQ(rovalta::testing::contents(hairpins),
            "#name\tstart\tend\tarm\tspacer\tmismatches\n"
            "g\t3000\t3034\t14\t6\t0\n");
}

// One element planted twice in one record and once on the other strand of
// another: one family across the kinds of one command.
TEST_F(CliTest, FamiliesAndCoverageOfSeveralKindsOnOneIndex) {
  std::string one = rovalta::testing::random_letters(2'000, 31), two = rovalta::testing::random_letters(2'000, 32);
  const std::string element = one.substr(100, 300);
  one.replace(1'500, 300, element);
  two.replace(400, 300, reverse_complement(element));
  // Letters beside the copies that no kind of copy matches, so that each copy ends where it was planted.
  one[99] = 'A', one[1'499] = 'C', one[400] = 'G', one[1'800] = 'T', two[399] = 'G', two[700] = 'A';
  const std::string genome = file("g.fa", ">one first\n" + one + "\n>two\n" + two + "\n");
  const std::string families = file("f.tsv", ""), summary = file("s.tsv", ""), bedpe = file("b.bedpe", "");
  const CliRun both = run(genome + " --tandem -l 40 --kinds direct,reverse-complement --families " + families +
                          " --summary " + summary + " --bedpe " + bedpe + " --hairpins " + file("h.tsv", ""));
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_NE(both.err.find("rovalta-cli: direct: "), std::string::npos) << both.err;
  EXPECT_NE(both.err.find("rovalta-cli: reverse-complement: "), std::string::npos) << both.err;
  EXPECT_NE(both.err.find(families + ": 1 families of 3 copies"), std::string::npos) << both.err;
  EXPECT_NE(both.err.find(summary + ": 900 of 4000 letters (22.50 %) lie in repeat copies"), std::string::npos)
      << both.err;
  const std::string about = "\t300\t3\t300\tdirect,reverse-complement\n";
  EXPECT_EQ(rovalta::testing::contents(families),
            "#family\trecord\tstart\tend\tstrand\tlength\tcopies\tmedian_length\tkinds\n"
            "1\tone\t100\t400\t+" + about + "1\tone\t1500\t1800\t+" + about + "1\ttwo\t400\t700\t-" + about);
  EXPECT_EQ(rovalta::testing::contents(summary),
            "#record\tletters\tcovered\tcovered_percent\tdirect\tcomplement\tmirror\treverse-complement\tlongest\n"
            "one\t2000\t600\t30.00\t1\t0\t0\t2\t300\n"
            "two\t2000\t300\t15.00\t0\t0\t0\t2\t300\n"
            "total\t4000\t900\t22.50\t1\t0\t0\t2\t300\n");
  EXPECT_EQ(rovalta::testing::contents(bedpe),
            "one\t100\t400\tone\t1500\t1800\tdirect\t0\t+\t+\n"
            "one\t100\t400\ttwo\t400\t700\treverse-complement\t0\t+\t-\n"
            "one\t1500\t1800\ttwo\t400\t700\treverse-complement\t0\t+\t-\n");
  // One kind at a time finds the same pairs.
  const std::string direct = file("d.bedpe", ""), turned = file("t.bedpe", "");
  ASSERT_EQ(run("-q " + genome + " --tandem -l 40 --bedpe " + direct).status, 0);
  ASSERT_EQ(run("-q " + genome + " --tandem -l 40 --reverse-complement --bedpe " + turned).status, 0);
  EXPECT_EQ(rovalta::testing::contents(direct) + rovalta::testing::contents(turned), rovalta::testing::contents(bedpe));
}

// Pairs past what the memory holds for their families stop the search with
// a message that names the options that keep the pairs, of those given
// (--summary counts them as they come), and every file asked for keeps
// what it held.
TEST_F(CliTest, FamiliesPastTheMemoryStopTheSearch) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  const std::string many = file("many.fa", ">many\n" + rovalta::testing::random_letters(1 << 20, 7) + "\n");
  const std::string families = file("f.tsv", "PREV"), track = file("t.gff3", "PREV"), summary = file("s.tsv", "PREV");
  const struct {
    std::string outputs, named;
  } cases[] = {
      {"--families " + families, "--families"},
      {"--gff3 " + track + " --summary " + summary, "--gff3"},
      {"--summary " + summary + " --gff3 " + track + " --families " + families, "--families, --gff3"},
  };
  for (const auto& test : cases) {
    // One worker: how many hits wait for their turn, and so the memory left
    // beside the pairs, does not depend on how the workers' threads ran.
    const CliRun bounded = run("-c 'ulimit -v 300000; exec " + std::string(ROVALTA_CLI) + " -q -j 1 " + many +
                                   " --tandem -l 6 " + test.outputs + "'",
                               "/bin/sh");
    EXPECT_EQ(bounded.status, 2) << bounded.err;
    EXPECT_TRUE(bounded.err.starts_with("rovalta-cli: " + test.named + ": the search found more than "))
        << test.outputs << ": " << bounded.err;
    for (const std::string& kept : {families, track, summary}) EXPECT_EQ(rovalta::testing::contents(kept), "PREV");
  }
}

// The GFF3 track of a search of two kinds over two records: each copy of
// the planted pairs is a feature in 1-based, inclusive places on its
// record, named by the header's first word, on its strand; and a validator
// of the usual kind accepts the file.
TEST_F(CliTest, RepeatTrackIsValidGff3) {
  std::string one = rovalta::testing::random_letters(400, 31), two = rovalta::testing::random_letters(300, 32);
  // N around each copy, which matches nothing, ends the copies where they are planted.
  one.replace(99, 42, "N" + one.substr(100, 40) + "N");
  two.replace(199, 42, one.substr(99, 42));                         // direct, from one record to the other
  one.replace(19, 32, "N" + one.substr(20, 30) + "N");
  one.replace(299, 32, "N" + reverse_complement(one.substr(20, 30)) + "N");  // the other strand
  const std::string genome = file("g.fa", ">chrA first record\n" + one + "\n>chrB\tx\n" + two + "\n");
  const std::string track = file("repeats.gff3", "");
  const CliRun result = run("-q " + genome + " --tandem -l 20 --kinds direct,reverse-complement --gff3 " + track);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = rovalta::testing::contents(track);
  std::vector<std::string> features;  // the first seven columns of each feature
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t end = 0;
    for (int column = 0; column < 7; ++column) end = line.find('\t', end) + 1;
    features.push_back(line.substr(0, end - 1));
  }
  std::sort(features.begin(), features.end());
  EXPECT_EQ(features, (std::vector<std::string>{
                          "chrA\trovalta\trepeat_region\t101\t140\t.\t+",
                          "chrA\trovalta\trepeat_region\t21\t50\t.\t+",
                          "chrA\trovalta\trepeat_region\t301\t330\t.\t-",
                          "chrB\trovalta\trepeat_region\t201\t240\t.\t+",
                      }))
      << text;
  EXPECT_NE(text.find("##sequence-region chrA 1 400\n##sequence-region chrB 1 300\n"), std::string::npos) << text;

  if (std::system("command -v gt >/dev/null") != 0) GTEST_SKIP() << "genometools (gt) is not installed";
  EXPECT_EQ(std::system(("gt gff3validator " + track + " >/dev/null 2>&1").c_str()), 0) << text;
}

// A .gz name writes the bytes of the plain name as BGZF, which gzip reads
// and tabix indexes; standard output stays plain.
TEST_F(CliTest, GzipNamesWriteBlockedGzipThatTheToolsIndex) {
  std::string letters = rovalta::testing::random_letters(6'000, 24);
  for (int k = 0; k < 7; ++k) letters.replace(2'000 + 11 * k, 11, "CATTAGGCTAA");  // a tandem array
  letters.replace(3'020, 14, reverse_complement(letters.substr(3'000, 14)));  // a hairpin
  letters.replace(5'000, 900, letters.substr(100, 900));
  const std::string genome =
      file("g.fa", ">g\n" + letters + "\n>h\n" + rovalta::testing::random_letters(3'000, 25) + letters.substr(0, 400) +
                       "\n");
  using Outputs = std::vector<std::pair<std::string, std::string>>;  // option, file name
  const std::vector<std::pair<std::string, Outputs>> searches = {
      {"--kinds direct,reverse-complement --min-gap 0 --max-gap 100",
       {{"--bedpe", "pairs.bedpe"}, {"--gff3", "track.gff3"}, {"--families", "families.tsv"},
        {"--summary", "summary.tsv"}, {"--tandem-arrays", "arrays.bed"}, {"--hairpins", "hairpins.bed"}}},
      {"", {{"-o", "records.txt"}, {"--nucleotides", "nucleotides.txt"}}},
  };
  std::vector<std::string> names;
  for (const auto& [search, outputs] : searches) {
    for (const std::string suffix : {"", ".gz"}) {
      std::string command = "-q " + genome + " --tandem -l 12 " + search;
      for (const auto& [option, name] : outputs) command += " " + option + " " + path(name + suffix);
      const CliRun result = run(command);
      ASSERT_EQ(result.status, 0) << result.err;
    }
    for (const auto& output : outputs) names.push_back(output.second);
  }
  for (const std::string& name : names) {
    const std::string zipped = path(name + ".gz");
    EXPECT_EQ(std::system(("gzip -t " + zipped).c_str()), 0) << name;
    EXPECT_EQ(std::system(("gzip -dc " + zipped + " > " + path("unzipped")).c_str()), 0) << name;
    EXPECT_FALSE(rovalta::testing::contents(path(name)).empty()) << name;
    EXPECT_EQ(rovalta::testing::contents(path("unzipped")), rovalta::testing::contents(path(name))) << name;
  }
  const CliRun to_standard_output = run("-q " + genome + " --tandem -l 12 " + searches[0].first + " --bedpe -");
  EXPECT_EQ(to_standard_output.out, rovalta::testing::contents(path("pairs.bedpe")));

  // Blocks compressed on many threads are written in order: the bytes that one thread writes.
  const std::string many = file("many.fa", ">m\n" + rovalta::testing::random_letters(40'000, 26) + "\n");
  for (const std::string threads : {"1", "10"})
    ASSERT_EQ(run("-q " + many + " --tandem -l 8 -j " + threads + " -o " + path("records" + threads + ".txt.gz")).status,
              0);
  EXPECT_EQ(rovalta::testing::contents(path("records1.txt.gz")), rovalta::testing::contents(path("records10.txt.gz")));
  ASSERT_EQ(std::system(("gzip -dc " + path("records10.txt.gz") + " > " + path("unzipped")).c_str()), 0);
  EXPECT_GT(rovalta::testing::contents(path("unzipped")).size(), 2u * 0xff00);  // three blocks at least

  if (std::system("command -v tabix >/dev/null") != 0) GTEST_SKIP() << "tabix is not installed";
  for (const auto& [name, preset] : {std::pair{"track.gff3", "gff"}, {"arrays.bed", "bed"}, {"hairpins.bed", "bed"}}) {
    const std::string zipped = path(std::string(name) + ".gz");
    EXPECT_EQ(std::system(("bgzip -t " + zipped + " && tabix -f -p " + preset + " " + zipped).c_str()), 0) << name;
  }
}

// The tandem arrays, the hairpins and the families' BED are in the order of
// the loaded records, then by start, as bedtools takes sorted files; here
// the first record's name sorts after the second's.
TEST_F(CliTest, FeatureFilesAreSortedForGenomeTools) {
  const auto with_features = [](std::uint32_t seed, const std::string& unit, const std::string& element) {
    std::string letters = rovalta::testing::random_letters(4'000, seed);
    for (std::size_t k = 0; k < 7; ++k) letters.replace(500 + k * unit.size(), unit.size(), unit);
    letters.replace(1'520, 14, reverse_complement(letters.substr(1'500, 14)));
    letters.replace(2'500, element.size(), element);
    return letters;
  };
  const std::string element = rovalta::testing::random_letters(300, 9);
  std::string second = with_features(2, "GGATCCATG", element);
  second.replace(200, 300, reverse_complement(element));
  const std::string genome = file("g.fa", ">chr2\n" + with_features(1, "CATTAGGCTAA", element) + "\n>chr10\n" +
                                              second + "\n");
  const std::string names = file("names.txt", "chr2\nchr10\n"), sizes = file("g.genome", "chr2\t4000\nchr10\t4000\n");
  const CliRun result = run("-q " + genome + " --tandem -l 12 --kinds direct,reverse-complement --tandem-arrays " +
                            path("arrays.bed") + " --hairpins " + path("hairpins.bed") + " --families-bed " +
                            path("families.bed"));
  ASSERT_EQ(result.status, 0) << result.err;
  for (const std::string name : {"arrays.bed", "hairpins.bed", "families.bed"}) {
    const std::string text = rovalta::testing::contents(path(name));
    EXPECT_NE(text.find("\nchr10\t"), std::string::npos) << name << ":\n" << text;
    EXPECT_NE(text.find("chr2\t"), std::string::npos) << name << ":\n" << text;
  }
  const std::string families = rovalta::testing::contents(path("families.bed"));
  // The element's three copies, two letters longer where the letters beside them happen to match.
  for (const std::string line : {"chr2\t2500\t2802\tfamily1\t0\t+\n", "chr10\t198\t500\tfamily1\t0\t-\n",
                                 "chr10\t2500\t2800\tfamily1\t0\t+\n"})
    EXPECT_NE(families.find(line), std::string::npos) << line << families;

  if (std::system("command -v bedtools >/dev/null") != 0) GTEST_SKIP() << "bedtools is not installed";
  for (const std::string name : {"arrays.bed", "hairpins.bed", "families.bed"}) {
    const std::string bed = path(name);
    EXPECT_EQ(std::system(("grep -v '^#' " + bed + " > " + path("lines") + " && bedtools sort -faidx " + names +
                           " -i " + bed + " | cmp -s - " + path("lines"))
                              .c_str()),
              0)
        << name << ":\n" << rovalta::testing::contents(bed);
    EXPECT_EQ(std::system(("bedtools intersect -sorted -g " + sizes + " -a " + bed + " -b " + bed + " >/dev/null 2>&1")
                              .c_str()),
              0)
        << name;
  }
}

// --view and --nucleotides as FASTA, by the name or --fasta, that samtools
// faidx indexes and reads back by the headers' regions; the nucleotides
// file of any other name keeps its lines.
TEST_F(CliTest, LettersAsFastaForSamtools) {
  const std::string one = rovalta::testing::random_letters(200, 41), two = rovalta::testing::random_letters(150, 42);
  const std::string genome = file("g.fa", ">one\n" + one + "\n>two\n" + two + "\n");
  const CliRun junction = run("-q " + genome + " --view 190 20 --fasta");
  EXPECT_EQ(junction.out, ">one:191-200\n" + one.substr(190) + "\n>two:1-10\n" + two.substr(0, 10) + "\n");
  const CliRun region = run("-q " + genome + " --view two:11-80 --fasta");
  EXPECT_EQ(region.out, ">two:11-80\n" + two.substr(10, 60) + "\n" + two.substr(70, 10) + "\n");
  const CliRun alone = run("-q " + genome + " --fasta");
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("--fasta goes with --view or --nucleotides"), std::string::npos) << alone.err;

  const std::string repeated = one.substr(20, 90);
  // N, which matches nothing, ends the second copy before the record after it.
  const std::string copies = file("copies.fa", ">one\n" + one.substr(0, 150) + repeated + "N\n>two\n" + two + "\n");
  const std::string search = "-q " + copies + " --tandem -l 80 --nucleotides ";
  ASSERT_EQ(run(search + path("n.txt")).status, 0);
  ASSERT_EQ(run(search + path("n.fa")).status, 0);
  ASSERT_EQ(run(search + path("n.fa.gz")).status, 0);
  const CliRun to_output = run(search + "- --fasta");
  const std::string plain = rovalta::testing::contents(path("n.txt")), fasta = rovalta::testing::contents(path("n.fa"));
  EXPECT_EQ(plain.substr(0, 90), repeated) << plain;
  EXPECT_EQ(plain.find('>'), std::string::npos) << plain;
  EXPECT_EQ(fasta.substr(0, 15), ">one:21-110\n" + repeated.substr(0, 3)) << fasta;
  EXPECT_EQ(to_output.out, fasta);

  if (std::system("command -v samtools >/dev/null") != 0) GTEST_SKIP() << "samtools is not installed";
  for (const std::string name : {"n.fa", "n.fa.gz"}) {
    const std::string letters = path("letters");
    ASSERT_EQ(std::system(("samtools faidx " + path(name) + " && samtools faidx " + path(name) + " one:21-110 > " +
                           letters).c_str()),
              0)
        << name;
    EXPECT_EQ(rovalta::testing::contents(letters),
              ">one:21-110\n" + repeated.substr(0, 60) + "\n" + repeated.substr(60) + "\n")
        << name;
  }
}

// A track for records of awkward names: each name is its sequence id,
// escaped as GFF3 escapes them, and a validator accepts the file; names no
// track can hold, empty or shared, are refused before the search, and no
// file asked for is written.
TEST_F(CliTest, RepeatTrackHoldsAnyRecordName) {
  const std::string element = rovalta::testing::random_letters(60, 41);
  // A record of each name, each holding a copy of the element between N.
  const auto genome = [&](const std::vector<std::string>& headers) {
    std::string text;
    for (std::size_t k = 0; k < headers.size(); ++k) {
      const std::string letters = rovalta::testing::random_letters(100, 50 + static_cast<std::uint32_t>(k));
      text += ">" + headers[k] + "\n" + letters.substr(0, 40) + "N" + element + "N" + letters.substr(40) + "\n";
    }
    return file("g.fa", text);
  };
  const std::vector<std::string> awkward = {
      "a;b",    "c=d",     "e%f",      "g&h", "i,j",           "k l",  "m\tn", "\xc3\xa9\xff",
      ">o",     "\x01p\x7f", "{q}",      "[r]", "chr1:100-200",  "s/t#u", "v\\w\"x",
      "y|.:^*$@!+_?-z"};
  const std::string valid = file("valid.gff3", "");
  const CliRun result = run("-q " + genome(awkward) + " --tandem -l 60 --gff3 " + valid);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = rovalta::testing::contents(valid);
  std::string seqids;  // of the sequence regions, in order
  std::set<std::string> featured;  // of the features
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("##sequence-region ")) seqids += line.substr(18, line.find(" 1 ") - 18) + ' ';
    if (!line.starts_with("#")) featured.insert(line.substr(0, line.find('\t')));
  }
  const std::string escaped =
      "a%3Bb c%3Dd e%25f g%26h i%2Cj k m %C3%A9%FF %3Eo %01p%7F %7Bq%7D %5Br%5D chr1:100-200 s%2Ft%23u v%5Cw%22x "
      "y|.:^*$@!+_?-z ";
  EXPECT_EQ(seqids, escaped) << text;
  EXPECT_EQ(featured.size(), awkward.size()) << text;
  for (const std::string& id : featured) EXPECT_NE(escaped.find(id + ' '), std::string::npos) << id;

  const std::string why =
      "a track finds the record of each feature by its name, so each record needs a name of its own";
  const struct {
    std::vector<std::string> headers;
    std::string message;
  } refused[] = {
      {{"one", " no name", "two"}, "record 2 has no name (buffer positions 162-324): " + why},
      {{"one", "two", "one x"}, "records 1 and 3 are named \"one\" (buffer positions 0-162 and 324-486): " + why},
      {{"", ""}, "records 1 and 2 have no name (buffer positions 0-162 and 162-324): " + why},
  };
  for (const auto& test : refused) {
    const std::string track = file("t.gff3", "PREV"), bedpe = file("b.bedpe", "PREV");
    const CliRun named =
        run("-q " + genome(test.headers) + " --tandem -l 60 --gff3 " + track + " --bedpe " + bedpe + " --view 1 5");
    EXPECT_EQ(named.status, 2) << test.message;
    EXPECT_EQ(named.err, "rovalta-cli: --gff3: " + test.message + "\n");
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(rovalta::testing::contents(track), "PREV");
    EXPECT_EQ(rovalta::testing::contents(bedpe), "PREV");
  }

  if (std::system("command -v gt >/dev/null") != 0) GTEST_SKIP() << "genometools (gt) is not installed";
  EXPECT_EQ(std::system(("gt gff3validator " + valid + " >/dev/null 2>&1").c_str()), 0) << text;
}

// The tandem repeat finder runs alone: its file by record, lower case read
// as capitals only with --ignore-case, a track by the file's name, and
// its settings and other options refused before anything is written.
TEST_F(CliTest, TandemRepeatsAreFoundAloneAndLowerCaseWithIgnoreCase) {
  std::mt19937 random(7);
  const auto flank = [&random] {
    std::string letters(100, 'A');
    for (char& x : letters) x = "ACGT"[random() % 4];
    letters.front() = letters.back() = 'T';  // continues neither array
    return letters;
  };
  std::string masked;
  for (int k = 0; k < 10; ++k) masked += "gata";
  std::string microsatellite;
  for (int k = 0; k < 20; ++k) microsatellite += "CA";
  const std::string genome =
      file("g.fa", ">chrA\n" + flank() + masked + flank() + "\n>chrB\n" + flank() + microsatellite + flank() + "\n");
  const std::string out = path("repeats.bed");

  CliRun result = run("-q " + genome + " --tandem-repeats " + out);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(rovalta::testing::contents(out),
            "#record\tstart\tend\tperiod\tcopies\tunit\tidentity\tindels\tscore\n"
            "chrB\t100\t140\t2\t20.0\tCA\t100.0\t0.0\t80\n");

  result = run("-q --ignore-case " + genome + " --tandem-repeats " + out);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string both = rovalta::testing::contents(out);
  EXPECT_NE(both.find("chrA\t100\t140\t4\t10.0\tGATA\t100.0\t0.0\t80\n"), std::string::npos) << both;
  EXPECT_NE(both.find("chrB\t100\t140\t2\t"), std::string::npos) << both;

  const std::string track = path("repeats.gff3");
  result = run("-q " + genome + " --tandem-repeats " + track + " --tandem-repeat-settings periods=2-6,letters");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string text = rovalta::testing::contents(track);
  EXPECT_EQ(text.rfind("##gff-version 3\n", 0), 0u) << text;
  EXPECT_NE(text.find("chrB\trovalta\ttandem_repeat\t101\t140\t80\t.\t.\t"), std::string::npos) << text;

  const std::string untouched = file("untouched.bed", "kept\n");
  for (const std::string wrong : {"--tandem-repeat-settings min-score=x", "--tandem-repeat-settings periods=9-3",
                                   "--tandem-repeat-settings weights=2,7", "--tandem-repeat-settings size=3",
                                   "--tandem -l 20", "--bed x.bed"}) {
    result = run("-q " + genome + " --tandem-repeats " + untouched + " " + wrong);
    EXPECT_EQ(result.status, 2) << wrong;
    EXPECT_NE(result.err.find("rovalta-cli: "), std::string::npos) << result.err;
    EXPECT_EQ(rovalta::testing::contents(untouched), "kept\n") << wrong;
  }
  result = run("-q " + genome + " --tandem-repeat-settings letters");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--tandem-repeat-settings goes with --tandem-repeats"), std::string::npos) << result.err;
}

// --hairpins with no search finds gapped hairpins alone: by record, none
// whose arms two records part, lower case read as capitals only with
// --ignore-case, the spacer bounded by --min-gap and --max-gap, and its
// settings and other options refused before anything is written.
TEST_F(CliTest, GappedHairpinsAreFoundAlone) {
  std::mt19937 random(11);
  const auto letters = [&random](std::size_t count) {
    std::string made(count, 'A');
    for (char& x : made) x = "ACGT"[random() % 4];
    return made;
  };
  const std::string arm = letters(24), spacer = letters(8);
  std::string right = reverse_complement(arm);
  right.insert(12, "T");  // a letter the left arm lacks: one gap
  std::string masked = arm + spacer + reverse_complement(arm);
  for (char& x : masked) x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
  const std::string genome = file("g.fa", ">chrA\n" + letters(100) + arm + spacer + right + letters(100) +
                                              "\n>chrB\n" + letters(100) + arm + letters(4) + "\n>chrC\n" +
                                              letters(4) + reverse_complement(arm) + letters(100) + "\n>chrD\n" +
                                              letters(100) + masked + letters(100) + "\n");
  const std::string out = path("hairpins.tsv");
  CliRun result = run("-q " + genome + " --hairpins " + out);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(rovalta::testing::contents(out),
            "#name\tstart\tend\tleft_arm\tright_arm\tspacer\tscore\tmatches\tmismatches\tgaps\n"
            "chrA\t100\t157\t24\t25\t8\t60\t24\t0\t1\n");

  result = run("-q --ignore-case " + genome + " --hairpins " + out + " --max-gap 8");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string both = rovalta::testing::contents(out);
  EXPECT_NE(both.find("chrA\t100\t157\t"), std::string::npos) << both;
  EXPECT_NE(both.find("chrD\t100\t156\t24\t24\t8\t72\t24\t0\t0\n"), std::string::npos) << both;
  EXPECT_EQ(both.find("chrB"), std::string::npos) << both;

  result = run("-q " + genome + " --hairpins " + out + " --max-gap 7 --hairpin-settings min-score=40");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(rovalta::testing::contents(out),
            "#name\tstart\tend\tleft_arm\tright_arm\tspacer\tscore\tmatches\tmismatches\tgaps\n");

  const std::string untouched = file("untouched.tsv", "kept\n");
  for (const std::string wrong :
       {"--hairpin-settings min-score=x", "--hairpin-settings weights=3,4", "--hairpin-settings size=3",
        "--hairpin-settings max-length=1", "--min-gap -5", "--min-gap 30 --max-gap 20", "--bed x.bed",
        "--tandem-arrays x.tsv", "--reverse-complement", "--start 5", "--tandem-repeats x.bed"}) {
    result = run("-q " + genome + " --hairpins " + untouched + " " + wrong);
    EXPECT_EQ(result.status, 2) << wrong;
    EXPECT_NE(result.err.find("rovalta-cli: "), std::string::npos) << result.err;
    EXPECT_EQ(rovalta::testing::contents(untouched), "kept\n") << wrong;
  }
  result = run("-q " + genome + " --tandem -l 12 --reverse-complement --hairpins " + untouched +
               " --hairpin-settings min-score=40");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--hairpin-settings goes with --hairpins run alone"), std::string::npos) << result.err;
}

}  // namespace
