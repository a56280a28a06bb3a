// The first step of the suffix sort: every suffix dropped into the bucket
// of its first 16 bits, in text order, by the workers side by side.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "index/suffix_sort_internal.h"
#include "store/in_parallel.h"

namespace rovalta::suffix_sort {

namespace {

// Where each part's suffixes of each bucket go, from each part's counts by
// bucket, which become the places: the buckets' sizes summed over a range
// of buckets per worker, the ranges' sums in turn, then each range's
// places. Returns where each bucket begins, and the end.
std::vector<std::int64_t> bucket_places(std::vector<std::vector<std::int32_t>>& place) {
  const auto parts = static_cast<int>(place.size());
  std::vector<std::int64_t> bucket_begin(kBuckets + 1);
  const auto range_begin = [&](std::int64_t r) { return static_cast<std::size_t>(kBuckets * r / parts); };
  in_parallel(parts, parts, [&](std::int64_t first, std::int64_t last) {
    for (auto r = first; r < last; ++r) {
      std::int64_t sum = 0;
      for (std::size_t b = range_begin(r); b < range_begin(r + 1); ++b)
        for (const auto& count : place) sum += count[b];
      bucket_begin[range_begin(r + 1)] = sum;
    }
  });
  for (std::int64_t r = 1; r <= parts; ++r) bucket_begin[range_begin(r)] += bucket_begin[range_begin(r - 1)];
  in_parallel(parts, parts, [&](std::int64_t first, std::int64_t last) {
    for (auto r = first; r < last; ++r) {
      std::int64_t at = bucket_begin[range_begin(r)];
      for (std::size_t b = range_begin(r); b < range_begin(r + 1); ++b) {
        bucket_begin[b] = at;
        for (auto& count : place) at += std::exchange(count[b], static_cast<std::int32_t>(at));
      }
    }
  });
  return bucket_begin;
}

}  // namespace

Buckets fill_buckets(const PrefixKeys& keys, const RunLetters& run_letters, std::int32_t n, std::int32_t* sa,
                     int workers) {
  const auto bucket_of = [&](std::int64_t p) { return static_cast<std::size_t>(keys(p) >> 48); };
  const int parts = std::clamp<int>(workers, 1, std::max<std::int32_t>(n / 65536, 1));
  const auto part_begin = [&](std::int64_t k) { return static_cast<std::int64_t>(n) * k / parts; };
  // Each part's counts, zeroed by its own worker: suffixes by bucket, and
  // suffixes in a run by letter. 32 bits hold any place in the array, at
  // half the pages that every part's counts take.
  std::vector<std::vector<std::int32_t>> place(static_cast<std::size_t>(parts));
  std::vector<std::vector<std::int64_t>> in_runs(static_cast<std::size_t>(parts));
  in_parallel(parts, parts, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k) {
      auto& count = place[static_cast<std::size_t>(k)];
      auto& runs = in_runs[static_cast<std::size_t>(k)];
      count.assign(kBuckets, 0);
      runs.assign(std::size_t{1} << run_letters.letter_bits, 0);
      for (std::int64_t p = part_begin(k); p < part_begin(k + 1); ++p) {
        const std::uint64_t key = keys(p);
        ++count[key >> 48];
        if (key == run_letters.letter_of(key) * run_letters.each_letter) ++runs[run_letters.letter_of(key)];
      }
    }
  });
  std::vector<std::int64_t> run_suffixes(std::size_t{1} << run_letters.letter_bits);
  for (const auto& runs : in_runs)
    for (std::size_t c = 0; c < runs.size(); ++c) run_suffixes[c] += runs[c];
  std::vector<std::int64_t> bucket_begin = bucket_places(place);
  in_parallel(parts, parts, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k) {
      auto& at = place[static_cast<std::size_t>(k)];
      for (std::int64_t p = part_begin(k); p < part_begin(k + 1); ++p) sa[at[bucket_of(p)]++] = static_cast<std::int32_t>(p);
    }
  });
  return {std::move(bucket_begin), std::move(run_suffixes)};
}

}  // namespace rovalta::suffix_sort
