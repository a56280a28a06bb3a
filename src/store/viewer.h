// The subsequence viewer: a stretch of the chromosome buffer as text.
#pragma once

#include <cstdint>
#include <string>

#include "store/store.h"

namespace rovalta {

// The bytes of xrom at start, start + 1, ..., start + count - 1 that lie in
// the loaded data (0 <= p < c); positions outside give nothing. Each byte
// stands for the character with the same code.
std::string fetch_subsequence(const Store& store, std::int32_t start, std::int32_t count);

}  // namespace rovalta
