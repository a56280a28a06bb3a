// The first sort of the suffixes: the filled buckets sorted by the first
// 16 letters of each suffix (8 bytes in a text of more than 15 distinct
// bytes), a bucket by one worker, by radix passes over a copy of its keys;
// the runs of one letter set apart, the small groups that tie read on by
// their letters, and the prefix table recorded from the sorted keys.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "index/suffix_sort_internal.h"
#include "store/in_parallel.h"
#include "store/lazy_array.h"

namespace rovalta::suffix_sort {

namespace {

struct KeyedSuffix {
  std::uint64_t key;
  std::int32_t position;
};

// Sorts size entries by the low 48 bits of their keys (the high 16 are the
// bucket's): radix passes of a byte, skipping the bytes all keys share.
void radix_sort(KeyedSuffix* entries, KeyedSuffix* scratch, std::size_t size) {
  if (size < 64) {
    std::sort(entries, entries + size, [](const auto& a, const auto& b) { return a.key < b.key; });
    return;
  }
  bool in_scratch = false;
  for (int shift = 0; shift < 48; shift += 8) {
    std::array<std::size_t, 256> place{};
    for (std::size_t e = 0; e < size; ++e) ++place[entries[e].key >> shift & 0xff];
    if (place[entries[0].key >> shift & 0xff] == size) continue;
    std::size_t offset = 0;
    for (auto& count : place) offset += std::exchange(count, offset);
    for (std::size_t e = 0; e < size; ++e) scratch[place[entries[e].key >> shift & 0xff]++] = entries[e];
    std::swap(entries, scratch);
    in_scratch = !in_scratch;
  }
  if (in_scratch) std::copy(entries, entries + size, scratch);
}

// Sorts a small group of suffixes that share their first h letters by
// reading their letters on from there, while that costs at most
// kDirectLetters letters a suffix: most such groups are a few copies of an
// interspersed repeat, told apart within a few dozen letters, and would
// otherwise each take a doubling round per doubling of that. False, the
// order left unknown, when it would cost more (long identical copies, a
// satellite), for the rounds to do.
constexpr std::size_t kDirectGroup = 16;
constexpr std::int64_t kDirectLetters = 512;

bool sort_by_letters(const std::uint8_t* text, std::int64_t n, std::int64_t h, KeyedSuffix* begin, KeyedSuffix* end) {
  std::int64_t budget = kDirectLetters * (end - begin);
  // Whether suffix p sorts before suffix q; a suffix that ends sorts before
  // any it is a prefix of. Sets budget below 0 when the letters run out.
  const auto before = [&](std::int64_t p, std::int64_t q) {
    const std::int64_t common = std::max<std::int64_t>(std::min(n - p, n - q) - h, 0);
    const std::uint8_t* a = text + p + h;
    const std::uint8_t* b = text + q + h;
    std::int64_t i = 0;
    for (; i + 8 <= common && i < budget; i += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) {
        i += __builtin_ctzll(x ^ y) / 8;  // the first byte that differs, on a little-endian machine
        budget -= i + 1;
        return a[i] < b[i];
      }
    }
    for (; i < common && i < budget && a[i] == b[i]; ++i) {
    }
    budget -= i + 1;
    return i < common ? a[i] < b[i] : p > q;
  };
  for (KeyedSuffix* e = begin + 1; e < end; ++e) {
    const KeyedSuffix entry = *e;
    KeyedSuffix* at = e;
    while (at > begin && before(entry.position, (at - 1)->position)) {
      *at = at[-1];
      --at;
    }
    *at = entry;
    if (budget < 0) return false;
  }
  return true;
}

// Records the table from the keys of a sorted bucket, suffix array entries
// [begin, end), key_at(i) being entry i's. Neighbours mostly share their
// prefix: its code is worked out once for its run.
template <class KeyAt>
void record_bucket(const PrefixKeys& keys, const KeyAt& key_at, std::int64_t begin, std::int64_t end,
                   PrefixTable& table) {
  std::uint64_t run_letters = ~std::uint64_t{0};  // no key's first letters
  std::int64_t run_code = -1;
  table.record(begin, end, [&](std::int64_t i) {
    const std::uint64_t key = key_at(i);
    return PrefixTable::codes([&](int from, int letters) {
      if (from > 0) return keys.word_code(key << (4 * from), letters);
      if (key >> (64 - 4 * letters) != run_letters) {
        run_letters = key >> (64 - 4 * letters);
        run_code = keys.word_code(key, letters);
      }
      return run_code;
    });
  });
}

// Hands out buckets, the largest that fits first, so that the entries in
// work at once stay within `room`, which holds the largest bucket: 32 bytes
// an entry would otherwise, with the largest buckets on every worker
// together, outgrow the index itself, or the memory.
class BucketQueue {
 public:
  // needs[b]: the entries that bucket b takes while it is sorted.
  BucketQueue(const std::vector<std::int64_t>& bucket_begin, const std::vector<std::int64_t>& needs, std::int64_t room)
      : room_(room) {
    for (std::size_t b = 0; b + 1 < bucket_begin.size(); ++b)
      if (bucket_begin[b + 1] > bucket_begin[b]) waiting_.emplace(needs[b], static_cast<std::uint32_t>(b));
  }

  // The next bucket to sort, or none when all are taken or the sort is abandoned.
  std::optional<std::uint32_t> take() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (waiting_.empty() || abandoned_) return std::nullopt;
      auto fits = waiting_.upper_bound(room_);
      if (fits != waiting_.begin()) {
        --fits;
        room_ -= fits->first;
        const std::uint32_t bucket = fits->second;
        waiting_.erase(fits);
        return bucket;
      }
      freed_.wait(lock);
    }
  }
  void done(std::int64_t size) {
    {
      const std::lock_guard lock(mutex_);
      room_ += size;
    }
    freed_.notify_all();
  }
  // A bucket's sort failed, and its room will never come back: the workers
  // waiting for room take nothing more, so that the failure reaches the caller.
  void abandon() {
    {
      const std::lock_guard lock(mutex_);
      abandoned_ = true;
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::multimap<std::int64_t, std::uint32_t> waiting_;  // by size
  std::int64_t room_;
  bool abandoned_ = false;
};

// Buckets up to this size reuse a worker's buffers; larger ones get pages
// of their own, given back as soon as they are sorted.
constexpr std::size_t kReused = 1 << 15;

// What sorting the filled buckets works with; fixed for the call.
struct BucketSort {
  const std::uint8_t* text;
  std::int32_t n;
  const PrefixKeys& keys;
  const RunLetters& run_letters;
  const Buckets& buckets;
  std::int32_t* sa;
  std::int32_t* rank;
  PrefixTable* table;  // null when the keys hold no word's letters

  // The suffixes in a run tie, and take no entries: they are moved within
  // the bucket's part of the array instead.
  std::int64_t runs_in(std::uint32_t bucket) const {
    const std::optional<std::uint64_t> run = run_letters.run_key(bucket);
    return run ? buckets.run_suffixes[run_letters.letter_of(*run)] : 0;
  }
  void sort_bucket(std::uint32_t bucket, std::size_t kept, KeyedSuffix* reused, std::vector<Group>& found) const;
};

// Sorts and ranks the bucket's suffixes from a copy of their keys, `kept`
// entries besides the run's, and adds the groups that still tie to `found`.
void BucketSort::sort_bucket(std::uint32_t bucket, std::size_t kept, KeyedSuffix* reused,
                             std::vector<Group>& found) const {
  const std::int64_t begin = buckets.begin[bucket], end = buckets.begin[bucket + 1];
  const std::optional<std::uint64_t> run = run_letters.run_key(bucket);
  const std::int64_t runs = runs_in(bucket);
  LazyArray<KeyedSuffix> own(kept > kReused ? 2 * kept : 0);
  KeyedSuffix* const entries = kept > kReused ? own.data() : reused;
  // The run's suffixes gather at the front of the range, never ahead of the reading.
  std::size_t taken = 0;
  std::int64_t run_end = begin;
  for (std::int64_t e = begin; e < end; ++e) {
    const std::int32_t position = sa[e];
    const std::uint64_t key = keys(position);
    if (run && key == *run) {
      sa[run_end++] = position;
    } else {
      entries[taken++] = {key, position};
    }
  }
  radix_sort(entries, entries + kept, kept);
  // The run's suffixes sort between the keys below the run's and those above.
  const auto below_run = [&](const KeyedSuffix& x) { return run && x.key < *run; };
  const std::int64_t below = std::partition_point(entries, entries + kept, below_run) - entries;
  const Group run_group{static_cast<std::int32_t>(begin + below), static_cast<std::int32_t>(begin + below + runs)};
  std::memmove(sa + run_group.begin, sa + begin, static_cast<std::size_t>(runs) * sizeof(std::int32_t));
  for (std::int32_t e = run_group.begin; e < run_group.end; ++e) rank[sa[e]] = run_group.end - 1;
  if (runs > 1) found.push_back(run_group);
  if (table) {
    const auto key_at = [&](std::int64_t i) {
      const std::int64_t t = i - begin;
      return t < below ? entries[t].key : t < below + runs ? *run : entries[t - runs].key;
    };
    record_bucket(keys, key_at, begin, end, *table);
  }
  // The entries below the run, then those above it, each with the groups they tie in.
  // Here rather than a function of its own: without it GCC no longer inlines
  // radix_sort (its counts would grow this frame too much), and the passes
  // then take an instruction more per entry.
  const auto place_sorted = [&](KeyedSuffix* sorted, std::size_t count, std::int64_t at) {
    for (std::size_t j = 0; j < count;) {
      std::size_t last_tied = j;
      while (last_tied + 1 < count && sorted[last_tied + 1].key == sorted[j].key) ++last_tied;
      const auto group_end = static_cast<std::int32_t>(at + static_cast<std::int64_t>(last_tied) + 1);
      // Each suffix of a group sorted here is a group of its own.
      const bool parted = last_tied > j && last_tied - j < kDirectGroup &&
                          sort_by_letters(text, n, keys.letters(), sorted + j, sorted + last_tied + 1);
      for (std::size_t t = j; t <= last_tied; ++t) {
        const auto e = static_cast<std::int32_t>(at + static_cast<std::int64_t>(t));
        sa[e] = sorted[t].position;
        rank[sorted[t].position] = parted ? e : group_end - 1;
      }
      if (last_tied > j && !parted)
        found.push_back({static_cast<std::int32_t>(at + static_cast<std::int64_t>(j)), group_end});
      j = last_tied + 1;
    }
  };
  place_sorted(entries, static_cast<std::size_t>(below), begin);
  place_sorted(entries + below, kept - static_cast<std::size_t>(below), begin + below + runs);
}

// Bytes that a bucket's entry takes while it is sorted: its key and
// position, and as much again for the radix passes.
constexpr std::int64_t kBytesPerBucketEntry = 2 * sizeof(KeyedSuffix);

}  // namespace

std::optional<std::vector<Group>> sort_by_keys(const std::uint8_t* text, const PrefixKeys& keys, std::int32_t n,
                                               std::int32_t* sa, std::int32_t* rank, int workers, std::int64_t memory,
                                               PrefixTable* table) {
  const RunLetters run_letters(keys);
  const Buckets buckets = fill_buckets(keys, run_letters, n, sa, workers);
  if (keys.letters() < PrefixTable::kWordLetters) table = nullptr;  // the text gives it then
  const BucketSort sorter{text, n, keys, run_letters, buckets, sa, rank, table};
  std::vector<std::int64_t> needs(kBuckets);
  for (std::uint32_t b = 0; b < kBuckets; ++b) needs[b] = buckets.begin[b + 1] - buckets.begin[b] - sorter.runs_in(b);
  // A sixteenth of the letters at once is enough for every worker to have
  // a bucket; each worker's reused buffers keep the pages of the largest
  // small bucket it sorted.
  const std::int64_t largest = *std::max_element(needs.begin(), needs.end());
  const std::int64_t reused = workers * kBytesPerBucketEntry * std::min<std::int64_t>(largest, kReused);
  const std::int64_t room = std::min<std::int64_t>(n / 16, (memory - reused) / kBytesPerBucketEntry);
  if (largest * kBytesPerBucketEntry + reused > memory) return std::nullopt;
  if (table) *table = PrefixTable::allocate();
  BucketQueue queue(buckets.begin, needs, std::max(largest, room));
  std::vector<std::vector<Group>> found(static_cast<std::size_t>(workers));
  in_parallel(workers, workers, [&](std::int64_t first, std::int64_t last) {
    // Not zeroed: only the pages that the largest bucket here takes are touched.
    const auto reused = std::make_unique_for_overwrite<KeyedSuffix[]>(2 * kReused);
    for (auto k = first; k < last; ++k) {
      while (const std::optional<std::uint32_t> bucket = queue.take()) {
        const auto kept = static_cast<std::size_t>(needs[*bucket]);
        try {
          sorter.sort_bucket(*bucket, kept, reused.get(), found[static_cast<std::size_t>(k)]);
        } catch (...) {
          queue.abandon();
          throw;
        }
        queue.done(static_cast<std::int64_t>(kept));
      }
    }
  });
  std::vector<Group> tied;
  for (const auto& list : found) tied.insert(tied.end(), list.begin(), list.end());
  return tied;
}

}  // namespace rovalta::suffix_sort
