// A round of prefix doubling: the groups of suffixes that tie by their
// first h letters, sorted by the rank of the suffix h letters on, so that
// those that still tie share 2h letters. Small groups by one worker each,
// large ones (a long run of one letter, a satellite) by all together.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "index/suffix_sort_internal.h"
#include "store/in_parallel.h"

namespace rovalta::suffix_sort {

namespace {

// Reads of ranks all over the array are asked for this many entries ahead,
// so that they are in flight together.
constexpr std::int32_t kAhead = 16;

// A round takes a worker for each this many tied suffixes: the late rounds,
// with few left, would spend more on handing out their parts than on sorting.
constexpr std::int64_t kTiedPerWorker = 1 << 11;

// Ranks are the last entry of a suffix's group, so that they order the
// groups; a position past the end ranks below every suffix, the shorter
// the lower, as a suffix that ends sorts before any it is a prefix of.
std::int64_t rank_at(const std::int32_t* rank, std::int32_t n, std::int64_t p) {
  return p < n ? rank[p] : n - p - 1;
}

// Sorts keys[0 .. size) on `workers` threads: parts sorted side by side,
// then merged pairwise.
void sort_together(std::uint64_t* keys, std::int64_t size, int workers) {
  const std::int64_t part = (size + workers - 1) / workers;
  in_parallel(workers, workers, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k)
      std::sort(keys + std::min(size, k * part), keys + std::min(size, (k + 1) * part));
  });
  for (std::int64_t width = part; width < size; width *= 2) {
    const std::int64_t pairs = (size + 2 * width - 1) / (2 * width);
    in_parallel(pairs, workers, [&](std::int64_t first, std::int64_t last) {
      for (auto k = first; k < last; ++k) {
        const std::int64_t from = 2 * width * k;
        std::inplace_merge(keys + from, keys + std::min(size, from + width), keys + std::min(size, from + 2 * width));
      }
    });
  }
}

// The key that a suffix gets from the group it is in: its suffix h letters
// on is in the group too, as in a run of one letter (a gap of N, a poly-A),
// where nearly every suffix ties with the one h letters on.
std::uint64_t own_key(const Group& group) {
  return std::uint64_t{static_cast<std::uint32_t>(group.end - 1)} + (std::uint64_t{1} << 31);
}

// Sorts the keys of one small tied group (rank h letters on, then
// position); the keys that carry the group's own rank are set apart
// instead of sorted.
void sort_group_keys(const Group& group, std::uint64_t* keys, std::int64_t size) {
  const std::uint64_t own = own_key(group);
  std::uint64_t* const own_begin = std::partition(keys, keys + size, [&](std::uint64_t key) { return key >> 32 < own; });
  std::uint64_t* const own_end =
      std::partition(own_begin, keys + size, [&](std::uint64_t key) { return key >> 32 == own; });
  std::sort(keys, own_begin);
  std::sort(own_end, keys + size);
}

// Ranks the new groups among keys [from, to) of one tied group whose keys
// (the ranks h letters on, read before any group of the round writes a
// rank) are sorted, and keeps those that still tie. The range starts and
// ends where the key changes.
void split_range(const Group& group, const std::uint64_t* keys, std::int64_t from, std::int64_t to, std::int32_t* sa,
                 std::int32_t* rank, std::vector<Group>& tied) {
  for (auto j = static_cast<std::int32_t>(from); j < to;) {
    std::int32_t last = j;
    while (last + 1 < to && keys[last + 1] >> 32 == keys[j] >> 32) ++last;
    for (std::int32_t k = j; k <= last; ++k) {
      const auto p = static_cast<std::int32_t>(keys[k] & 0xffffffffu);
      sa[group.begin + k] = p;
      rank[p] = group.begin + last;
    }
    if (last > j) tied.push_back({group.begin + j, group.begin + last + 1});
    j = last + 1;
  }
}

// Sorts and ranks one large tied group (a long run of one letter, a
// satellite) with every worker: the keys are cut, side by side, into those
// below the group's own rank, those at it and those above; the outer two
// are sorted together; then the workers rank a part each, a run of equal
// keys in the part where it starts.
void sort_shared_group(const Group& group, std::uint64_t* keys, std::int64_t size, std::uint64_t* scratch,
                       std::int32_t* sa, std::int32_t* rank, std::vector<std::vector<Group>>& tied, int workers) {
  const std::uint64_t own = own_key(group);
  const int parts = static_cast<int>(tied.size());
  const auto part_begin = [&](std::int64_t k) { return size * k / parts; };
  const auto side = [&](std::uint64_t key) { return key >> 32 < own ? 0 : key >> 32 == own ? 1 : 2; };
  std::vector<std::array<std::int64_t, 3>> place(static_cast<std::size_t>(parts));
  in_parallel(parts, parts, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k) {
      // Counted here, not in `place`, which the other workers' counts share cache lines with.
      std::array<std::int64_t, 3> count{};
      for (std::int64_t e = part_begin(k); e < part_begin(k + 1); ++e) ++count[static_cast<std::size_t>(side(keys[e]))];
      place[static_cast<std::size_t>(k)] = count;
    }
  });
  std::array<std::int64_t, 4> bounds{};  // where the three sides begin, and the end
  for (std::size_t sd = 0; sd < 3; ++sd) {
    bounds[sd + 1] = bounds[sd];
    for (auto& count : place) bounds[sd + 1] += std::exchange(count[sd], bounds[sd + 1]);
  }
  in_parallel(parts, parts, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k) {
      std::array<std::int64_t, 3> at = place[static_cast<std::size_t>(k)];
      for (std::int64_t e = part_begin(k); e < part_begin(k + 1); ++e) scratch[at[static_cast<std::size_t>(side(keys[e]))]++] = keys[e];
    }
  });
  in_parallel(size, workers, [&](std::int64_t first, std::int64_t last) {
    std::copy(scratch + first, scratch + last, keys + first);
  });
  for (const std::size_t sd : {0, 2}) {
    const std::int64_t count = bounds[sd + 1] - bounds[sd];
    if (count >= kSharedGroup) {
      sort_together(keys + bounds[sd], count, workers);
    } else {
      std::sort(keys + bounds[sd], keys + bounds[sd + 1]);
    }
  }

  // The keys at the group's own rank tie with each other still.
  const std::int64_t own_begin = bounds[1], own_end = bounds[2];
  in_parallel(own_end - own_begin, workers, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t e = own_begin + first; e < own_begin + last; ++e) {
      const auto p = static_cast<std::int32_t>(keys[e] & 0xffffffffu);
      sa[group.begin + e] = p;
      rank[p] = static_cast<std::int32_t>(group.begin + own_end - 1);
    }
  });
  if (own_end - own_begin > 1)
    tied[0].push_back({static_cast<std::int32_t>(group.begin + own_begin), static_cast<std::int32_t>(group.begin + own_end)});
  for (const std::size_t sd : {0, 2}) {
    const std::int64_t from = bounds[sd], to = bounds[sd + 1];
    const auto aligned = [&](std::int64_t e) {
      while (e > from && e < to && keys[e] >> 32 == keys[e - 1] >> 32) ++e;
      return e;
    };
    in_parallel(parts, parts, [&](std::int64_t first, std::int64_t last) {
      for (auto k = first; k < last; ++k)
        split_range(group, keys, aligned(from + (to - from) * k / parts), aligned(from + (to - from) * (k + 1) / parts),
                    sa, rank, tied[static_cast<std::size_t>(k)]);
    });
  }
}

// One round's keys of a batch of the groups that still tie, and what
// sorting them works with; fixed for the batch.
struct Round {
  std::span<const Group> tied;
  const std::vector<std::int64_t>& at;  // where each group's keys begin
  std::uint64_t* keys;
  std::int32_t n;
  std::int64_t h;
  std::int32_t* sa;
  std::int32_t* rank;
  int round_workers;

  std::uint64_t* keys_of(std::int64_t g) const { return keys + at[static_cast<std::size_t>(g)]; }
  std::int64_t size_of(std::int64_t g) const {
    return at[static_cast<std::size_t>(g) + 1] - at[static_cast<std::size_t>(g)];
  }
  void read_keys() const;
  void sort_shared_groups(std::uint64_t* scratch, std::vector<std::vector<Group>>& still, int workers) const;
  void sort_small_groups(std::vector<std::vector<Group>>& still) const;
};

// Every key of the batch is read before any of its ranks change: a key may
// be the rank of a suffix in its own group. The keys are shared out evenly,
// so that a large group is not one worker's alone.
void Round::read_keys() const {
  in_parallel(at.back(), round_workers, [&](std::int64_t first, std::int64_t last) {
    auto g = static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), first) - at.begin()) - 1;
    for (std::int64_t k = first; k < last; ++k) {
      while (at[g + 1] <= k) ++g;
      const std::int32_t e = tied[g].begin + static_cast<std::int32_t>(k - at[g]);
      if (e + kAhead < n && std::int64_t{sa[e + kAhead]} + h < n) __builtin_prefetch(rank + sa[e + kAhead] + h);
      const std::int64_t order = rank_at(rank, n, std::int64_t{sa[e]} + h) + (std::int64_t{1} << 31);
      keys[static_cast<std::size_t>(k)] = static_cast<std::uint64_t>(order) << 32 | static_cast<std::uint32_t>(sa[e]);
    }
  });
}

// Large groups (a long run of one letter, a satellite) with every worker,
// one after another.
void Round::sort_shared_groups(std::uint64_t* scratch, std::vector<std::vector<Group>>& still, int workers) const {
  const auto groups = static_cast<std::int64_t>(tied.size());
  for (std::int64_t g = 0; g < groups; ++g) {
    if (size_of(g) < kSharedGroup) continue;
    sort_shared_group(tied[static_cast<std::size_t>(g)], keys_of(g), size_of(g), scratch, sa, rank, still, workers);
  }
}

// The other groups, each by one worker, in turn.
void Round::sort_small_groups(std::vector<std::vector<Group>>& still) const {
  const auto groups = static_cast<std::int64_t>(tied.size());
  // Taken a batch at a time: most groups are a few suffixes, and workers
  // that took them one by one would queue on the counter.
  constexpr std::int64_t kBatch = 64;
  std::atomic<std::int64_t> next{0};
  in_parallel(round_workers, round_workers, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k) {
      for (std::int64_t batch; (batch = next.fetch_add(kBatch, std::memory_order_relaxed)) < groups;) {
        for (std::int64_t g = batch; g < std::min(batch + kBatch, groups); ++g) {
          if (size_of(g) >= kSharedGroup) continue;
          sort_group_keys(tied[static_cast<std::size_t>(g)], keys_of(g), size_of(g));
          split_range(tied[static_cast<std::size_t>(g)], keys_of(g), 0, size_of(g), sa, rank,
                      still[static_cast<std::size_t>(k)]);
        }
      }
    }
  });
}

}  // namespace

void sort_batch(std::span<const Group> batch, const std::vector<std::int64_t>& at, std::uint64_t* keys,
                std::uint64_t* scratch, std::int32_t n, std::int64_t h, std::int32_t* sa, std::int32_t* rank,
                std::vector<std::vector<Group>>& still, int workers) {
  const int round_workers = static_cast<int>(std::clamp<std::int64_t>(at.back() / kTiedPerWorker, 1, workers));
  const Round round{batch, at, keys, n, h, sa, rank, round_workers};
  round.read_keys();
  round.sort_shared_groups(scratch, still, workers);
  round.sort_small_groups(still);
}

}  // namespace rovalta::suffix_sort
