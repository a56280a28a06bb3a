#include "results/repeat_plane.h"

namespace rovalta {

RepeatPlane read_repeat_plane(const SearchResults& results) {
  RepeatPlane plane;
  const SearchRequest* request = results.request();
  if (!request) return plane;
  const Store& store = *results.store();
  plane.pattern = request->kind == SearchKind::pattern;
  plane.width = plane.pattern ? store.count_array_manual : store.c;
  plane.height = store.c;
  const RepeatKind kind = results.repeat_kind();
  const bool backward_second = !plane.pattern && request->inverted;
  results.for_each_slot([&](std::int64_t, const std::string& slot) {
    // The searches write every field as a number; a text that is not one
    // ends that slot's records.
    for_each_record(slot, [&](const RecordFields& f) {
      const auto [f1, f2, f3, f4] = f;
      // A tandem search's second copy read backwards runs down from its last letter, f4 - 1.
      const std::int32_t y = backward_second ? f4 - 1 : f2;
      plane.segments.push_back({f1, y, f3, kind, f});
    });
    return true;
  });
  return plane;
}

}  // namespace rovalta
