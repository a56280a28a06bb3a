// Read-only views of the loaded data, for code that works while a run lasts
// and must not reach into the store for anything else.
#pragma once

#include <cstdint>

namespace rovalta {

struct SequenceView {
  const std::uint8_t* data = nullptr;  // xrom; zeros follow the filled positions
  std::int32_t c = 0;                  // filled positions: 0 .. c - 1
  std::int64_t real_len = 0;           // where the backward readings start

  // The letters loaded, c, under the name the layers above the store use.
  std::int32_t letter_count() const { return c; }
};

struct QueryView {
  const std::uint8_t* data = nullptr;  // xrom_m
  std::int32_t length = 0;             // count_array_manual
};

}  // namespace rovalta
