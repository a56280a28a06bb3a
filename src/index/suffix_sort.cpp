#include "index/suffix_sort.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "index/prefix_keys.h"
#include "store/in_parallel.h"

namespace rovalta {

namespace {

// A group this large is sorted by all the workers together.
constexpr std::int32_t kSharedGroup = 1 << 16;

// One stable pass of the radix sort: `from` into `to` by bits
// [16 * digit, 16 * digit + 16) of the keys.
void radix_pass(const PrefixKeys& keys, std::int32_t n, int digit, const std::int32_t* from, std::int32_t* to,
                int workers) {
  constexpr std::size_t kValues = 1 << 16;
  const int parts = std::clamp<int>(workers, 1, std::max<std::int32_t>(n / 65536, 1));
  std::vector<std::vector<std::int64_t>> counts(static_cast<std::size_t>(parts), std::vector<std::int64_t>(kValues));
  const auto value = [&](std::int32_t p) { return static_cast<std::size_t>(keys(p) >> (16 * digit) & 0xffff); };
  const auto part_begin = [&](std::int64_t k) { return static_cast<std::int64_t>(n) * k / parts; };
  in_parallel(parts, parts, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k) {
      auto& count = counts[static_cast<std::size_t>(k)];
      for (std::int64_t i = part_begin(k); i < part_begin(k + 1); ++i) ++count[value(from[i])];
    }
  });
  // Each part writes its values after those of every smaller value and of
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
      for (std::int64_t i = part_begin(k); i < part_begin(k + 1); ++i) to[place[value(from[i])]++] = from[i];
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

// Ranks the new groups of one tied group whose keys (the ranks h letters
// on, read before any group of the round writes a rank) are sorted, and
// keeps those that still tie.
void split_group(const Group& group, const std::uint64_t* keys, std::int32_t* sa, std::int32_t* rank,
                 std::vector<Group>& tied) {
  const std::int32_t size = group.end - group.begin;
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

// The groups of the keys' letters: ranks for all, and the tied ones.
std::vector<Group> first_groups(const PrefixKeys& keys, std::int32_t n, const std::int32_t* sa, std::int32_t* rank,
                                int workers) {
  std::vector<std::vector<Group>> found(static_cast<std::size_t>(std::max(workers, 1)));
  const auto starts_group = [&](std::int64_t i) { return i == 0 || keys(sa[i]) != keys(sa[i - 1]); };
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
  in_parallel(n, workers, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t i = first; i < last; ++i) sa[i] = static_cast<std::int32_t>(i);
  });
  // Four passes of 16 bits, the lowest first; rank serves as the other
  // buffer, and the even count of passes leaves the result in sa.
  std::vector<Group> tied;
  std::int64_t sorted_letters;
  {
    // The packed letters go before the rounds take their memory.
    const PrefixKeys keys_of_prefix(text, n, workers);
    radix_pass(keys_of_prefix, n, 0, sa, rank, workers);
    radix_pass(keys_of_prefix, n, 1, rank, sa, workers);
    radix_pass(keys_of_prefix, n, 2, sa, rank, workers);
    radix_pass(keys_of_prefix, n, 3, rank, sa, workers);
    tied = first_groups(keys_of_prefix, n, sa, rank, workers);
    sorted_letters = keys_of_prefix.letters();
  }

  std::vector<std::uint64_t> keys;
  std::vector<std::int64_t> at;  // where each group's keys begin
  for (std::int64_t h = sorted_letters; !tied.empty(); h *= 2) {
    if (stop.load(std::memory_order_relaxed)) return DoublingOutcome::stopped;
    at.resize(tied.size() + 1);
    at[0] = 0;
    for (std::size_t g = 0; g < tied.size(); ++g) at[g + 1] = at[g] + (tied[g].end - tied[g].begin);
    // Keys for more than half the letters would take more memory than the
    // other sorter needs.
    if (at.back() > n / 2 + kSharedGroup) return DoublingOutcome::too_repetitive;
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
    // Large groups (a long run of one letter, a satellite) with every
    // worker, one after another; the others each by one worker, in turn.
    const auto keys_of = [&](std::int64_t g) { return keys.data() + at[static_cast<std::size_t>(g)]; };
    const auto size_of = [&](std::int64_t g) { return at[static_cast<std::size_t>(g) + 1] - at[static_cast<std::size_t>(g)]; };
    for (std::int64_t g = 0; g < groups; ++g) {
      if (size_of(g) < kSharedGroup) continue;
      sort_together(keys_of(g), size_of(g), workers);
      split_group(tied[static_cast<std::size_t>(g)], keys_of(g), sa, rank, still[0]);
    }
    std::atomic<std::int64_t> next{0};
    in_parallel(workers, workers, [&](std::int64_t first, std::int64_t last) {
      for (auto k = first; k < last; ++k) {
        for (std::int64_t g; (g = next.fetch_add(1, std::memory_order_relaxed)) < groups;) {
          if (size_of(g) >= kSharedGroup) continue;
          std::sort(keys_of(g), keys_of(g) + size_of(g));
          split_group(tied[static_cast<std::size_t>(g)], keys_of(g), sa, rank, still[static_cast<std::size_t>(k)]);
        }
      }
    });
    tied.clear();
    for (const auto& list : still) tied.insert(tied.end(), list.begin(), list.end());
  }
  return DoublingOutcome::sorted;
}

}  // namespace rovalta
