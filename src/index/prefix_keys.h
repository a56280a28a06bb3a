// The first letters of each suffix as one 64-bit number that orders as the
// letters do, for the radix passes of the suffix sort.
#pragma once

#include <cstdint>
#include <cstring>

#include "store/lazy_array.h"

namespace rovalta {

// 16 letters of 4 bits when the text holds at most 15 distinct bytes
// besides zero (a genome, soft-masked or not), else 8 bytes. The packed
// letters take half the text's size, so passes that read them in suffix
// order hit the cache more often.
class PrefixKeys {
 public:
  // Reads up to 8 bytes past n, which must be zeros.
  PrefixKeys(const std::uint8_t* text, std::int32_t n, int workers);

  // Letters that a key holds.
  int letters() const { return words_.allocated() ? 16 : 8; }

  std::uint64_t operator()(std::int64_t p) const {
    if (!words_.allocated()) {
      std::uint64_t key;
      std::memcpy(&key, text_ + p, sizeof key);
      return __builtin_bswap64(key);
    }
    const auto w = static_cast<std::size_t>(p >> 4);
    const int shift = static_cast<int>(p & 15) * 4;
    return shift == 0 ? words_[w] : words_[w] << shift | words_[w + 1] >> (64 - shift);
  }

 private:
  const std::uint8_t* text_;
  // 16 letters each, the first in the top bits; empty: bytes. On huge
  // pages, as the passes read them in suffix order, all over the array.
  LazyArray<std::uint64_t> words_;
};

}  // namespace rovalta
