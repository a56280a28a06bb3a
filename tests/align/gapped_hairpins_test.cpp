// The gapped hairpin finder on made hairpins, against a plain
// Smith-Waterman of the record with its own reverse complement, cell by
// cell, scored as einverted scores: the hairpin found must be the best
// alignment's, score and arms, and none where that alignment's spacer is
// out of bounds or nothing pairs.
#include "align/gapped_hairpins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace rovalta {
namespace {

char complement(char letter) {
  switch (letter) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'T': return 'A';
    default: return 'N';
  }
}

std::string reverse_complement(std::string_view letters) {
  std::string turned(letters.rbegin(), letters.rend());
  for (char& x : turned) x = x == 'a' || x == 'c' || x == 'g' || x == 't' ? x : complement(x);
  return turned;
}

// The best local alignment of `letters` with their reverse complement whose
// left arm ends before its right arm starts, if it scores: cell (i, j)
// pairs letter i - 1 with letter n - j. Only capital A, C, G, T pair.
std::optional<GappedHairpin> best_alignment(std::string_view letters, const HairpinScoring& scoring) {
  const std::size_t n = letters.size();
  struct Cell {
    std::int32_t score = 0;
    std::size_t from_i = 0, from_j = 0;  // where its path starts
  };
  std::vector<Cell> cells((n + 1) * (n + 1));
  const auto at = [n](std::size_t i, std::size_t j) { return i * (n + 1) + j; };
  std::optional<GappedHairpin> best;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; i + j <= n; ++j) {
      const bool pairs = complement(letters[i - 1]) == letters[n - j] && complement(letters[i - 1]) != 'N';
      Cell cell{0, i, j};
      const Cell& diagonal = cells[at(i - 1, j - 1)];
      const std::int32_t paired = diagonal.score + (pairs ? scoring.match : -scoring.mismatch);
      if (paired > cell.score)
        cell = diagonal.score > 0 ? Cell{paired, diagonal.from_i, diagonal.from_j} : Cell{paired, i - 1, j - 1};
      for (const Cell* gapped : {&cells[at(i - 1, j)], &cells[at(i, j - 1)]})
        if (gapped->score - scoring.gap > cell.score) cell = {gapped->score - scoring.gap, gapped->from_i, gapped->from_j};
      cells[at(i, j)] = cell;
      if (cell.score > 0 && (!best || cell.score > best->score))
        best = GappedHairpin{static_cast<std::int64_t>(cell.from_i), static_cast<std::int64_t>(i),
                             static_cast<std::int64_t>(n - j), static_cast<std::int64_t>(n - cell.from_j), cell.score};
    }
  }
  return best;
}

std::string random_letters(std::size_t count, std::mt19937& random) {
  std::string letters(count, 'A');
  for (char& x : letters) x = "ACGT"[random() % 4];
  return letters;
}

TEST(GappedHairpins, MadeHairpinsAgainstTheCellByCellAlignment) {
  GappedHairpinSettings settings;
  settings.max_spacer = 20;
  const struct Case {
    std::string name;
    std::size_t arm, spacer;
    std::string (*right_arm)(std::string);  // the right arm made of the left one's reverse complement
    bool lower_case = false;
    bool found = true;
  } cases[] = {
      {"exact stem", 24, 8, [](std::string arm) { return arm; }},
      {"a mismatch", 24, 8, [](std::string arm) { arm[10] = arm[10] == 'A' ? 'C' : 'A'; return arm; }},
      {"an insertion in one arm", 40, 8, [](std::string arm) { return arm.insert(20, "G"); }},
      {"a deletion in one arm", 40, 8, [](std::string arm) { return arm.erase(20, 1); }},
      {"spacer at the bound", 24, 20, [](std::string arm) { return arm; }},
      {"spacer past the bound", 24, 21, [](std::string arm) { return arm; }, false, false},
      {"no spacer", 24, 0, [](std::string arm) { return arm; }},
      {"long arms that widen the windows", 400, 12,
       [](std::string arm) {
         for (std::size_t k = 30; k < arm.size(); k += 30) arm[k] = arm[k] == 'A' ? 'C' : 'A';
         return arm;
       }},
      {"lower case", 24, 8, [](std::string arm) { return arm; }, true, false},
  };
  std::mt19937 random(5);
  for (const Case& made : cases) {
    const std::string arm = random_letters(made.arm, random);
    std::string letters = random_letters(60, random) + arm + random_letters(made.spacer, random) +
                          made.right_arm(reverse_complement(arm)) + random_letters(60, random);
    if (made.lower_case)
      std::transform(letters.begin() + 60, letters.end() - 60, letters.begin() + 60,
                     [](char x) { return static_cast<char>(x - 'A' + 'a'); });
    const std::vector<std::vector<GappedHairpin>> found = find_gapped_hairpins({letters}, settings, 2);
    ASSERT_EQ(found.size(), 1u) << made.name;
    const std::optional<GappedHairpin> best = best_alignment(letters, settings.scoring);
    const bool expected = best && best->score >= settings.min_score && best->spacer() >= settings.min_spacer &&
                          best->spacer() <= settings.max_spacer;
    ASSERT_EQ(expected, made.found) << made.name << ": the made case is not what it says";
    if (!made.found) {
      EXPECT_TRUE(found[0].empty()) << made.name;
      continue;
    }
    ASSERT_EQ(found[0].size(), 1u) << made.name;
    const GappedHairpin& hairpin = found[0][0];
    EXPECT_EQ(hairpin.score, best->score) << made.name;
    EXPECT_EQ(hairpin.left_start, best->left_start) << made.name;
    EXPECT_EQ(hairpin.left_end, best->left_end) << made.name;
    EXPECT_EQ(hairpin.right_start, best->right_start) << made.name;
    EXPECT_EQ(hairpin.right_end, best->right_end) << made.name;
    EXPECT_EQ(hairpin.score, settings.scoring.match * hairpin.matches - settings.scoring.mismatch * hairpin.mismatches -
                                 settings.scoring.gap * hairpin.gaps)
        << made.name;
  }
}

// Two hairpins side by side stay two, each once however many seeds found
// it, and the records are searched apart.
TEST(GappedHairpins, EachHairpinOnceAndInItsRecord) {
  std::mt19937 random(9);
  const std::string arm = random_letters(30, random), other = random_letters(30, random);
  const std::string one = random_letters(50, random) + arm + random_letters(10, random) + reverse_complement(arm) +
                          random_letters(50, random) + other + random_letters(5, random) + reverse_complement(other) +
                          random_letters(50, random);
  // The arms of a hairpin cut apart where one record ends and the next begins.
  const std::string left = random_letters(50, random) + arm + random_letters(5, random);
  const std::string right = random_letters(5, random) + reverse_complement(arm) + random_letters(50, random);
  const std::vector<std::vector<GappedHairpin>> found = find_gapped_hairpins({one, left, right}, {}, 3);
  ASSERT_EQ(found.size(), 3u);
  ASSERT_EQ(found[0].size(), 2u);
  EXPECT_LE(found[0][0].left_start, 50);
  EXPECT_GE(found[0][0].right_end, 50 + 30 + 10 + 30);
  EXPECT_GE(found[0][1].left_start, found[0][0].right_end);
  EXPECT_TRUE(found[1].empty());
  EXPECT_TRUE(found[2].empty());
}

TEST(GappedHairpins, SettingsOutOfRangeAreRefused) {
  const auto with = [](auto change) {
    GappedHairpinSettings settings;
    change(settings);
    return settings.check().ok();
  };
  EXPECT_TRUE(with([](GappedHairpinSettings&) {}));
  EXPECT_FALSE(with([](GappedHairpinSettings& s) { s.scoring.match = 0; }));
  EXPECT_FALSE(with([](GappedHairpinSettings& s) { s.scoring.gap = -1; }));
  EXPECT_FALSE(with([](GappedHairpinSettings& s) { s.min_score = 0; }));
  EXPECT_FALSE(with([](GappedHairpinSettings& s) { s.min_spacer = 10, s.max_spacer = 9; }));
  EXPECT_FALSE(with([](GappedHairpinSettings& s) { s.max_length = 1; }));
}

}  // namespace
}  // namespace rovalta
