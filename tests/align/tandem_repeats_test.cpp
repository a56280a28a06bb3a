// The tandem repeat finder on made arrays, against a plain Smith-Waterman of
// the letters with the array's unit repeated, scored as TRF scores: the
// score and the extent of each array must be those of the best alignment.
#include "align/tandem_repeats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace rovalta {
namespace {

// The best local alignment of `letters` with `unit` repeated end to end,
// cell by cell: its score and the letters it spans. Only capital A, C, G, T
// meet a letter.
struct Reference {
  std::int64_t start = 0, end = 0;
  std::int32_t score = 0;
};

Reference best_alignment(std::string_view letters, std::string_view unit, const TandemScoring& scoring) {
  const std::size_t rows = letters.size(), columns = letters.size() + unit.size();
  const auto meets = [](char a, char b) { return a == b && (a == 'A' || a == 'C' || a == 'G' || a == 'T'); };
  // Per cell, the best score of a path ending there and the row it starts at.
  std::vector<std::int32_t> score((rows + 1) * (columns + 1), 0);
  std::vector<std::int64_t> start((rows + 1) * (columns + 1), 0);
  for (std::size_t i = 0; i <= rows; ++i)
    for (std::size_t j = 0; j <= columns; ++j) start[i * (columns + 1) + j] = static_cast<std::int64_t>(i);
  const auto at = [columns](std::size_t i, std::size_t j) { return i * (columns + 1) + j; };
  Reference best;
  for (std::size_t i = 1; i <= rows; ++i) {
    for (std::size_t j = 1; j <= columns; ++j) {
      const bool same = meets(letters[i - 1], unit[(j - 1) % unit.size()]);
      std::int32_t cell = 0;
      std::int64_t from = static_cast<std::int64_t>(i);  // nothing aligned
      // Of equal scores the path that starts first: an array reaches as far as its best score does.
      const auto consider = [&](std::int32_t value, std::int64_t begin) {
        if (value > cell || (value == cell && begin < from)) cell = value, from = begin;
      };
      consider(score[at(i - 1, j - 1)] + (same ? scoring.match : -scoring.mismatch), start[at(i - 1, j - 1)]);
      consider(score[at(i - 1, j)] - scoring.indel, start[at(i - 1, j)]);  // a letter of the array not in the unit
      consider(score[at(i, j - 1)] - scoring.indel, start[at(i, j - 1)]);  // a letter of the unit missing
      score[at(i, j)] = cell;
      start[at(i, j)] = from;
      if (cell > best.score || (cell == best.score && static_cast<std::int64_t>(i) - from > best.end - best.start))
        best = {from, static_cast<std::int64_t>(i), cell};
    }
  }
  return best;
}

std::string random_letters(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string letters(count, 'A');
  for (char& x : letters) x = "ACGT"[random() % 4];
  return letters;
}

std::string repeated(std::string_view unit, int times) {
  std::string letters;
  for (int k = 0; k < times; ++k) letters += unit;
  return letters;
}

std::string described(const std::vector<TandemRepeat>& arrays) {
  std::string text;
  for (const TandemRepeat& array : arrays)
    text += std::to_string(array.start) + '-' + std::to_string(array.end) + ' ' + array.unit + " score " +
            std::to_string(array.score) + '\n';
  return text;
}

struct Expected {
  std::string unit;          // the array's unit as made; the finder reports its primitive one
  std::int32_t period;       // the primitive unit's length
  std::int32_t indels = 0;   // in the reference's alignment, where the case makes some
};

struct Case {
  const char* name;
  std::string letters;
  std::vector<Expected> arrays;  // by start
};

std::vector<Case> cases() {
  const std::string left = random_letters(120, 1), right = random_letters(120, 2);
  std::string with_deletion = repeated("ACGTTGCA", 12);
  with_deletion.erase(45, 1);
  std::string with_substitution = repeated("CATTGAC", 10);
  with_substitution[33] = with_substitution[33] == 'G' ? 'C' : 'G';
  return {
      {"pure microsatellite", left + repeated("CA", 20) + right, {{"CA", 2}}},
      {"an indel", left + with_deletion + right, {{"ACGTTGCA", 8, 1}}},
      {"a substitution", left + with_substitution + right, {{"CATTGAC", 7}}},
      {"two neighbours of different units", left + repeated("TA", 16) + repeated("TG", 16) + right,
       {{"TA", 2}, {"TG", 2}}},
      {"a unit repeating a shorter one", left + repeated("GGCGGAGGCGGA", 5) + right, {{"GGCGGA", 6}}},
      {"at the record's ends", repeated("CAG", 12) + left + repeated("AAC", 10), {{"CAG", 3}, {"AAC", 3}}},
      // Two worn copies (staphylococcal letters): their best alignment may
      // stop short of 1.85 copies where another of the same score holds 1.9.
      {"two worn copies, the best alignment reaching both",
       left + "CAAAGCAATCGAAGCGGTTGATGAATGTTTAGGAGAAGTGGTTGATAAGATTTTAGACATGGACGG" + right,
       {{"GAAGTGGTTGATAAGATTTTAGGA", 24, 2}}},
      {"the same two copies read backwards",
       left + "GGCAGGTACAGATTTTAGAATAGTTGGTGAAGAGGATTTGTAAGTAGTTGGCGAAGCTAACGAAAC" + right,
       {{"AGGATTTTAGAATAGTTGGTGAAG", 24, 2}}},
  };
}

class TandemRepeatsTest : public ::testing::TestWithParam<Case> {};

TEST_P(TandemRepeatsTest, ArraysAreTheBestAlignmentsWithTheirUnits) {
  const Case& made = GetParam();
  const TandemRepeatSettings settings;
  const auto found = find_tandem_repeats({made.letters}, settings, 2);
  ASSERT_EQ(found.size(), 1u);
  const std::vector<TandemRepeat>& arrays = found.front();
  ASSERT_EQ(arrays.size(), made.arrays.size()) << described(arrays);
  for (std::size_t k = 0; k < arrays.size(); ++k) {
    const Expected& expected = made.arrays[k];
    const TandemRepeat& array = arrays[k];
    // The made arrays' units differ: each one's best alignment over the whole record is its array.
    const Reference reference = best_alignment(made.letters, expected.unit, settings.scoring);
    SCOPED_TRACE(made.name + std::string(", array ") + std::to_string(k));
    EXPECT_EQ(array.period, expected.period);
    EXPECT_EQ(array.score, reference.score);
    EXPECT_EQ(array.start, reference.start);
    EXPECT_EQ(array.end, reference.end);
    EXPECT_EQ(array.indels, expected.indels);
    EXPECT_EQ(array.unit.size(), static_cast<std::size_t>(expected.period));
    // The consensus is the made unit in some phase.
    const std::string doubled = expected.unit + expected.unit;
    EXPECT_NE(doubled.find(array.unit), std::string::npos) << array.unit;
    EXPECT_EQ(array.copies(), static_cast<double>(array.end - array.start) / array.period);
  }
}

INSTANTIATE_TEST_SUITE_P(MadeArrays, TandemRepeatsTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           std::replace_if(name.begin(), name.end(), [](char x) { return !std::isalnum(static_cast<unsigned char>(x)); }, '_');
                           return name;
                         });

// Records are searched each on its own, places counted from each record's
// start; lower-case letters (soft-masked, kept as they are without
// --ignore-case) meet no letter, so an array of them is no array.
TEST(TandemRepeatsRecords, EachRecordItsOwnPlacesAndLowerCaseIsNoArray) {
  const std::string flank = random_letters(80, 3);
  std::string masked = repeated("GATA", 10);
  std::transform(masked.begin(), masked.end(), masked.begin(), [](char x) { return static_cast<char>(x + 32); });
  const std::string first = flank + repeated("GATA", 10) + flank, second = flank + masked + flank;
  const auto found = find_tandem_repeats({first, second, ""}, {}, 1);
  ASSERT_EQ(found.size(), 3u);
  ASSERT_EQ(found[0].size(), 1u);
  EXPECT_EQ(found[0][0].period, 4);
  EXPECT_GE(found[0][0].start, 75);
  EXPECT_LE(found[0][0].end, 125);
  EXPECT_TRUE(found[1].empty());
  EXPECT_TRUE(found[2].empty());
}

// A record is scanned in parts of a million letters: an array across the
// edge of two parts is found once and whole, whatever the workers.
TEST(TandemRepeatsRecords, AnArrayAcrossTwoPartsIsFoundOnceAndWhole) {
  constexpr std::size_t kPart = std::size_t{1} << 20;
  const std::string made = repeated("ACGTTGCA", 30);
  std::string letters = random_letters(kPart + 2000, 6);
  const std::size_t start = kPart - made.size() / 2;
  letters.replace(start, made.size(), made);
  const auto one = find_tandem_repeats({letters}, {}, 1), four = find_tandem_repeats({letters}, {}, 4);
  ASSERT_EQ(one.size(), 1u);
  const auto across = std::count_if(one[0].begin(), one[0].end(), [&](const TandemRepeat& array) {
    return array.start <= static_cast<std::int64_t>(kPart) && array.end >= static_cast<std::int64_t>(kPart);
  });
  EXPECT_EQ(across, 1) << described(one[0]);
  const Reference reference = best_alignment(std::string_view(letters).substr(start - 100, made.size() + 200), "ACGTTGCA", {});
  for (const TandemRepeat& array : one[0]) {
    if (array.start > static_cast<std::int64_t>(kPart) || array.end < static_cast<std::int64_t>(kPart)) continue;
    EXPECT_EQ(array.start, static_cast<std::int64_t>(start) - 100 + reference.start);
    EXPECT_EQ(array.end, static_cast<std::int64_t>(start) - 100 + reference.end);
    EXPECT_EQ(array.score, reference.score);
  }
  ASSERT_EQ(four.size(), 1u);
  ASSERT_EQ(four[0].size(), one[0].size());
  for (std::size_t k = 0; k < one[0].size(); ++k) {
    EXPECT_EQ(four[0][k].start, one[0][k].start);
    EXPECT_EQ(four[0][k].end, one[0][k].end);
    EXPECT_EQ(four[0][k].unit, one[0][k].unit);
  }
}

// The settings decide what is an array: the floor of copies and of the
// score, the periods.
TEST(TandemRepeatsSettings, FloorsAndPeriodsLeaveArraysOut) {
  const std::string letters = random_letters(100, 4) + repeated("ACCTG", 6) + random_letters(100, 5);
  const auto count = [&letters](TandemRepeatSettings settings) {
    return find_tandem_repeats({letters}, settings, 1).front().size();
  };
  const auto with = [](auto change) {
    TandemRepeatSettings settings;
    change(settings);
    return settings;
  };
  EXPECT_EQ(count({}), 1u);  // 30 letters: score 60, 6 copies
  EXPECT_EQ(count(with([](TandemRepeatSettings& s) { s.min_score = 61; })), 0u);
  EXPECT_EQ(count(with([](TandemRepeatSettings& s) { s.min_copies = 6.5; })), 0u);
  EXPECT_EQ(count(with([](TandemRepeatSettings& s) { s.min_period = 6; })), 0u);
  EXPECT_EQ(count(with([](TandemRepeatSettings& s) { s.max_period = 4; })), 0u);
  EXPECT_FALSE(with([](TandemRepeatSettings& s) { s.min_period = 0; }).check().ok());
  EXPECT_FALSE(with([](TandemRepeatSettings& s) { s.min_period = 10, s.max_period = 9; }).check().ok());
  EXPECT_FALSE(with([](TandemRepeatSettings& s) { s.min_copies = 0.5; }).check().ok());
  EXPECT_TRUE(TandemRepeatSettings{}.check().ok());
}

}  // namespace
}  // namespace rovalta
