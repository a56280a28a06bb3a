// One range of work cut into one part per worker, for the passes over the
// loaded data that build what the searches look up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace rovalta {

// Runs fn(begin, end) over [0, count) cut into consecutive parts, one per
// worker, the first on the calling thread; returns when all are done.
template <class Fn>
void in_parallel(std::int64_t count, int workers, const Fn& fn) {
  const std::int64_t parts = std::clamp<std::int64_t>(workers, 1, std::max<std::int64_t>(count, 1));
  std::vector<std::jthread> threads;
  for (std::int64_t k = 1; k < parts; ++k)
    threads.emplace_back([&, k] { fn(count * k / parts, count * (k + 1) / parts); });
  fn(0, count / parts);
}

}  // namespace rovalta
