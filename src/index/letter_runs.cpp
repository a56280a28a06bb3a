// Long runs of one letter (the N of an assembly gap, a poly-A), whose
// suffixes the doubling rounds would tie round after round, a round per
// doubling of the run's length: their groups are ranked at once instead.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "index/suffix_sort_internal.h"
#include "store/in_parallel.h"
#include "store/lazy_array.h"

namespace rovalta::suffix_sort {

namespace {

// A run [begin, end) of one letter.
struct Run {
  std::int32_t begin, end;
  std::int64_t tail;  // the rank at end; -1 for the text's end
};

struct RunsFound {
  LazyArray<Run> runs;
  std::int64_t count;
  std::int64_t members;  // suffixes that begin with h copies of the letter
};

// Every run of c at least h long, found in parts side by side (a run
// belongs to the part where it begins): counted, then written into pages
// of their own, which go back once the runs are ranked.
RunsFound find_runs(const std::uint8_t* text, std::int32_t n, std::uint8_t c, std::int64_t h,
                    const std::int32_t* rank, int workers) {
  const auto each_run = [&](std::int64_t k, const auto& take) {
    std::int64_t i = std::int64_t{n} * k / workers;
    const std::int64_t part_end = std::int64_t{n} * (k + 1) / workers;
    while (i > 0 && i < part_end && text[i - 1] == c) ++i;  // the run began in the part before
    while (i < part_end) {
      if (text[i] != c) {
        ++i;
        continue;
      }
      std::int64_t e = i;
      while (e < n && text[e] == c) ++e;
      if (e - i >= h) take(static_cast<std::int32_t>(i), static_cast<std::int32_t>(e));
      i = e;
    }
  };
  std::vector<std::int64_t> runs_before(static_cast<std::size_t>(workers) + 1);
  in_parallel(workers, workers, [&](std::int64_t from, std::int64_t to) {
    for (auto k = from; k < to; ++k) {
      std::int64_t count = 0;
      each_run(k, [&](std::int32_t, std::int32_t) { ++count; });
      runs_before[static_cast<std::size_t>(k) + 1] = count;
    }
  });
  for (std::size_t k = 1; k < runs_before.size(); ++k) runs_before[k] += runs_before[k - 1];
  LazyArray<Run> runs(static_cast<std::size_t>(std::max<std::int64_t>(runs_before.back(), 1)));
  std::atomic<std::int64_t> members{0};
  in_parallel(workers, workers, [&](std::int64_t from, std::int64_t to) {
    for (auto k = from; k < to; ++k) {
      Run* out = runs.data() + runs_before[static_cast<std::size_t>(k)];
      std::int64_t mine = 0;
      each_run(k, [&](std::int32_t begin, std::int32_t end) {
        *out++ = {begin, end, end < n ? std::int64_t{rank[end]} : -1};
        mine += end - begin - h + 1;
      });
      members.fetch_add(mine, std::memory_order_relaxed);
    }
  });
  return {std::move(runs), runs_before.back(), members.load()};
}

}  // namespace

// A suffix p in the run [r, e) of the group's letter c reads m = e - p
// copies of c, then the tail at e. A tail below c (or the text's end) puts
// fewer copies first, a tail above c more; equal copies go by the tails'
// ranks, and those whose tails still tie stay tied.
bool rank_run_group(const std::uint8_t* text, std::int32_t n, const Group& group, std::int64_t h, std::int32_t* sa,
                    std::int32_t* rank, std::vector<Group>& tied, int workers) {
  const std::int32_t first = sa[group.begin];
  const std::uint8_t c = text[first];
  // A zero byte reads like the text's end; those runs take the rounds.
  if (c == 0 || first + h > n || std::any_of(text + first, text + first + h, [c](std::uint8_t x) { return x != c; }))
    return false;
  RunsFound found = find_runs(text, n, c, h, rank, workers);
  if (found.members != group.end - group.begin) return false;  // a part of such a group only
  Run* const first_run = found.runs.data();
  Run* const last_run = first_run + found.count;
  Run* const more_begin = std::partition(first_run, last_run, [&](const Run& run) { return run.end == n || text[run.end] < c; });
  std::sort(first_run, more_begin, [](const Run& a, const Run& b) { return a.tail < b.tail; });
  std::sort(more_begin, last_run, [](const Run& a, const Run& b) { return a.tail > b.tail; });

  // For each number of copies m from h up, the runs at least m long in
  // tail order: with fewer copies first they fill the group from its
  // start; with more first, taken by descending tail, from its end back.
  const auto place = [&](Run* begin, Run* end, std::int32_t at, bool forwards) {
    for (std::int64_t m = h; begin != end; ++m) {
      for (Run* j = begin; j != end;) {
        Run* last = j;
        while (last + 1 != end && last[1].tail == j->tail && j->tail >= 0) ++last;
        const auto count = static_cast<std::int32_t>(last - j + 1);
        const std::int32_t from = forwards ? at : at - count;
        for (Run* k = j; k <= last; ++k) {
          const auto p = static_cast<std::int32_t>(k->end - m);
          sa[group.begin + from + static_cast<std::int32_t>(k - j)] = p;
          rank[p] = group.begin + from + count - 1;
        }
        if (count > 1) tied.push_back({group.begin + from, group.begin + from + count});
        at = forwards ? at + count : at - count;
        j = last + 1;
      }
      end = std::remove_if(begin, end, [m](const Run& run) { return run.end - run.begin == m; });
    }
  };
  place(first_run, more_begin, 0, true);
  place(more_begin, last_run, group.end - group.begin, false);
  return true;
}

}  // namespace rovalta::suffix_sort
