// One range of work cut into one part per worker, for the passes over the
// loaded data that build what the searches look up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

namespace rovalta {

// Runs part(k) for every k in [0, parts) on at most `workers` threads: the
// calling thread and threads kept between calls (starting ten threads costs
// about a millisecond, as much as a late round of the suffix sort). A call
// made while another holds those threads starts threads of its own. Parts
// that no thread can be started for run on the calling thread. `part` must
// not throw.
void run_parts(std::int64_t parts, int workers, const std::function<void(std::int64_t)>& part);

// Runs fn(begin, end) over [0, count) cut into consecutive parts, a few per
// worker, so that a worker that starts late or runs slow leaves the rest of
// its share to the others; returns when all are done. An exception of any
// part (memory running out, say) reaches the caller once every part has
// ended.
template <class Fn>
void in_parallel(std::int64_t count, int workers, const Fn& fn) {
  constexpr std::int64_t kPartsPerWorker = 4;
  const std::int64_t parts =
      workers <= 1 ? 1 : std::clamp<std::int64_t>(kPartsPerWorker * workers, 1, std::max<std::int64_t>(count, 1));
  std::exception_ptr failure;
  std::mutex failure_lock;
  run_parts(parts, workers, [&](std::int64_t k) {
    try {
      fn(count * k / parts, count * (k + 1) / parts);
    } catch (...) {
      const std::lock_guard guard(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace rovalta
