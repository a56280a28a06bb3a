/*
 * Finds which bytes the text holds and numbers them in byte order, so that comparing numbers
 * orders as comparing letters does. With at most 15 of them it packs the text 16 letters to a word
 * and tabulates the nucleotide codes of each four packed letters; otherwise words_ stays
 * unallocated and keys are read from the text itself.
 */
#include "index/prefix_keys.h"

#include <algorithm>
#include <array>
#include <vector>

#include "store/in_parallel.h"
#include "store/nucleotides.h"

namespace rovalta {

PrefixKeys::PrefixKeys(const std::uint8_t* text, std::int32_t n, int workers) : text_(text) {
  // One table for each worker, merged below, so that no two threads write the same one.
  std::vector<std::array<bool, 256>> seen(static_cast<std::size_t>(std::max(workers, 1)));
  in_parallel(static_cast<std::int64_t>(seen.size()), workers, [&](std::int64_t first, std::int64_t last) {
    for (auto k = first; k < last; ++k) {
      auto& mine = seen[static_cast<std::size_t>(k)];
      mine.fill(false);
      const std::int64_t parts = static_cast<std::int64_t>(seen.size());
      for (std::int64_t i = std::int64_t{n} * k / parts; i < std::int64_t{n} * (k + 1) / parts; ++i) mine[text[i]] = true;
    }
  });
  std::array<std::uint64_t, 256> code{};
  std::uint64_t next = 0;
  for (std::size_t b = 1; b < 256; ++b) {
    bool present = false;
    for (const auto& mine : seen) present = present || mine[b];
    // A text of A, C, G, N and T gets the codes 1 to 5 in that order.
    if (present) code[b] = ++next;  // zero stays 0, as the text's end reads
  }
  if (next > 15) return;
  std::array<int, 16> nucleotide;
  nucleotide.fill(-1);  // code 0's too: a zero byte, or past the text's end
  for (std::size_t b = 1; b < 256; ++b)
    if (code[b] != 0) nucleotide[code[b]] = nucleotide_code(static_cast<std::uint8_t>(b));
  quads_.resize(std::size_t{1} << 16);
  for (std::size_t quad = 0; quad < quads_.size(); ++quad) {
    unsigned codes = 0, missing = 0;
    for (int k = 3; k >= 0; --k) {
      const int letter = nucleotide[quad >> (4 * k) & 15];
      codes = codes << 2 | static_cast<unsigned>(std::max(letter, 0));
      missing = missing << 1 | (letter < 0 ? 1u : 0u);
    }
    // The first letter's bit is the highest of the four: if only the second letter is no
    // nucleotide, missing is 0100 in binary.
    quads_[quad] = static_cast<std::uint16_t>(missing << 8 | codes);
  }
  // The words beyond the last letter are zero, so a key near the end can read its following word.
  words_ = LazyArray<std::uint64_t>(static_cast<std::size_t>(most_bytes(n)) / sizeof(std::uint64_t));
  words_.prefer_huge_pages();
  in_parallel(static_cast<std::int64_t>(words_.size()), workers, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t w = first; w < last; ++w) {
      std::uint64_t word = 0;
      for (std::int64_t i = 16 * w; i < 16 * w + 16; ++i) word = word << 4 | (i < n ? code[text[i]] : 0);
      words_[static_cast<std::size_t>(w)] = word;
    }
  });
}

}  // namespace rovalta
