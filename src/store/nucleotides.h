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

// The code of `letters` letters (at most 31) of `text`, two bits each with
// the first in the top bits, read backwards when `reversed`; -1 unless every
// letter is a nucleotide.
constexpr std::int64_t word_code(const std::uint8_t* text, int letters, bool reversed = false) {
  std::int64_t code = 0;
  for (int k = 0; k < letters; ++k) {
    const int letter = nucleotide_code(text[reversed ? letters - 1 - k : k]);
    if (letter < 0) return -1;
    code = code << 2 | letter;
  }
  return code;
}

}  // namespace rovalta
