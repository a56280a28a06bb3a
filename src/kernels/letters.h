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

enum class Rule {
  plain,       // x == y, and x is not N
  complement,  // x == invert_ATGC(y), and x is not N
  pattern,     // x == y
};

// The letter a second copy must hold to match first-copy letter x, or -1
// when x matches nothing.
constexpr int target_of(Rule rule, std::uint8_t x) {
  switch (rule) {
    case Rule::plain:
      return x == 'N' ? -1 : x;
    case Rule::complement:
      return invert_ATGC(x) == 'N' ? -1 : invert_ATGC(x);
    case Rule::pattern:
      return x;
  }
  return -1;
}

}  // namespace rovalta
