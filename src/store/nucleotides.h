// The nucleotide letters: their two-bit codes, for tables keyed by short
// words, and the IUPAC codes that stand for several of them.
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

// The nucleotides that an IUPAC code of a probe stands for, a bit each (A 1,
// C 2, G 4, T 8): A, C, G and T themselves; R A or G, Y C or T, S C or G, W
// A or T, K G or T, M A or C, B not A, D not C, H not G, V not T. N, and
// every byte that is no code, stand for none: a probe's N matches no letter.
constexpr std::uint8_t nucleotide_set(std::uint8_t code) {
  switch (code) {
    case 'A': return 1;
    case 'C': return 2;
    case 'G': return 4;
    case 'T': return 8;
    case 'R': return 1 | 4;
    case 'Y': return 2 | 8;
    case 'S': return 2 | 4;
    case 'W': return 1 | 8;
    case 'K': return 4 | 8;
    case 'M': return 1 | 2;
    case 'B': return 2 | 4 | 8;
    case 'D': return 1 | 4 | 8;
    case 'H': return 1 | 2 | 8;
    case 'V': return 1 | 2 | 4;
    default: return 0;
  }
}

// Whether `code` is a capital IUPAC nucleotide code, N included.
constexpr bool is_nucleotide_code(std::uint8_t code) { return code == 'N' || nucleotide_set(code) != 0; }

// The code of the complementary nucleotides: A-T, C-G, R-Y, K-M, B-V, D-H;
// S, W and N are their own. Any other byte becomes N.
constexpr std::uint8_t complement_code(std::uint8_t code) {
  switch (code) {
    case 'A': return 'T';
    case 'T': return 'A';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'R': return 'Y';
    case 'Y': return 'R';
    case 'K': return 'M';
    case 'M': return 'K';
    case 'B': return 'V';
    case 'V': return 'B';
    case 'D': return 'H';
    case 'H': return 'D';
    case 'S':
    case 'W':
      return code;
    default:
      return 'N';
  }
}

}  // namespace rovalta
