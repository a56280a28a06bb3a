// What the stages of the suffix sort share: the groups of suffixes that
// still tie, the buckets of the first sort, and each stage's entry. The
// sort's own header; the rest of the engine sees sort_by_doubling only.
//
//   bucket_fill.cpp     every suffix into the bucket of its first 16 bits
//   bucket_sort.cpp     the buckets sorted by the first letters, as many
//                       at once as the memory holds
//   letter_runs.cpp     groups of a long run of one letter, ranked at once
//   doubling_round.cpp  a batch of tied groups sorted by the ranks h
//                       letters on
//   suffix_sort.cpp     the first sort, then the rounds within the memory
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "index/prefix_keys.h"
#include "index/prefix_table.h"

namespace rovalta::suffix_sort {

// A group this large is sorted by all the workers together.
constexpr std::int32_t kSharedGroup = 1 << 16;

struct Group {
  std::int32_t begin, end;  // suffix array entries [begin, end), tied so far
};

inline std::int64_t group_size(const Group& group) { return group.end - group.begin; }

// The buckets of the first sort, one for each value of a key's top 16 bits.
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

struct Buckets {
  std::vector<std::int64_t> begin;         // where each bucket begins in the array, and the end
  std::vector<std::int64_t> run_suffixes;  // the suffixes in a run, by letter
};

// Drops every suffix into the bucket of its first 16 bits, in text order:
// the parts of the text are counted side by side, then dropped.
Buckets fill_buckets(const PrefixKeys& keys, const RunLetters& run_letters, std::int32_t n, std::int32_t* sa,
                     int workers);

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
                                               PrefixTable* table);

// Ranks at once a large group of suffixes that all begin with h copies of
// one letter, as the suffixes in a long run (a gap of N, a poly-A) do, when
// it holds every such suffix, and adds the groups within it that still tie
// to `tied`. False, changing nothing, where the group is no such run group.
bool rank_run_group(const std::uint8_t* text, std::int32_t n, const Group& group, std::int64_t h, std::int32_t* sa,
                    std::int32_t* rank, std::vector<Group>& tied, int workers);

// Sorts and ranks a batch of the groups that tie by their first h letters
// by the rank of the suffix h letters on, and adds the groups that still
// tie to still[k], a list for each worker. Group g's keys go to keys[at[g]
// .. at[g + 1]); `scratch` holds the largest group's keys, when it is one
// that every worker sorts.
void sort_batch(std::span<const Group> batch, const std::vector<std::int64_t>& at, std::uint64_t* keys,
                std::uint64_t* scratch, std::int32_t n, std::int64_t h, std::int32_t* sa, std::int32_t* rank,
                std::vector<std::vector<Group>>& still, int workers);

}  // namespace rovalta::suffix_sort
