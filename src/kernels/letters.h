// How a letter of the first copy meets a letter of the second: the rules
// that every comparison, scanned or seeded, applies.
#pragma once

#include <cstdint>

#include "store/nucleotides.h"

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
