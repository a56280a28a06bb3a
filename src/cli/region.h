// A stretch of one sequence record named as samtools faidx and seqkit
// subseq name it: NAME, NAME:START or NAME:START-END, 1-based and
// inclusive. A name may itself hold ":"; only a last part that reads as
// positions is taken as them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/status.h"
#include "store/loader.h"

namespace rovalta::cli {

struct Region {
  std::string name;
  std::int64_t first = 1;  // 1-based
  std::optional<std::int64_t> last;  // 1-based, inclusive; unset: to the record's end
};

// The region `text` names, or why it names none (positions count from 1,
// and the end is not before the start).
StatusOr<Region> parse_region(std::string_view text);

// The store positions [begin, end) of `region` among the loaded records;
// fails when no record, or more than one, has its name, or when it runs
// past its record's end. `option` names the option in the messages.
StatusOr<std::pair<std::int64_t, std::int64_t>> resolve_region(const Region& region,
                                                               const std::vector<SequenceRecord>& records,
                                                               const std::string& option);

}  // namespace rovalta::cli
