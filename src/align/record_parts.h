// The records cut into parts of at most a fixed number of letters, for the
// finders that scan them on many workers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rovalta {

struct RecordPart {
  std::size_t record;       // its index among the records
  std::int64_t begin, end;  // the part's letters [begin, end) of the record
};

inline std::vector<RecordPart> parts_of_records(const std::vector<std::string_view>& records,
                                                std::int64_t letters) {
  std::vector<RecordPart> parts;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const auto size = static_cast<std::int64_t>(records[r].size());
    for (std::int64_t begin = 0; begin < size; begin += letters)
      parts.push_back({r, begin, std::min(size, begin + letters)});
  }
  return parts;
}

}  // namespace rovalta
