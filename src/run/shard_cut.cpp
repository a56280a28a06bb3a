#include "run/shard_cut.h"

#include <algorithm>
#include <vector>

namespace rovalta {

namespace {

// Positions are counted in about this many stretches of the data: finer
// than any part, coarse enough for the estimate to cost little.
constexpr std::int64_t kStretches = 1024;
constexpr std::int64_t kMostStretchLetters = 65'536;

using Work = unsigned __int128;  // exact: every process sums the same

}  // namespace

std::pair<std::int64_t, std::int64_t> balanced_part(const SuffixIndex& suffixes, const SeededLoop& loop, int part,
                                                    int count, int workers) {
  const std::int64_t letters = suffixes.size();
  if (loop.high < loop.low || count <= 1 || letters == 0) return {loop.low, loop.high};
  part = std::clamp(part, 0, count - 1);
  const std::int64_t stretch = std::clamp<std::int64_t>(letters / kStretches, 64, kMostStretchLetters);
  const std::vector<SuffixIndex::Partners> partners =
      suffixes.partners_by_block(loop.seed, static_cast<std::int32_t>(stretch), workers);
  // Iterations that fall in one stretch each cost the same, in 1 / stretch
  // of the costs: the fixed cost plus that of the stretch's mean partners.
  const auto for_each_run = [&](auto&& run) {
    for (std::int64_t i = loop.low; i <= loop.high;) {
      const std::int64_t place = std::clamp<std::int64_t>(i * loop.step + loop.offset, 0, letters - 1);
      const std::int64_t block = place / stretch;
      std::int64_t last = loop.high;
      if (loop.step > 0) last = std::min(last, i + (std::min((block + 1) * stretch, letters) - 1 - place) / loop.step);
      if (loop.step < 0) last = std::min(last, i + (place - block * stretch) / -loop.step);
      const SuffixIndex::Partners& seeds = partners[static_cast<std::size_t>(block)];
      run(i, last,
          Work(kIterationCost * stretch + kLaterPartnerCost * seeds.later + kEarlierPartnerCost * seeds.earlier));
      i = last + 1;
    }
  };
  Work total = 0;
  for_each_run([&](std::int64_t first, std::int64_t last, Work each) { total += each * Work(last - first + 1); });
  // The part's bounds: the first iterations at which the work done so far
  // reaches part / count and (part + 1) / count of the total.
  const auto cut_at = [&](int share) {
    if (share == 0) return loop.low;
    if (share == count) return loop.high + 1;
    const Work target = total * Work(share) / Work(count);
    Work done = 0;
    std::int64_t cut = loop.high + 1;
    for_each_run([&](std::int64_t first, std::int64_t last, Work each) {
      if (cut <= loop.high) return;  // found in an earlier run
      const Work run_work = each * Work(last - first + 1);
      if (done + run_work >= target) {
        cut = first + static_cast<std::int64_t>((target - done + each - 1) / each);
      } else {
        done += run_work;
      }
    });
    return cut;
  };
  return {cut_at(part), cut_at(part + 1) - 1};
}

}  // namespace rovalta
