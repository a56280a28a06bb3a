// The subsequence viewer: a stretch of the chromosome buffer as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <vector>

#include "store/loader.h"
#include "store/store.h"

namespace rovalta {

// The bytes of xrom at start, start + 1, ..., start + count - 1 that lie in
// the loaded data (0 <= p < c); positions outside give nothing. Each byte
// stands for the character with the same code.
std::string fetch_subsequence(const Store& store, std::int32_t start, std::int32_t count);

// `letters` as the other strand reads them: backwards, each nucleotide code
// complemented (A-T, C-G and the IUPAC pairs, see complement_code) in its
// own case; any other byte stays as it is.
std::string reverse_complement_letters(std::string_view letters);

// The letters of each record, for the finders that read the records one by
// one.
std::vector<std::string_view> letters_of_records(const SequenceView& sequence,
                                                 const std::vector<SequenceRecord>& records);

}  // namespace rovalta
