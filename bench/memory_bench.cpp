// Peak resident memory of whole rovalta-cli runs. A separate program, since a
// child's peak includes what its parent held when it started the child.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "genomes.h"

extern char** environ;

namespace rovalta {
namespace {

// Peak resident memory of `rovalta-cli path`, in MB.
double cli_peak_rss_mb(const std::string& path) {
  const char* argv[] = {ROVALTA_CLI, path.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, ROVALTA_CLI, &actions, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  posix_spawn_file_actions_destroy(&actions);
  int status;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss / 1024.0 : -1;
}

void peak_rss(benchmark::State& state, const std::string& path) {
  double mb = 0;
  for (auto _ : state) mb = cli_peak_rss_mb(path);
  if (mb < 0) state.SkipWithError("rovalta-cli failed");
  state.counters["peak_rss_MB"] = mb;
}

void BM_CliPeakRssFewLetters(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() / "rovalta-bench-few.fa").string();
  std::ofstream(path) << ">few\nACGTACGT\n";
  peak_rss(state, path);
}
void BM_CliPeakRssEcoli(benchmark::State& state) { peak_rss(state, bench::ecoli_path()); }
BENCHMARK(BM_CliPeakRssFewLetters)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliPeakRssEcoli)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rovalta
