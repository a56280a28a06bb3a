// A stretch of one sequence record named as samtools faidx and seqkit
// subseq name it: NAME, NAME:START or NAME:START-END, 1-based and
// inclusive. A name may itself hold ":": when the whole text is the name
// of a record it names that record, and only otherwise is a last part that
// reads as positions taken as them. A name in braces is taken whole,
// positions or not: {chr1:100-200}, or {chr1:100-200}:5-10.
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
  std::string text;  // as given, for the messages
  std::string name;
  std::int64_t first = 1;  // 1-based
  std::optional<std::int64_t> last;  // 1-based, inclusive; unset: to the record's end
  // The text, without braces, ended in positions: a record named by the
  // whole text is the one meant instead.
  bool whole_text_may_be_name = false;
};

// The region `text` names, or why it names none: no text, a brace left
// open or followed by other than positions, a start below 1, an end before
// the start. `option` names the option in the messages.
StatusOr<Region> parse_region(std::string_view text, const std::string& option);

// The store positions [begin, end) of `region` among the loaded records;
// fails when no record, or more than one, has its name, when the whole text
// and the part before its positions both name records, or when it runs
// past its record's end.
StatusOr<std::pair<std::int64_t, std::int64_t>> resolve_region(const Region& region,
                                                               const std::vector<SequenceRecord>& records,
                                                               const std::string& option);

}  // namespace rovalta::cli
