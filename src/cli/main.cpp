// rovalta-cli: the headless front end over the same engine as the windows.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/options.h"
#include "store/loader.h"
#include "store/store.h"

namespace {

enum ExitStatus { kSuccess = 0, kFailed = 1, kBadUsage = 2 };

void print_line(std::FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rovalta;
  const cli::ParsedOptions parsed = cli::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "rovalta-cli: %s\n%s", parsed.error.c_str(), cli::kUsage);
    return kBadUsage;
  }
  if (parsed.options.help) {
    std::fputs(cli::kUsage, stdout);
    return kSuccess;
  }

  Store store;
  try {
    store.allocate_store();
  } catch (const std::bad_alloc&) {
    std::fputs("rovalta-cli: not enough memory for the sequence store\n", stderr);
    return kFailed;
  }

  LoadSinks sinks;
  sinks.header = [](std::string_view) {};
  sinks.statistics = [](const std::string& line) { print_line(stdout, line); };
  sinks.file_finished = [] { std::fflush(stdout); };
  const LoadResult loaded = load_sequence_files(store, parsed.options.files, sinks);
  if (loaded.status != LoadStatus::ok) {
    std::fflush(stdout);
    print_line(stderr, loaded.message);
    return kFailed;
  }
  return std::fflush(stdout) == 0 ? kSuccess : kFailed;
}
