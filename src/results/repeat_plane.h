// Each record of a search as a line segment in the plane of first copy
// against second: what a dot plot draws.
#pragma once

#include <cstdint>
#include <vector>

#include "records/repeat_records.h"
#include "run/search_results.h"

namespace rovalta {

// One record in the plane of first copy (x) against second copy (y): from
// (x, y) over `length` letters, up the diagonal for direct and complementary
// copies, down it for mirrored and reverse complemented ones, whose second
// copy is read backwards. For a pattern search x is the pattern offset and y
// the buffer position.
struct RepeatSegment {
  std::int32_t x, y, length;
  RepeatKind kind;
  RepeatRecord record;  // as the slot holds it
  // Between the copies, as the search compared them; counted only when the
  // search forgave any, else 0.
  std::int32_t mismatches = 0;

  bool descending() const { return kind == RepeatKind::mirror || kind == RepeatKind::reverse_complement; }
  bool operator==(const RepeatSegment&) const = default;
};

struct RepeatPlane {
  std::vector<RepeatSegment> segments;  // in slot order
  std::int64_t width = 0;               // x runs over [0, width): the buffer, or the pattern
  std::int64_t height = 0;              // y runs over [0, height): the buffer
  bool pattern = false;
  // The kind of each search the records come from, in order, as the plot's
  // title names them: one, or those of --kinds; none before any search.
  std::vector<RepeatKind> kinds;
  std::int32_t min_length = 0;
  std::int32_t mismatches_forgiven = 0;  // per candidate; 0 in the exact mode
};

// Records a dot plot takes at most: 40 bytes each, and past some millions a
// plot shows no more than density (a chromosome at length 20 has 179 M).
inline constexpr std::size_t kMostPlottedRecords = 10'000'000;

// The records of every filled slot (SearchResults::for_each_slot), as the
// files hold them, read once; empty before any search. A record that is not four numbers
// fails the read with the conversion's message; more than `most_records`
// fail it with too_much_work.
StatusOr<RepeatPlane> read_repeat_plane(const SearchResults& results, std::size_t most_records = kMostPlottedRecords);

// Adds the records of `results`, a further search of the same load (a kind
// of --kinds), to `plane`, as read_repeat_plane reads them; `most_records`
// bounds the plane's records of all its searches.
Status add_repeat_records(RepeatPlane& plane, const SearchResults& results,
                          std::size_t most_records = kMostPlottedRecords);

}  // namespace rovalta
