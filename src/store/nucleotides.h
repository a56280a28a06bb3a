// Two-bit codes of the nucleotide letters, for tables keyed by short words.
#pragma once

#include <cstdint>

namespace rovalta {

// 0 to 3 for A, C, G, T (their byte order), -1 for any other byte.
constexpr int nucleotide_code(std::uint8_t letter) {
  switch (letter) {
    case 'A':
      return 0;
    case 'C':
      return 1;
    case 'G':
      return 2;
    case 'T':
      return 3;
    default:
      return -1;
  }
}

}  // namespace rovalta
