// The first letters of each suffix as one 64-bit number that orders as the
// letters do, for the radix passes of the suffix sort.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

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
  // The most bytes that the packed letters of n letters take.
  static std::int64_t most_bytes(std::int32_t n) { return (std::int64_t{n} / 16 + 2) * 8; }

  // The code of a key's first `count` letters, as word_code gives it for
  // the text's; -1 unless every one is a nucleotide. Keys of 16 letters only.
  std::int64_t word_code(std::uint64_t key, int count) const {
    std::int64_t code = 0;
    unsigned missing = 0;
    for (int k = 0; 4 * k < count; ++k) {
      const std::uint16_t quad = quads_[key >> (48 - 16 * k) & 0xffff];
      code = code << 8 | (quad & 0xff);
      missing = missing << 4 | quad >> 8;
    }
    const int unasked = -count & 3;  // letters read past the last one asked for
    code >>= 2 * unasked;
    missing >>= unasked;
    return missing != 0 ? -1 : code;
  }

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
  // By four letters of a key, the first in the top bits: their nucleotide
  // codes in the low byte, and above it a bit for each that is none. Keys
  // of 16 letters only.
  std::vector<std::uint16_t> quads_;
};

}  // namespace rovalta
