// A fixed table of small spin locks chosen by key, for steps that must be
// atomic per key but last only a few instructions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace rovalta {

class StripedSpinLocks {
 public:
  // `stripes` is rounded up to a power of two.
  explicit StripedSpinLocks(std::size_t stripes = 1024);

  void lock(std::uint64_t key) {
    std::atomic<bool>& held = stripe(key);
    while (held.exchange(true, std::memory_order_acquire)) {
      while (held.load(std::memory_order_relaxed)) pause();
    }
  }
  void unlock(std::uint64_t key) { stripe(key).store(false, std::memory_order_release); }

  class Guard {
   public:
    Guard(StripedSpinLocks& locks, std::uint64_t key) : locks_(locks), key_(key) { locks_.lock(key_); }
    ~Guard() { locks_.unlock(key_); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    StripedSpinLocks& locks_;
    std::uint64_t key_;
  };

 private:
  // One lock per cache line, so that neighbouring stripes do not contend.
  struct alignas(64) Stripe {
    std::atomic<bool> held{false};
  };

  std::atomic<bool>& stripe(std::uint64_t key) { return stripes_[key & mask_].held; }
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::unique_ptr<Stripe[]> stripes_;
  std::uint64_t mask_;
};

}  // namespace rovalta
