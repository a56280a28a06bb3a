/*
 * Cuts letters out of the loaded sequence for display and for code that takes plain text, and
 * turns text into its reverse complement. Two of the functions return strings of their own, while
 * the third returns views into the store's buffer.
 */
#include "store/viewer.h"

#include <algorithm>

#include "store/nucleotides.h"

namespace rovalta {

std::string fetch_subsequence(const Store& store, std::int32_t start, std::int32_t count) {
  const SequenceView sequence = store.sequence();
  const std::int64_t from = std::max<std::int64_t>(start, 0);
  // Added in 64 bits, so a start near the top of the int32 range cannot overflow. With start -3
  // and count 5 the range becomes 0 to 2, which gives two letters.
  const std::int64_t to = std::min<std::int64_t>(std::int64_t{start} + count, sequence.c);
  if (from >= to) return {};
  return std::string(reinterpret_cast<const char*>(sequence.data) + from, static_cast<std::size_t>(to - from));
}

std::string reverse_complement_letters(std::string_view letters) {
  std::string turned(letters.rbegin(), letters.rend());
  for (char& x : turned) {
    const auto code = static_cast<std::uint8_t>(x);
    const bool lower = code >= 'a' && code <= 'z';
    const std::uint8_t upper = lower ? static_cast<std::uint8_t>(code - 'a' + 'A') : code;
    // The test runs on the upper-case code, and the case is put back afterwards: 'a' is looked up
    // as 'A' and becomes 't'.
    if (!is_nucleotide_code(upper)) continue;
    const std::uint8_t complement = complement_code(upper);
    x = static_cast<char>(lower ? complement - 'A' + 'a' : complement);
  }
  return turned;
}

std::vector<std::string_view> letters_of_records(const SequenceView& sequence,
                                                 const std::vector<SequenceRecord>& records) {
  // The views copy nothing, so they hold only while the buffer stays in place and unchanged.
  std::vector<std::string_view> letters;
  for (const SequenceRecord& record : records)
    letters.emplace_back(reinterpret_cast<const char*>(sequence.data) + record.begin,
                         static_cast<std::size_t>(record.end - record.begin));
  return letters;
}

}  // namespace rovalta
