#include "results/repeat_plane.h"

#include <algorithm>

#include "kernels/letters.h"

namespace rovalta {

namespace {

// The letters of a record's copies that differ, compared as its search
// compares them: a tandem copy with the other's letter or its complement, a
// pattern with the buffer, either read forwards or backwards.
std::int32_t count_mismatches(const Store& store, const SearchRequest& request, const RecordFields& f) {
  const auto [f1, f2, f3, f4] = f;
  const bool pattern = request.kind == SearchKind::pattern;
  const std::uint8_t* first = pattern ? store.query().data : store.xrom.data();
  const std::int64_t first_end = pattern ? store.query().length : store.c;
  // The second copy's letter k lies at origin + k * direction.
  const std::int64_t origin = request.inverted && !pattern ? std::int64_t{f4} - 1 : f2;
  const int direction = request.inverted ? -1 : 1;
  const Rule rule = pattern ? Rule::pattern : request.complement ? Rule::complement : Rule::plain;
  std::int32_t mismatches = 0;
  for (std::int64_t k = 0; k < f3; ++k) {
    const std::int64_t at = std::int64_t{f1} + k, second = origin + k * direction;
    if (at < 0 || at >= first_end || second < 0 || second >= store.c) break;
    mismatches += target_of(rule, first[at]) != store.xrom[static_cast<std::size_t>(second)];
  }
  return mismatches;
}

}  // namespace

StatusOr<RepeatPlane> read_repeat_plane(const SearchResults& results, std::size_t most_records) {
  RepeatPlane plane;
  const SearchRequest* request = results.request();
  if (!request) return plane;
  const Store& store = *results.store();
  plane.pattern = request->kind == SearchKind::pattern;
  plane.width = plane.pattern ? store.count_array_manual : store.c;
  plane.height = store.c;
  const RepeatKind kind = results.repeat_kind();
  plane.kind = kind;
  plane.min_length = request->min_length;
  plane.mismatches_forgiven = request->mismatches_forgiven();
  const bool backward_second = !plane.pattern && request->inverted;
  Status read;
  bool too_many = false;
  results.for_each_slot([&](std::int64_t, const std::string& slot) {
    // The searches write every field as a number: a text that is not one is
    // said, as the records file says it, rather than drawn without its slot.
    read = for_each_record(slot, [&](const RecordFields& f) {
      too_many = too_many || plane.segments.size() >= most_records;
      if (too_many) return;
      const auto [f1, f2, f3, f4] = f;
      // A tandem search's second copy read backwards runs down from its last letter, f4 - 1.
      const std::int32_t y = backward_second ? f4 - 1 : f2;
      plane.segments.push_back(
          {f1, y, f3, kind, f, plane.mismatches_forgiven > 0 ? count_mismatches(store, *request, f) : 0});
    });
    return read.ok() && !too_many;
  });
  if (!read.ok()) return read;
  if (too_many)
    return Status{Status::Code::too_much_work, "the search found more than " + std::to_string(most_records) +
                                                   " records, more than a dot plot draws; a longer minimum length "
                                                   "finds fewer"};
  return plane;
}

}  // namespace rovalta
