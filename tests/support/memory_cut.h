// A piece of work under a cut address space, in a child process, for tests
// of what happens when memory runs out.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>

namespace rovalta::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Runs `work` in a child process whose address space is cut to what it uses
// plus `headroom` bytes, then `check` with the cut lifted; 0 when check
// returned true, 1 when not or when anything threw, -1 when a signal ended
// the child.
inline int exit_status_with_memory_cut(std::size_t headroom, const std::function<void()>& work,
                                       const std::function<bool()>& check) {
  const pid_t child = fork();
  if (child == 0) {
    try {
      std::ifstream statm("/proc/self/statm");
      std::size_t pages = 0;
      statm >> pages;
      rlimit limit{pages * 4096 + headroom, RLIM_INFINITY};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(1);
      work();
      limit.rlim_cur = RLIM_INFINITY;
      _exit(setrlimit(RLIMIT_AS, &limit) == 0 && check() ? 0 : 1);
    } catch (...) {
      _exit(1);
    }
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace rovalta::testing
