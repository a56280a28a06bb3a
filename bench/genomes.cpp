/*
 * Gives the benchmarks real genomes, as plain FASTA files and as loaded stores. The two path
 * functions name a gzip file at a fixed place, and one helper unpacks it into the temporary folder
 * on first use and afterwards returns the copy found there. The loading function then fills the
 * caller's store from such a path and gathers the sequence records through a callback. Failures
 * end the program through one function, so callers have no error to check.
 */
#include "genomes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "io/file_reader.h"
#include "store/loader.h"

namespace rovalta::bench {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "benchmark set-up: %s\n", message.c_str());
  std::exit(1);
}

namespace {

// Unpacks the gzip file `source` into the temporary folder, once per
// machine, and returns the unpacked file's path.
std::string unpacked(const char* source, const char* name, const char* package) {
  namespace fs = std::filesystem;
  const fs::path target = fs::temp_directory_path() / "rovalta-bench" / name;
  if (fs::exists(target)) return target;
  if (!fs::exists(source)) fail(std::string(source) + " not found; scripts/setup installs package " + package);
  fs::create_directories(target.parent_path());
  // The bytes go to a .part file that is renamed last, because the exists test above takes
  // whatever bears the target's name as finished. An interrupted run leaves the .part, which the
  // next one overwrites.
  const fs::path partial = target.string() + ".part";
  // The loader's own reader, which unpacks gzip as it reads.
  FileReader in(source);
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) fail(std::string("cannot unpack ") + source);
  std::vector<std::uint8_t> buffer(1 << 20);
  while (const std::size_t got = in.read(buffer.data(), buffer.size())) std::fwrite(buffer.data(), 1, got, out);
  // Buffered bytes may reach the disk only in fclose, so its result counts too.
  if (std::fclose(out) != 0 || !in.status().ok())
    fail(std::string("cannot unpack ") + source + ": " + in.status().message());
  fs::rename(partial, target);
  return target;
}

}  // namespace

std::string ecoli_path() {
  return unpacked("/usr/share/doc/ragout/examples/E.Coli/references/MG1655-K12.fasta.gz", "MG1655-K12.fasta",
                  "ragout-examples");
}

std::string chr20_path() {
  return unpacked("/usr/share/doc/vt/examples/ref/20.fa.gz", "chr20.fa",
                  "vt-examples");
}

std::vector<SequenceRecord> load_genome(Store& store, const std::string& path) {
  if (!store.allocated()) {
    if (const Status allocated = store.allocate_store(); !allocated.ok()) fail(allocated.message());
  }
  std::vector<SequenceRecord> records;
  LoadSinks sinks{.statistics = [](const FileStatistics&) {},
                  .file_finished = [] {},
                  .record = [&records](std::string_view name, std::int32_t begin,
                                       std::int32_t end) { records.push_back({std::string(name), begin, end}); }};
  const Status result = load_sequence_files(store, {path}, sinks);
  if (!result.ok()) fail(result.message());
  return records;
}

}  // namespace rovalta::bench
