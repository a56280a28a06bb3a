#include "index/suffix_sort.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "index/prefix_keys.h"
#include "store/in_parallel.h"
#include "store/lazy_array.h"

namespace rovalta {

namespace {

// Reads of ranks all over the array are asked for this many entries ahead,
// so that they are in flight together.
constexpr std::int32_t kAhead = 16;

// A group this large is sorted by all the workers together.
constexpr std::int32_t kSharedGroup = 1 << 16;
// A round takes a worker for each this many tied suffixes: the late rounds,
// with few left, would spend more on handing out their parts than on sorting.
constexpr std::int64_t kTiedPerWorker = 1 << 11;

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

// Ranks at once a large group of suffixes that all begin with h copies of
// one letter c, as the suffixes in a long run (a gap of N, a poly-A) do,
// when it holds every such suffix: doubling would take a round per doubling
// of the run's length. A suffix p in the run [r, e) of c reads m = e - p
// copies of c, then the tail at e. A tail below c (or the text's end) puts
// fewer copies first, a tail above c more; equal copies go by the tails'
// ranks, and those whose tails still tie stay tied. False, changing
// nothing, where the group is no such run group.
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

constexpr std::size_t kBuckets = 1 << 16;

// A suffix in a run of one letter (a gap of N, a poly-A) has that letter
// throughout its key, in the bucket of the letter's copies.
struct RunLetters {
  explicit RunLetters(const PrefixKeys& keys)
      : letter_bits(64 / keys.letters()), each_letter(~std::uint64_t{0} / ((std::uint64_t{1} << letter_bits) - 1)) {}

  std::size_t letter_of(std::uint64_t key) const { return static_cast<std::size_t>(key >> (64 - letter_bits)); }
  // The key of the run whose letter's copies make up `bucket`, if one does.
  std::optional<std::uint64_t> run_key(std::uint32_t bucket) const {
    const std::uint64_t letter = bucket >> (16 - letter_bits);
    if (bucket != (letter * each_letter & 0xffff)) return std::nullopt;
    return letter * each_letter;
  }

  int letter_bits;
  std::uint64_t each_letter;  // a 1 in the lowest bit of every letter
};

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

struct Buckets {
  std::vector<std::int64_t> begin;         // where each bucket begins in the array, and the end
  std::vector<std::int64_t> run_suffixes;  // the suffixes in a run, by letter
};

// Drops every suffix into the bucket of its first 16 bits, in text order:
// the parts of the text are counted side by side, then dropped.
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

// Sorts every suffix by its first keys.letters() letters: one pass in text
// order drops each position into the bucket of its first 16 bits, then the
// workers sort the buckets, each bucket by one worker from a copy of its
// keys, as many at once as `memory` bytes hold; small groups that tie are
// sorted on by their letters. Ranks all suffixes and returns the groups
// that still tie; nothing, before any bucket is sorted, when the memory does
// not hold the largest bucket. Records `table` from the sorted keys when
// they hold a word's letters: a bucket holds every suffix of each prefix it
// holds one of.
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

std::int64_t group_size(const Group& group) { return group.end - group.begin; }

// Bytes that a tied suffix of a batch takes: its key, and the place of its
// group's keys, a group holding two suffixes at least.
constexpr std::int64_t kBytesPerTiedSuffix = sizeof(std::uint64_t) + sizeof(std::int64_t) / 2;

}  // namespace

DoublingOutcome sort_by_doubling(const std::uint8_t* text, std::int32_t n, std::int32_t* sa, std::int32_t* rank,
                                 int workers, std::size_t memory, const std::atomic<bool>& stop, PrefixTable* table) {
  workers = std::max(workers, 1);
  const auto bytes = static_cast<std::int64_t>(std::min<std::size_t>(memory, std::size_t{1} << 62));
  std::vector<Group> tied;
  std::int64_t sorted_letters;
  {
    // The packed letters go before the rounds take their memory.
    if (PrefixKeys::most_bytes(n) > bytes) return DoublingOutcome::too_large;
    const PrefixKeys keys_of_prefix(text, n, workers);
    std::optional<std::vector<Group>> first =
        sort_by_keys(text, keys_of_prefix, n, sa, rank, workers, bytes - PrefixKeys::most_bytes(n), table);
    if (!first) return DoublingOutcome::too_large;
    tied = std::move(*first);
    sorted_letters = keys_of_prefix.letters();
  }

  // Pages of their own, taken once for the first round, the largest, and
  // kept while they fit: the workers fault them in as they write, with no
  // zeroing pass before.
  LazyArray<std::uint64_t> keys;
  LazyArray<std::uint64_t> scratch;  // for the largest group's keys
  std::vector<std::int64_t> at;  // where each group's keys begin
  for (std::int64_t h = sorted_letters; !tied.empty(); h *= 2) {
    if (stop.load(std::memory_order_relaxed)) return DoublingOutcome::stopped;
    // Large groups of a run of one letter are ranked at once. Their new
    // ranks refine the old ones, so the keys below may read them.
    std::vector<Group> from_runs;
    std::erase_if(tied, [&](const Group& group) {
      return group_size(group) >= kSharedGroup && rank_run_group(text, n, group, h, sa, rank, from_runs, workers);
    });
    if (tied.empty()) {
      tied = std::move(from_runs);
      continue;
    }
    std::int64_t tied_suffixes = 0, largest = 0;
    for (const Group& group : tied) {
      tied_suffixes += group_size(group);
      largest = std::max(largest, group_size(group));
    }
    // Keys for more than half the letters would take more memory than the
    // other sorter needs.
    if (tied_suffixes > n / 2 + kSharedGroup) return DoublingOutcome::too_repetitive;
    // Besides the keys: the lists of groups, this round's and the next's
    // (a group for every two suffixes at most), and the largest group's
    // scratch when every worker sorts it.
    const auto shared = static_cast<std::size_t>(largest >= kSharedGroup ? largest : 0);
    const std::int64_t lists = static_cast<std::int64_t>((tied.capacity() + from_runs.capacity()) * sizeof(Group)) +
                               tied_suffixes / 2 * static_cast<std::int64_t>(sizeof(Group));
    const std::int64_t room =
        (bytes - lists - static_cast<std::int64_t>(shared * sizeof(std::uint64_t))) / kBytesPerTiedSuffix;
    if (largest > room) return DoublingOutcome::too_large;
    const auto entries = static_cast<std::size_t>(std::min(tied_suffixes, room));
    if (keys.size() < entries || keys.size() > static_cast<std::size_t>(room)) {
      keys = {};  // the old pages go before the new ones are taken
      keys = LazyArray<std::uint64_t>(entries);
    }
    if (scratch.size() != shared) {
      scratch = {};
      scratch = LazyArray<std::uint64_t>(shared);
    }

    // The groups in batches whose keys fit in the room, one after another.
    // A batch reads ranks that earlier ones refined, which order the
    // suffixes by more letters than the round's and never against them, so
    // that it ties only suffixes that share twice the round's letters still.
    std::vector<std::vector<Group>> still(static_cast<std::size_t>(workers));
    for (std::size_t first = 0, last = 0; first < tied.size(); first = last) {
      at.assign(1, 0);
      for (; last < tied.size() && at.back() + group_size(tied[last]) <= static_cast<std::int64_t>(keys.size()); ++last)
        at.push_back(at.back() + group_size(tied[last]));
      const int round_workers = static_cast<int>(std::clamp<std::int64_t>(at.back() / kTiedPerWorker, 1, workers));
      const Round round{std::span(tied).subspan(first, last - first), at, keys.data(), n, h, sa, rank, round_workers};
      round.read_keys();
      round.sort_shared_groups(scratch.data(), still, workers);
      round.sort_small_groups(still);
    }
    tied.assign(from_runs.begin(), from_runs.end());  // its room is reused, round after round
    for (const auto& list : still) tied.insert(tied.end(), list.begin(), list.end());
  }
  return DoublingOutcome::sorted;
}

}  // namespace rovalta
