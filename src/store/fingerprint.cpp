#include "store/fingerprint.h"

#include <cstddef>
#include <cstring>

namespace rovalta {

std::uint64_t letters_fingerprint(const SequenceView& sequence) {
  // 64-bit FNV-1a over 8 letters at a time, then the count.
  std::uint64_t hash = 0xcbf29ce484222325u;
  const std::uint8_t* letters = sequence.data;
  const auto c = static_cast<std::size_t>(sequence.c);
  std::size_t p = 0;
  for (; p + 8 <= c; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, letters + p, 8);
    hash = (hash ^ word) * 0x100000001b3u;
    hash ^= hash >> 29;
  }
  for (; p < c; ++p) hash = (hash ^ letters[p]) * 0x100000001b3u;
  return (hash ^ c) * 0x100000001b3u;
}

}  // namespace rovalta
