// Tandem repeats as Tandem Repeats Finder reports them: arrays of a unit
// repeated end to end, copies differing by substitutions and indels, each
// scored by its alignment with its consensus unit repeated, reported once a
// place at the shortest unit that gives it.
//
// Seeds are pairs of equal k-letter words a period apart; each run of seeds
// at one distance proposes an array, which the alignment with its unit
// (UnitAligner) extends across indels and cuts where the score falls, and
// whose letters vote its consensus unit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "align/unit_alignment.h"
#include "io/status.h"

namespace rovalta {

struct TandemRepeatSettings {
  std::int32_t min_period = 1, max_period = 2000;
  TandemScoring scoring;
  std::int32_t min_score = 50;
  double min_copies = 1.85;  // the peer reports arrays down to about 1.85 copies (1.8 when rounded)

  // An error for values the finder cannot work with.
  Status check() const;
};

struct TandemRepeat {
  std::int64_t start = 0, end = 0;  // within the record: 0-based, end exclusive
  std::int32_t period = 0;
  std::string unit;  // the consensus, from the array's first letter
  std::int32_t score = 0;
  std::int32_t matches = 0, mismatches = 0, indels = 0;

  std::int64_t length() const { return end - start; }
  double copies() const { return static_cast<double>(length()) / period; }
  // Of the alignment's columns, the matches and the indels, in percent.
  double identity() const;
  double indel_share() const;
};

// The arrays of each record (its letters as the store holds them: only
// capital A, C, G, T meet a letter), sorted by start, on up to `workers`
// threads.
std::vector<std::vector<TandemRepeat>> find_tandem_repeats(const std::vector<std::string_view>& records,
                                                          const TandemRepeatSettings& settings, int workers);

}  // namespace rovalta
