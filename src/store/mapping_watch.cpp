#include "store/mapping_watch.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "store/lazy_array.h"

namespace rovalta {

namespace {

// A fixed table, so that the handler reads it without a lock: an index maps
// six arrays, and a process holds one or two indexes at a time.
constexpr int kWatches = 64;

struct Watch {
  std::atomic<std::uintptr_t> begin{0}, end{0};  // begin 0: a free entry
  std::atomic<bool> lost{false};
};

Watch watches[kWatches];
std::mutex watches_lock;     // of those who watch and unwatch; the handler takes none
struct sigaction before {};  // what handled SIGBUS before

void on_bus_error(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Watch& watch : watches) {
    const std::uintptr_t begin = watch.begin.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= watch.end.load(std::memory_order_relaxed)) continue;
    void* page = reinterpret_cast<void*>(at & ~std::uintptr_t{kPageSize - 1});
    if (mmap(page, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
      break;
    watch.lost.store(true, std::memory_order_relaxed);
    return;  // the read is made again, of zeros
  }
  // Not a watched page: as the signal would have been handled without us.
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
  } else {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &plain, nullptr);  // the fault comes again and ends the process
  }
}

}  // namespace

int watch_mapping(const void* begin, std::size_t bytes) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction handler {};
    handler.sa_sigaction = on_bus_error;
    handler.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&handler.sa_mask);
    sigaction(SIGBUS, &handler, &before);
  });
  const std::lock_guard guard(watches_lock);
  for (int k = 0; k < kWatches; ++k) {
    Watch& watch = watches[k];
    if (watch.begin.load(std::memory_order_relaxed) != 0) continue;
    watch.end.store(reinterpret_cast<std::uintptr_t>(begin) + bytes, std::memory_order_relaxed);
    watch.lost.store(false, std::memory_order_relaxed);
    watch.begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_release);
    return k;
  }
  return -1;
}

void unwatch_mapping(int watch) {
  const std::lock_guard guard(watches_lock);
  if (watch >= 0) watches[watch].begin.store(0, std::memory_order_release);
}

bool mapping_lost_pages(int watch) { return watch >= 0 && watches[watch].lost.load(std::memory_order_relaxed); }

}  // namespace rovalta
