// The shortcut of the suffix index: where in the suffix array the suffixes
// that begin with each string of ten nucleotides lie, and which 13-letter
// words the data holds. Both follow from the suffixes in suffix order and
// the codes of their first letters, which the sort's keys give as well as
// the text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/lazy_array.h"

namespace rovalta {

// Suffix array entries [lo, hi): the suffixes that begin with one string.
struct SuffixInterval {
  std::int32_t lo = 0, hi = 0;
  std::int32_t size() const { return hi - lo; }
};

class PrefixTable {
 public:
  // Letters of a string that the table looks up at once.
  static constexpr int kLetters = 10;
  // Letters of the words that the bitmap marks: the words of one prefix
  // share one bitmap word, the prefix's own.
  static constexpr int kWordLetters = 13;
  // Strings of kLetters nucleotides, each with its interval and bitmap word.
  static constexpr std::size_t kPrefixes = std::size_t{1} << (2 * kLetters);

  // A suffix's first kLetters and kWordLetters letters as word_code gives
  // them; -1 unless all are nucleotides, which a suffix that ends sooner
  // does not have.
  struct Codes {
    std::int32_t prefix = -1, word = -1;
  };
  // The codes of a suffix whose letters [from, from + letters) code_of(from,
  // letters) gives, as word_code does.
  template <class CodeOf>
  static Codes codes(const CodeOf& code_of) {
    Codes codes;
    codes.prefix = static_cast<std::int32_t>(code_of(0, kLetters));
    if (codes.prefix < 0) return codes;
    const std::int64_t rest = code_of(kLetters, kWordLetters - kLetters);
    if (rest >= 0) codes.word = codes.prefix << (2 * (kWordLetters - kLetters)) | static_cast<std::int32_t>(rest);
    return codes;
  }

  PrefixTable() = default;  // none yet
  // A table that holds no suffix yet. 8 MiB for each part, on huge pages.
  static PrefixTable allocate() {
    PrefixTable table;
    table.intervals_ = LazyArray<SuffixInterval>(kPrefixes);
    table.words_ = LazyArray<std::uint64_t>(kPrefixes);
    table.intervals_.prefer_huge_pages();
    table.words_.prefer_huge_pages();
    return table;
  }

  bool allocated() const { return intervals_.allocated(); }
  std::size_t bytes() const {
    return intervals_.size() * sizeof(SuffixInterval) + words_.size() * sizeof(std::uint64_t);
  }

  SuffixInterval interval(std::int64_t prefix) const { return intervals_[static_cast<std::size_t>(prefix)]; }
  void prefetch_interval(std::int64_t prefix) const {
    __builtin_prefetch(&intervals_[static_cast<std::size_t>(prefix)]);
  }
  bool holds_word(std::int64_t word) const {
    return (words_[static_cast<std::size_t>(word / kWordsOfPrefix)] >> (word % kWordsOfPrefix) & 1) != 0;
  }

  // Records suffix array entries [begin, end), which hold either every
  // suffix of a prefix or none: codes_of(i), asked in order, gives entry
  // i's codes. Ranges that share no prefix may be recorded on several
  // threads at once.
  template <class CodesOf>
  void record(std::int64_t begin, std::int64_t end, const CodesOf& codes_of) {
    std::int32_t prefix = -1;
    std::int64_t lo = begin;
    std::uint64_t words = 0;
    for (std::int64_t i = begin; i <= end; ++i) {
      const Codes codes = i < end ? codes_of(i) : Codes{};  // none at the end closes the last run
      if (codes.prefix != prefix) {
        if (prefix >= 0) {
          intervals_[static_cast<std::size_t>(prefix)] = {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(i)};
          words_[static_cast<std::size_t>(prefix)] = words;
        }
        prefix = codes.prefix;
        lo = i;
        words = 0;
      }
      if (codes.word >= 0) words |= std::uint64_t{1} << (codes.word % kWordsOfPrefix);
    }
  }

 private:
  friend class SuffixIndex;  // saves the table with the index, and maps it back
  static constexpr std::int32_t kWordsOfPrefix = 1 << (2 * (kWordLetters - kLetters));
  static_assert(kWordsOfPrefix == 64, "a prefix's words fill one bitmap word");

  LazyArray<SuffixInterval> intervals_;  // by prefix code; empty for a prefix the data lacks
  LazyArray<std::uint64_t> words_;       // by prefix code, a bit for each word that begins with it
};

}  // namespace rovalta
