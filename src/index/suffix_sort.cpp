#include "index/suffix_sort.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "store/in_parallel.h"

namespace rovalta {

namespace {

// The first 8 letters at p as one number that orders as the letters do.
std::uint64_t prefix_key(const std::uint8_t* text, std::int64_t p) {
  std::uint64_t key;
  std::memcpy(&key, text + p, sizeof key);
  return __builtin_bswap64(key);
}

// One stable pass of the radix sort: `from` into `to` by the two letters at
// offset `digit` (the text has zeros past its end).
void radix_pass(const std::uint8_t* text, std::int32_t n, int digit, const std::int32_t* from, std::int32_t* to,
                int workers) {
  constexpr std::size_t kValues = 1 << 16;
  const int parts = std::clamp<int>(workers, 1, std::max<std::int32_t>(n / 65536, 1));
  std::vector<std::vector<std::int64_t>> counts(static_cast<std::size_t>(parts), std::vector<std::int64_t>(kValues));
  const auto letters = [&](std::int32_t p) -> std::size_t { return std::size_t{text[p + digit]} << 8 | text[p + digit + 1]; };
  const auto part_begin = [&](std::int64_t k) { return static_cast<std::int64_t>(n) * k / parts; };
  in_parallel(parts, parts, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k) {
      auto& count = counts[static_cast<std::size_t>(k)];
      for (std::int64_t i = part_begin(k); i < part_begin(k + 1); ++i) ++count[letters(from[i])];
    }
  });
  // Each part writes its letters after those of every smaller value and of
  // the earlier parts: the pass stays stable.
  std::int64_t offset = 0;
  for (std::size_t v = 0; v < kValues; ++v) {
    for (auto& count : counts) {
      const std::int64_t here = count[v];
      count[v] = offset;
      offset += here;
    }
  }
  in_parallel(parts, parts, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k) {
      auto& place = counts[static_cast<std::size_t>(k)];
      for (std::int64_t i = part_begin(k); i < part_begin(k + 1); ++i) to[place[letters(from[i])]++] = from[i];
    }
  });
}

struct Group {
  std::int32_t begin, end;  // suffix array entries [begin, end), tied so far
};

// Ranks are the last entry of a suffix's group, so that they order the
// groups; a position past the end ranks below every suffix, the shorter
// the lower, as a suffix that ends sorts before any it is a prefix of.
std::int64_t rank_at(const std::int32_t* rank, std::int32_t n, std::int64_t p) {
  return p < n ? rank[p] : n - p - 1;
}

// Sorts one tied group by the ranks h letters on (read into `keys` before
// any group of the round writes a rank), ranks its new groups and keeps
// those that still tie.
void split_group(const Group& group, std::uint64_t* keys, std::int32_t* sa, std::int32_t* rank,
                 std::vector<Group>& tied) {
  const std::int32_t size = group.end - group.begin;
  std::sort(keys, keys + size);
  for (std::int32_t j = 0; j < size;) {
    std::int32_t last = j;
    while (last + 1 < size && keys[last + 1] >> 32 == keys[j] >> 32) ++last;
    for (std::int32_t k = j; k <= last; ++k) {
      const auto p = static_cast<std::int32_t>(keys[k] & 0xffffffffu);
      sa[group.begin + k] = p;
      rank[p] = group.begin + last;
    }
    if (last > j) tied.push_back({group.begin + j, group.begin + last + 1});
    j = last + 1;
  }
}

// The groups of the first 8 letters: ranks for all, and the tied ones.
std::vector<Group> first_groups(const std::uint8_t* text, std::int32_t n, const std::int32_t* sa, std::int32_t* rank,
                                int workers) {
  std::vector<std::vector<Group>> found(static_cast<std::size_t>(std::max(workers, 1)));
  const auto starts_group = [&](std::int64_t i) {
    return i == 0 || prefix_key(text, sa[i]) != prefix_key(text, sa[i - 1]);
  };
  // Each worker takes the groups that begin in its share, to their ends.
  in_parallel(workers, workers, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k) {
      std::int64_t i = std::int64_t{n} * k / workers;
      const std::int64_t share_end = std::int64_t{n} * (k + 1) / workers;
      while (i < share_end && !starts_group(i)) ++i;
      while (i < share_end) {
        std::int64_t end = i + 1;
        while (end < n && !starts_group(end)) ++end;
        for (std::int64_t e = i; e < end; ++e) rank[sa[e]] = static_cast<std::int32_t>(end - 1);
        if (end - i > 1) found[static_cast<std::size_t>(k)].push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(end)});
        i = end;
      }
    }
  });
  std::vector<Group> tied;
  for (const auto& list : found) tied.insert(tied.end(), list.begin(), list.end());
  return tied;
}

}  // namespace

DoublingOutcome sort_by_doubling(const std::uint8_t* text, std::int32_t n, std::int32_t* sa, std::int32_t* rank,
                                 int workers, const std::atomic<bool>& stop) {
  workers = std::max(workers, 1);
  for (std::int32_t i = 0; i < n; ++i) sa[i] = i;
  // Four passes of two letters, from the last of the 8 letters to the
  // first; rank serves as the other buffer, and the even count leaves the
  // result in sa.
  radix_pass(text, n, 6, sa, rank, workers);
  radix_pass(text, n, 4, rank, sa, workers);
  radix_pass(text, n, 2, sa, rank, workers);
  radix_pass(text, n, 0, rank, sa, workers);
  std::vector<Group> tied = first_groups(text, n, sa, rank, workers);

  std::vector<std::uint64_t> keys;
  std::vector<std::int64_t> at;  // where each group's keys begin
  for (std::int64_t h = 8; !tied.empty(); h *= 2) {
    if (stop.load(std::memory_order_relaxed)) return DoublingOutcome::stopped;
    at.resize(tied.size() + 1);
    at[0] = 0;
    std::int32_t largest = 0;
    for (std::size_t g = 0; g < tied.size(); ++g) {
      const std::int32_t size = tied[g].end - tied[g].begin;
      at[g + 1] = at[g] + size;
      largest = std::max(largest, size);
    }
    // A group that one worker sorts alone, round after round, would keep
    // the others waiting.
    if (h > 64 && largest > std::max<std::int32_t>(n / 8, 1 << 20)) return DoublingOutcome::too_repetitive;
    keys.resize(static_cast<std::size_t>(at.back()));
    const auto groups = static_cast<std::int64_t>(tied.size());
    // Every key of the round is read before any rank changes.
    in_parallel(groups, workers, [&](std::int64_t first, std::int64_t last) {
      for (auto g = first; g < last; ++g) {
        const Group& group = tied[static_cast<std::size_t>(g)];
        std::uint64_t* out = keys.data() + at[static_cast<std::size_t>(g)];
        for (std::int32_t e = group.begin; e < group.end; ++e) {
          const std::int64_t order = rank_at(rank, n, std::int64_t{sa[e]} + h) + (std::int64_t{1} << 31);
          *out++ = static_cast<std::uint64_t>(order) << 32 | static_cast<std::uint32_t>(sa[e]);
        }
      }
    });
    std::vector<std::vector<Group>> still(static_cast<std::size_t>(workers));
    std::atomic<std::int64_t> next{0};
    // Groups vary in size by orders of magnitude: workers take them in turn.
    in_parallel(workers, workers, [&](std::int64_t first, std::int64_t last) {
      for (auto k = first; k < last; ++k) {
        for (std::int64_t g; (g = next.fetch_add(1, std::memory_order_relaxed)) < groups;) {
          split_group(tied[static_cast<std::size_t>(g)], keys.data() + at[static_cast<std::size_t>(g)], sa, rank,
                      still[static_cast<std::size_t>(k)]);
        }
      }
    });
    tied.clear();
    for (const auto& list : still) tied.insert(tied.end(), list.begin(), list.end());
  }
  return DoublingOutcome::sorted;
}

}  // namespace rovalta
