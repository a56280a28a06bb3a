// Sorting the suffixes of the loaded data on several threads, by prefix
// doubling: suffixes are sorted by their first 16 letters (8 in a text of
// more than 15 distinct bytes), then each group
// that still ties is sorted by the rank of the suffix h letters on, with h
// doubling each round, until no group ties. Every group of a round is
// independent of the others, so the workers share them out.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "index/prefix_table.h"

namespace rovalta {

enum class DoublingOutcome {
  sorted,
  stopped,
  // So many letters tie that the rounds would need more memory than a
  // sorter that works in place: another sorter does better.
  too_repetitive,
  // Not even one batch of buckets or of tied groups fits in the memory given.
  too_large,
};

// Sorts the suffixes of text[0 .. n) into sa and leaves rank as its inverse
// (rank[sa[i]] == i). Reads up to 8 bytes past n, which must be zeros.
// Takes up to 4.5 bytes per letter of its own besides, and at most about
// `memory` bytes: the buckets of the first sort, and the tied groups of each
// round, are then sorted as many at a time as fit. Throws std::bad_alloc.
// When the letters of the first sort hold a word of the table's, `table`
// (if given) becomes the text's once the first sort is done, whatever the
// outcome: later rounds, and another sorter, only reorder suffixes that
// share them.
DoublingOutcome sort_by_doubling(const std::uint8_t* text, std::int32_t n, std::int32_t* sa, std::int32_t* rank,
                                 int workers, std::size_t memory, const std::atomic<bool>& stop,
                                 PrefixTable* table = nullptr);

}  // namespace rovalta
