// One range of work cut into one part per worker, for the passes over the
// loaded data that build what the searches look up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace rovalta {

// Runs fn(begin, end) over [0, count) cut into consecutive parts, one per
// worker, the first on the calling thread; returns when all are done. A part
// whose thread cannot be started runs on the calling thread. An exception of
// any part (memory running out, say) reaches the caller once every part has
// ended.
template <class Fn>
void in_parallel(std::int64_t count, int workers, const Fn& fn) {
  const std::int64_t parts = std::clamp<std::int64_t>(workers, 1, std::max<std::int64_t>(count, 1));
  std::exception_ptr failure;
  std::mutex failure_lock;
  const auto part = [&](std::int64_t k) {
    try {
      fn(count * k / parts, count * (k + 1) / parts);
    } catch (...) {
      const std::lock_guard guard(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(parts - 1));
    std::int64_t started = 1;
    try {
      for (; started < parts; ++started) threads.emplace_back(part, started);
    } catch (const std::system_error&) {
      // No thread to spare: the parts left run here.
    }
    part(0);
    for (std::int64_t k = started; k < parts; ++k) part(k);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace rovalta
