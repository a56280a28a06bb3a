// Remembers which pages of an array have been written since the last clear,
// so that a clear costs time in proportion to what was written, not to the
// capacity.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "store/lazy_array.h"

namespace rovalta {

class DirtyPages {
 public:
  explicit DirtyPages(std::size_t bytes = 0);

  // Cheap when the page is already marked: one relaxed load, no write.
  void mark(std::size_t byte) {
    const std::size_t page = byte / kPageSize;
    std::atomic<std::uint64_t>& word = words_[page / 64];
    const std::uint64_t bit = std::uint64_t{1} << (page % 64);
    if (!(word.load(std::memory_order_relaxed) & bit)) word.fetch_or(bit, std::memory_order_relaxed);
  }

  // Whether the page of `byte` has been marked since it was last cleared.
  bool marked(std::size_t byte) const {
    const std::size_t page = byte / kPageSize;
    return words_[page / 64].load(std::memory_order_relaxed) >> (page % 64) & 1;
  }

  // The first byte at or after `byte` and below `limit` on a marked page,
  // or `limit`.
  std::size_t next_marked(std::size_t byte, std::size_t limit) const {
    const std::size_t page = next(byte / kPageSize, (limit + kPageSize - 1) / kPageSize, true);
    return std::min(std::max(byte, page * kPageSize), limit);
  }

  // Calls clear(begin, end) for every run of marked pages, as byte offsets
  // clipped to [0, limit), and forgets the marks of pages that end at or
  // below `limit`. A page that reaches past `limit` stays marked, since its
  // part above the limit was not cleared. Not safe against concurrent mark().
  template <class Clear>
  void drain(std::size_t limit, Clear&& clear) {
    const std::size_t pages = (limit + kPageSize - 1) / kPageSize;
    std::size_t page = next(0, pages, true);
    while (page < pages) {
      const std::size_t run_end = next(page, pages, false);
      const std::size_t end = run_end * kPageSize < limit ? run_end * kPageSize : limit;
      clear(page * kPageSize, end);
      forget(page, end / kPageSize);
      page = next(run_end, pages, true);
    }
  }

 private:
  // First page in [from, to) whose mark equals `marked`, or `to`.
  std::size_t next(std::size_t from, std::size_t to, bool marked) const;
  void forget(std::size_t first_page, std::size_t end_page);

  std::unique_ptr<std::atomic<std::uint64_t>[]> words_;
};

}  // namespace rovalta
