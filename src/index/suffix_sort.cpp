// The suffix sort's course: the first sort by each suffix's packed first
// letters, then rounds of prefix doubling over the groups that still tie,
// each round's groups in batches whose keys fit in the memory given.
#include "index/suffix_sort.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "index/prefix_keys.h"
#include "index/suffix_sort_internal.h"
#include "store/lazy_array.h"

namespace rovalta {

namespace {

using suffix_sort::Group;
using suffix_sort::group_size;
using suffix_sort::kSharedGroup;

// Bytes that a tied suffix of a batch takes: its key, and the place of its
// group's keys, a group holding two suffixes at least.
constexpr std::int64_t kBytesPerTiedSuffix = sizeof(std::uint64_t) + sizeof(std::int64_t) / 2;

struct FirstSort {
  std::vector<Group> tied;  // the groups that tie still
  std::int64_t letters;     // that every suffix is sorted by
};

// The first sort, by each suffix's packed first letters, which go before
// the rounds take their memory. Nothing when `bytes` holds not even them
// and the largest bucket.
std::optional<FirstSort> sort_first_letters(const std::uint8_t* text, std::int32_t n, std::int32_t* sa,
                                            std::int32_t* rank, int workers, std::int64_t bytes, PrefixTable* table) {
  if (PrefixKeys::most_bytes(n) > bytes) return std::nullopt;
  const PrefixKeys keys(text, n, workers);
  std::optional<std::vector<Group>> tied =
      suffix_sort::sort_by_keys(text, keys, n, sa, rank, workers, bytes - PrefixKeys::most_bytes(n), table);
  if (!tied) return std::nullopt;
  return FirstSort{std::move(*tied), keys.letters()};
}

// Takes the large groups of a run of one letter out of `tied`, ranked at
// once, and returns the groups within them that still tie. Their new ranks
// refine the old ones, so the round's keys may read them.
std::vector<Group> rank_run_groups(const std::uint8_t* text, std::int32_t n, std::vector<Group>& tied, std::int64_t h,
                                   std::int32_t* sa, std::int32_t* rank, int workers) {
  std::vector<Group> from_runs;
  std::erase_if(tied, [&](const Group& group) {
    return group_size(group) >= kSharedGroup &&
           suffix_sort::rank_run_group(text, n, group, h, sa, rank, from_runs, workers);
  });
  return from_runs;
}

struct TiedSizes {
  std::int64_t suffixes = 0;  // in all the groups
  std::int64_t largest = 0;   // in one group
};

TiedSizes sizes_of(const std::vector<Group>& tied) {
  TiedSizes sizes;
  for (const Group& group : tied) {
    sizes.suffixes += group_size(group);
    sizes.largest = std::max(sizes.largest, group_size(group));
  }
  return sizes;
}

struct RoundRoom {
  std::int64_t keys;    // tied suffixes whose keys fit at once
  std::size_t scratch;  // the largest group's keys when every worker sorts it; else none
};

// What `bytes` leaves a round's keys besides the lists of groups, this
// round's and the next's (a group for every two suffixes at most), and the
// largest group's scratch when every worker sorts it.
RoundRoom round_room(const std::vector<Group>& tied, const std::vector<Group>& from_runs, const TiedSizes& sizes,
                     std::int64_t bytes) {
  const auto scratch = static_cast<std::size_t>(sizes.largest >= kSharedGroup ? sizes.largest : 0);
  const std::int64_t lists = static_cast<std::int64_t>((tied.capacity() + from_runs.capacity()) * sizeof(Group)) +
                             sizes.suffixes / 2 * static_cast<std::int64_t>(sizeof(Group));
  return {(bytes - lists - static_cast<std::int64_t>(scratch * sizeof(std::uint64_t))) / kBytesPerTiedSuffix, scratch};
}

// What the rounds sort with. Pages of their own, taken once for the first
// round, the largest, and kept while they fit: the workers fault them in
// as they write, with no zeroing pass before.
struct RoundArrays {
  LazyArray<std::uint64_t> keys;
  LazyArray<std::uint64_t> scratch;  // for the largest group's keys
  std::vector<std::int64_t> at;      // where each group's keys begin

  // Keys for `entries` suffixes, in no more than the room's, and the room's scratch.
  void fit(std::size_t entries, const RoundRoom& room) {
    if (keys.size() < entries || keys.size() > static_cast<std::size_t>(room.keys)) {
      keys = {};  // the old pages go before the new ones are taken
      keys = LazyArray<std::uint64_t>(entries);
    }
    if (scratch.size() != room.scratch) {
      scratch = {};
      scratch = LazyArray<std::uint64_t>(room.scratch);
    }
  }
};

// Sorts a round's groups in batches whose keys fit in the arrays, one after
// another, and returns the groups that still tie, a list for each worker.
// A batch reads ranks that earlier ones refined, which order the suffixes
// by more letters than the round's and never against them, so that it ties
// only suffixes that share twice the round's letters still.
std::vector<std::vector<Group>> sort_in_batches(const std::vector<Group>& tied, RoundArrays& arrays, std::int32_t n,
                                                std::int64_t h, std::int32_t* sa, std::int32_t* rank, int workers) {
  std::vector<std::vector<Group>> still(static_cast<std::size_t>(workers));
  std::vector<std::int64_t>& at = arrays.at;
  const auto room = static_cast<std::int64_t>(arrays.keys.size());
  for (std::size_t first = 0, last = 0; first < tied.size(); first = last) {
    at.assign(1, 0);
    for (; last < tied.size() && at.back() + group_size(tied[last]) <= room; ++last)
      at.push_back(at.back() + group_size(tied[last]));
    suffix_sort::sort_batch(std::span(tied).subspan(first, last - first), at, arrays.keys.data(),
                            arrays.scratch.data(), n, h, sa, rank, still, workers);
  }
  return still;
}

}  // namespace

DoublingOutcome sort_by_doubling(const std::uint8_t* text, std::int32_t n, std::int32_t* sa, std::int32_t* rank,
                                 int workers, std::size_t memory, const std::atomic<bool>& stop, PrefixTable* table) {
  workers = std::max(workers, 1);
  const auto bytes = static_cast<std::int64_t>(std::min<std::size_t>(memory, std::size_t{1} << 62));
  std::optional<FirstSort> first = sort_first_letters(text, n, sa, rank, workers, bytes, table);
  if (!first) return DoublingOutcome::too_large;
  std::vector<Group> tied = std::move(first->tied);
  RoundArrays arrays;
  for (std::int64_t h = first->letters; !tied.empty(); h *= 2) {
    if (stop.load(std::memory_order_relaxed)) return DoublingOutcome::stopped;
    std::vector<Group> from_runs = rank_run_groups(text, n, tied, h, sa, rank, workers);
    if (tied.empty()) {
      tied = std::move(from_runs);
      continue;
    }
    const TiedSizes sizes = sizes_of(tied);
    // Keys for more than half the letters would take more memory than the
    // other sorter needs.
    if (sizes.suffixes > n / 2 + kSharedGroup) return DoublingOutcome::too_repetitive;
    const RoundRoom room = round_room(tied, from_runs, sizes, bytes);
    if (sizes.largest > room.keys) return DoublingOutcome::too_large;
    arrays.fit(static_cast<std::size_t>(std::min(sizes.suffixes, room.keys)), room);
    const std::vector<std::vector<Group>> still = sort_in_batches(tied, arrays, n, h, sa, rank, workers);
    tied.assign(from_runs.begin(), from_runs.end());  // its room is reused, round after round
    for (const auto& list : still) tied.insert(tied.end(), list.begin(), list.end());
  }
  return DoublingOutcome::sorted;
}

}  // namespace rovalta
