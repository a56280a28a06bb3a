// A suffix array of the loaded data and its inverse: every position whose
// next letters equal a given string, found without looking at the others.
//
// Bytes: 4 per letter for the suffix array, 4 for its inverse, 1 for the
// common prefix lengths of neighbours, 1 for the longest repeated prefix of
// each position, a fixed 8 MiB table that narrows the search for strings
// that begin with ten nucleotide letters, a fixed 8 MiB bitmap of the
// 13-letter words the data holds, and a bit for each turn of the letters
// that a search has asked for (a complement, mirror or reverse complement
// search).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "index/index_file_format.h"
#include "index/prefix_table.h"
#include "io/status.h"
#include "store/lazy_array.h"
#include "store/nucleotides.h"
#include "store/sequence_view.h"

namespace rovalta {

class SuffixIndex {
 public:
  using Interval = SuffixInterval;

  // Sorts the suffixes of the loaded letters, then derives the rest on
  // `workers` threads. Fails when memory runs out or `stop` is set meanwhile.
  static StatusOr<SuffixIndex> build(const SequenceView& sequence, int workers, const std::atomic<bool>& stop);

  // Common prefixes are kept up to this length.
  static constexpr std::int32_t kMaxCommon = 255;

  // Writes the index to `path`, whole or not at all, with `fingerprint`, the
  // digest of the letters it was built from (letters_fingerprint), and the
  // digests of its arrays, found on `workers` threads.
  Status save(const std::string& path, std::uint64_t fingerprint, int workers) const;
  // The index that save() wrote to `path`, if it is of `sequence` (the same
  // number of letters and `fingerprint`) and of this build's format: mapped,
  // and checked on `workers` threads against its digests and for values
  // that are no places in the data. read_failed when there is no such file
  // or it cannot be read, bad_value with the reason when it holds another
  // index or is damaged.
  static StatusOr<SuffixIndex> load(const std::string& path, const SequenceView& sequence, std::uint64_t fingerprint,
                                    int workers);
  // Whether `path` begins as the files that save() writes do, of any format
  // or letters: such a file may be replaced by a new index, another may not.
  static bool is_index_file(const std::string& path);
  // For an index that load() mapped: read_failed, with what happened, when
  // its file was written, cut or replaced in place since then (the arrays'
  // pages then change under a search); a search's results from such an
  // index are not to be used. Success for a built index.
  Status file_unchanged() const;

  SuffixIndex() = default;
  std::int32_t size() const { return size_; }
  std::size_t bytes() const;
  // What the index of `letters` letters takes, before any turned words.
  static std::size_t bytes_for(std::int32_t letters) {
    const auto n = static_cast<std::size_t>(std::max(letters, 1));
    return n * (2 * sizeof(std::int32_t) + 2) + PrefixTable::kPrefixes * (sizeof(SuffixInterval) + sizeof(std::uint64_t));
  }
  // Different for every build in the process, so that what was derived from
  // one index's data (a worker's last hits) is never taken for another's.
  std::uint64_t build_number() const { return build_number_; }

  // The position of the suffix at entry i of the suffix array. Like every
  // value read from the arrays as a place, it is kept inside the data, so
  // that a file changed under its mapping gives wrong values, never a read
  // outside (file_unchanged tells).
  std::int32_t suffix(std::int32_t i) const { return inside(sa_[static_cast<std::size_t>(i)]); }
  // The entry as the array holds it, for a hot loop that checks what it
  // derives from the entry itself, in 64 bits.
  std::int32_t stored_suffix(std::int32_t i) const { return sa_[static_cast<std::size_t>(i)]; }
  // Asks for entry i ahead of suffix(i), so that the reads of many lookups overlap.
  void prefetch_suffix(std::int32_t i) const { __builtin_prefetch(&sa_[static_cast<std::size_t>(i)]); }

  // How many letters at `position` some other position repeats, at most
  // kMaxCommon: read in text order, it rules most positions out at once.
  std::int32_t repeated_prefix(std::int32_t position) const { return repeated_[static_cast<std::size_t>(position)]; }

  // Suffixes that begin with the `length` letters at `position` of the data
  // it was built from; position + length <= size().
  Interval interval_at(std::int32_t position, std::int32_t length) const;
  // Suffixes that begin with text[0 .. length).
  Interval interval_of(const std::uint8_t* text, std::int32_t length) const;
  // The same for a string of ten nucleotides, which the prefix table holds
  // as it is, by its code: asked for ahead, many such lookups overlap.
  static std::int64_t table_code(const std::uint8_t* text, std::int32_t length) {
    return length == PrefixTable::kLetters ? word_code(text, PrefixTable::kLetters) : -1;
  }
  void prefetch_table_interval(std::int64_t code) const { prefixes_.prefetch_interval(code); }
  Interval table_interval(std::int64_t code) const { return inside(prefixes_.interval(code)); }

  // The distinct bytes of the data, in byte order: what a letter of a
  // suffix can be.
  std::span<const std::uint8_t> letters() const { return {letters_.data(), letter_count_}; }
  bool holds_letter(std::uint8_t letter) const { return (letter_marks_[letter / 64] >> (letter % 64) & 1) != 0; }

  // Pairs of positions whose next `length` letters (at most kMaxCommon) are
  // the same and hold no N: the pairs that a search for copies of that
  // length must look at, found in one pass over the common prefixes.
  std::int64_t pairs_sharing(std::int32_t length) const;
  // The same pairs by where they begin: entry b counts, for the positions
  // [b * block_letters, (b + 1) * block_letters), their partners after and
  // before them, what a tandem search's seeds at those positions propose:
  // its second copy begins after its first, so that only the later
  // partners are compared. Found on `workers` threads, the same whatever
  // their number.
  struct Partners {
    std::int64_t later = 0, earlier = 0;
    bool operator==(const Partners&) const = default;
  };
  std::vector<Partners> partners_by_block(std::int32_t length, std::int32_t block_letters, int workers) const;

  // How a search that does not look for the data itself turns the letters
  // of the first copy into those the second must hold.
  enum class Turn { complement, reverse, reverse_complement };
  // Letters of the words that the marks below are of.
  static constexpr int kTurnedWordLetters = PrefixTable::kWordLetters;
  // Marks every position by whether its next kTurnedWordLetters letters,
  // turned, may begin a suffix: a clear mark says they are nucleotides that
  // no suffix begins with, and so no interval_of of a string that holds them
  // anywhere holds anything. Found once for each turn, in text order
  // on `workers` threads, so that a search need not look each word up in the
  // bitmap, all over memory; not while a search reads the marks.
  void mark_turned_words(Turn turn, int workers);
  // The marks of `turn`, bit p % 64 of word p / 64 for position p; null
  // until mark_turned_words(turn).
  const std::uint64_t* turned_words(Turn turn) const {
    const LazyArray<std::uint64_t>& marks = turned_[static_cast<std::size_t>(turn)];
    return marks.allocated() ? marks.data() : nullptr;
  }

 private:
  // Different for every index of the process, built or mapped.
  static std::uint64_t next_build_number();
  // The arrays of the saved file, in its order.
  std::array<const std::uint8_t*, index_file::kArrays> file_arrays() const;
  // The build's steps: the suffix array and its inverse, then the common
  // prefixes of neighbours, the longest repeated prefix of each position,
  // and the prefix table.
  Status sort(const SequenceView& sequence, int workers, const std::atomic<bool>& stop);
  // False when the suffix array is out of order: a letter's suffixes are
  // then no single run.
  bool find_letters();
  void find_common_prefixes(int workers);
  void find_repeated_prefixes(int workers);
  void fill_prefix_table(int workers);

  // < 0, 0 or > 0 as the suffix at entry i compares with text[0 .. length),
  // its first `known` letters being equal already.
  int compare_suffix(std::int32_t i, const std::uint8_t* text, std::int32_t length, std::int32_t known) const;
  bool suffix_begins_with(std::int32_t i, const std::uint8_t* text, std::int32_t length) const;
  Interval search(Interval within, const std::uint8_t* text, std::int32_t length, std::int32_t known) const;

  // An entry or a position within the data, whatever the array held.
  std::int32_t inside(std::int32_t place) const {
    return static_cast<std::int32_t>(std::min(static_cast<std::uint32_t>(place), last_place_));
  }
  Interval inside(Interval interval) const {
    const std::int32_t hi = std::clamp(interval.hi, 0, size_);
    return {std::clamp(interval.lo, 0, hi), hi};
  }

  // The file the arrays are mapped from, held open to tell whether it changes.
  struct SourceFile;

  const std::uint8_t* data_ = nullptr;
  std::int32_t size_ = 0;
  std::uint32_t last_place_ = 0;  // size_ - 1, or 0 for no letters
  std::shared_ptr<const SourceFile> file_;
  std::uint64_t build_number_ = 0;
  LazyArray<std::int32_t> sa_;
  LazyArray<std::int32_t> rank_;    // rank_[sa_[i]] == i
  LazyArray<std::uint8_t> common_;    // common prefix of entries i - 1 and i, at most kMaxCommon
  LazyArray<std::uint8_t> repeated_;  // by position: the longer common prefix with a neighbour
  // Where each ten-nucleotide prefix's suffixes lie, and the words present:
  // a string whose first word is missing rules itself out in one read.
  PrefixTable prefixes_;
  std::array<LazyArray<std::uint64_t>, 3> turned_;  // by Turn
  std::array<std::uint8_t, 256> letters_{};
  std::size_t letter_count_ = 0;
  std::array<std::uint64_t, 4> letter_marks_{};  // bit b % 64 of word b / 64 for byte b
};

}  // namespace rovalta
