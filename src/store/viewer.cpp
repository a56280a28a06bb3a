/*
 * Cuts the requested stretch down to the loaded positions and copies it out.
 */
#include "store/viewer.h"

#include <algorithm>

namespace rovalta {

std::string fetch_subsequence(const Store& store, std::int32_t start, std::int32_t count) {
  const std::int64_t from = std::max<std::int64_t>(start, 0);
  // Widened before adding, so start + count cannot overflow 32 bits.
  const std::int64_t to = std::min<std::int64_t>(std::int64_t{start} + count, store.c);
  if (from >= to) return {};
  return std::string(reinterpret_cast<const char*>(store.xrom.data()) + from, static_cast<std::size_t>(to - from));
}

}  // namespace rovalta
