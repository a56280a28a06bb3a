#include "results/repeat_plane.h"

#include <algorithm>

#include "kernels/letters.h"

namespace rovalta {

namespace {

// The letters of a record's copies that differ, compared as its search
// compares them: a tandem copy with the other's letter or its complement, a
// pattern with the buffer, either read forwards or backwards.
std::int32_t count_mismatches(const Store& store, const SearchRequest& request, const RepeatRecord& record) {
  const bool pattern = request.kind == SearchKind::pattern;
  const SequenceView sequence = store.sequence();
  const std::int64_t letter_count = sequence.letter_count();
  const std::uint8_t* first = pattern ? store.query().data : sequence.data;
  const std::int64_t first_end = pattern ? store.query().length : letter_count;
  // The second copy's letter k lies at origin + k * direction.
  const std::int64_t origin = request.inverted && !pattern ? std::int64_t{record.end} - 1 : record.start;
  const int direction = request.inverted ? -1 : 1;
  const Rule rule = pattern ? Rule::pattern : request.complement ? Rule::complement : Rule::plain;
  std::int32_t mismatches = 0;
  for (std::int64_t k = 0; k < record.length; ++k) {
    const std::int64_t at = std::int64_t{record.search_index} + k, second = origin + k * direction;
    if (at < 0 || at >= first_end || second < 0 || second >= letter_count) break;
    mismatches += target_of(rule, first[at]) != sequence.data[second];
  }
  return mismatches;
}

}  // namespace

StatusOr<RepeatPlane> read_repeat_plane(const SearchResults& results, std::size_t most_records) {
  RepeatPlane plane;
  if (Status added = add_repeat_records(plane, results, most_records); !added.ok()) return added;
  return plane;
}

Status add_repeat_records(RepeatPlane& plane, const SearchResults& results, std::size_t most_records) {
  const SearchRequest* request = results.request();
  if (!request) return {};
  const Store& store = *results.store();
  plane.pattern = request->kind == SearchKind::pattern;
  plane.width = plane.pattern ? store.query().length : store.sequence().letter_count();
  plane.height = store.sequence().letter_count();
  const RepeatKind kind = results.repeat_kind();
  plane.kinds.push_back(kind);
  plane.min_length = request->min_length;
  plane.mismatches_forgiven = request->mismatches_forgiven();
  const bool backward_second = !plane.pattern && request->inverted;
  Status read;
  bool too_many = false;
  results.for_each_slot([&](std::int64_t, const std::string& slot) {
    // The searches write every field as a number: a text that is not one is
    // said, as the records file says it, rather than drawn without its slot.
    read = for_each_record(slot, [&](const RepeatRecord& record) {
      too_many = too_many || plane.segments.size() >= most_records;
      if (too_many) return;
      // A tandem search's second copy read backwards runs down from its last letter, end - 1.
      const std::int32_t y = backward_second ? record.end - 1 : record.start;
      plane.segments.push_back({record.search_index, y, record.length, kind, record,
                                plane.mismatches_forgiven > 0 ? count_mismatches(store, *request, record) : 0});
    });
    return read.ok() && !too_many;
  });
  if (!read.ok()) return read;
  if (too_many)
    return Status{Status::Code::too_much_work, "the search found more than " + std::to_string(most_records) +
                                                   " records, more than a dot plot draws; a longer minimum length "
                                                   "finds fewer"};
  return {};
}

}  // namespace rovalta
