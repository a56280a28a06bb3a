// How a letter of the first copy meets a letter of the second: the rules
// that every comparison, scanned or seeded, applies.
#pragma once

#include <cstdint>

namespace rovalta {

// Complement of a nucleotide letter. Every other byte maps to N, which the
// comparison never accepts, so such bytes never match in complement mode.
constexpr std::uint8_t invert_ATGC(std::uint8_t in_chr) {
  switch (in_chr) {
    case 'A':
      return 'T';
    case 'T':
      return 'A';
    case 'C':
      return 'G';
    case 'G':
      return 'C';
    default:
      return 'N';
  }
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

// Whether a data letter y is one of the nucleotides of `set`, as a capital.
constexpr bool set_holds(std::uint8_t set, std::uint8_t y) {
  const std::uint8_t bit = nucleotide_set(y);
  return (bit & (bit - 1)) == 0 && (bit & set) != 0;
}

// Whether a data letter y meets a probe's code: y is a capital A, C, G or
// T that the code stands for. For a code of A, C, G or T, y equal to it.
constexpr bool code_matches(std::uint8_t code, std::uint8_t y) { return set_holds(nucleotide_set(code), y); }

enum class Rule {
  plain,       // x == y, and x is not N
  complement,  // x == invert_ATGC(y), and x is not N
  pattern,     // x == y
  // x is a set of nucleotides (nucleotide_set), and y one of them: the rule
  // of a probe that holds N or another IUPAC code.
  degenerate,
};

// What target_of gives for a first-copy letter that matches no letter, and
// for a set of several nucleotides under Rule::degenerate.
inline constexpr int kNoTarget = -1;
inline constexpr int kSeveralTargets = -2;

// The letter a second copy must hold to match first-copy letter x,
// kNoTarget when x matches nothing, kSeveralTargets when it matches any of
// several letters.
constexpr int target_of(Rule rule, std::uint8_t x) {
  switch (rule) {
    case Rule::plain:
      return x == 'N' ? kNoTarget : x;
    case Rule::complement:
      return invert_ATGC(x) == 'N' ? kNoTarget : invert_ATGC(x);
    case Rule::pattern:
      return x;
    case Rule::degenerate:
      switch (x) {
        case 0: return kNoTarget;
        case 1: return 'A';
        case 2: return 'C';
        case 4: return 'G';
        case 8: return 'T';
        default: return kSeveralTargets;
      }
  }
  return kNoTarget;
}

}  // namespace rovalta
