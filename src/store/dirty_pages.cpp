/*
 * Keeps one bit per page in 64-bit words. drain() asks next() in turn for a marked and an unmarked
 * page to bound a run, then has forget() drop its bits.
 */
#include "store/dirty_pages.h"

#include <algorithm>
#include <bit>

namespace rovalta {

// One bit more than the whole pages, rounded up to words, so zero bytes still get one word.
DirtyPages::DirtyPages(std::size_t bytes)
    : words_(std::make_unique<std::atomic<std::uint64_t>[]>((bytes / kPageSize + 64) / 64)) {}

std::size_t DirtyPages::next(std::size_t from, std::size_t to, bool marked) const {
  std::size_t page = from;
  while (page < to) {
    std::uint64_t word = words_[page / 64].load(std::memory_order_relaxed);
    if (!marked) word = ~word;
    word &= ~std::uint64_t{0} << (page % 64);
    if (word) {
      page = page / 64 * 64 + static_cast<std::size_t>(std::countr_zero(word));
      return page < to ? page : to;
    }
    page = (page / 64 + 1) * 64;
  }
  return to;
}

void DirtyPages::forget(std::size_t first_page, std::size_t end_page) {
  std::size_t page = first_page;
  while (page < end_page) {
    const std::size_t in_word = std::min<std::size_t>(64 - page % 64, end_page - page);
    // Pages 60 to 69 take 4 bits shifted by 60, then 6 unshifted; shifting by 64 would be
    // undefined.
    const std::uint64_t bits = (in_word == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << in_word) - 1) << (page % 64);
    words_[page / 64].fetch_and(~bits, std::memory_order_relaxed);
    page += in_word;
  }
}

}  // namespace rovalta
