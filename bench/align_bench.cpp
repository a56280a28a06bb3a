// The tandem repeat finder's alignment, a stretch of letters with its unit
// repeated, by the two libraries that could do it: parasail's striped
// Smith-Waterman with its trace (what UnitAligner runs) and WFA2's
// wavefronts, ends free on both sides, with the same weights (match +2,
// mismatch and indel -7). The stretches are made arrays of several periods
// and identities between random flanks, as the finder's windows hold them.
// The score counter is each library's own: parasail's the local alignment's
// (TRF's score), WFA2's that of its ends-free alignment, which cannot leave
// out a low-scoring stretch inside and so is no local alignment.
#include <benchmark/benchmark.h>

#include <bindings/cpp/WFAligner.hpp>
#include <random>
#include <string>
#include <vector>

#include "align/unit_alignment.h"

namespace {

struct Stretch {
  std::string letters, unit;
};

// A window of `length` letters: an array of `period` whose copies are
// `identity` per cent alike (substitutions and indels, one in ten an indel),
// with 50 random letters on each side.
Stretch made_stretch(int period, int identity, int length, unsigned seed) {
  std::mt19937 random(seed);
  const auto letter = [&random] { return "ACGT"[random() % 4]; };
  Stretch s;
  for (int k = 0; k < period; ++k) s.unit += letter();
  for (int k = 0; k < 50; ++k) s.letters += letter();
  for (int k = 0; static_cast<int>(s.letters.size()) < length - 50; ++k) {
    const char copied = s.unit[static_cast<std::size_t>(k % period)];
    if (static_cast<int>(random() % 100) < identity) {
      s.letters += copied;
    } else if (random() % 10 == 0) {
      if (random() % 2) s.letters += letter();  // an insertion; else the letter is left out
    } else {
      s.letters += copied == 'A' ? 'C' : 'A';
    }
  }
  for (int k = 0; k < 50; ++k) s.letters += letter();
  return s;
}

std::vector<Stretch> stretches(int period, int identity, int length) {
  std::vector<Stretch> all;
  for (unsigned seed = 1; seed <= 16; ++seed) all.push_back(made_stretch(period, identity, length, seed));
  return all;
}

void Parasail(benchmark::State& state) {
  const auto all = stretches(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                             static_cast<int>(state.range(2)));
  rovalta::UnitAligner aligner(rovalta::TandemScoring{});
  std::int64_t score = 0;
  for (auto _ : state) {
    for (const Stretch& s : all) score += aligner.align(s.letters, s.unit).score;
  }
  state.counters["score"] = static_cast<double>(score) / static_cast<double>(state.iterations() * all.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}

void Wfa2(benchmark::State& state) {
  const auto all = stretches(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                             static_cast<int>(state.range(2)));
  wfa::WFAlignerGapLinear aligner(-2, 7, 7, wfa::WFAligner::Alignment, wfa::WFAligner::MemoryHigh);
  std::vector<std::string> repeats;
  for (const Stretch& s : all) {
    std::string repeat;
    while (repeat.size() < s.letters.size() + s.unit.size()) repeat += s.unit;
    repeats.push_back(repeat);
  }
  std::int64_t score = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < all.size(); ++k) {
      std::string letters = all[k].letters;
      const int free_letters = static_cast<int>(letters.size()), free_repeat = static_cast<int>(repeats[k].size());
      aligner.alignEndsFree(letters, free_letters, free_letters, repeats[k], free_repeat, free_repeat);
      score += aligner.getAlignmentScore();
    }
  }
  state.counters["score"] = static_cast<double>(score) / static_cast<double>(state.iterations() * all.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}

// period, identity (%), letters of the window
void Windows(benchmark::internal::Benchmark* b) {
  for (const int period : {2, 20, 300})
    for (const int identity : {95, 80}) b->Args({period, identity, period == 300 ? 1000 : 300});
}

BENCHMARK(Parasail)->Apply(Windows)->Unit(benchmark::kMicrosecond);
BENCHMARK(Wfa2)->Apply(Windows)->Unit(benchmark::kMicrosecond);

}  // namespace
