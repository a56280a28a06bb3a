#include "store/store.h"

#include <new>

namespace rovalta {

namespace {
constexpr std::size_t kKeysBelowZero = 2;
}

Store::Store(std::int32_t capacity) : len_arr(capacity), xrom_m(kQueryCapacity) {}

Status Store::allocate_store() try {
  const std::size_t elements = static_cast<std::size_t>(len_arr) + kMargin;
  // Nothing may read past the margin: there, a read faults.
  xrom = LazyArray<std::uint8_t>(elements, Sharing::process, Guard::after);
  xrom.prefer_huge_pages();  // loads write it from the front, in order
  find_tandem = PositionArray<bool>(elements, kKeysBelowZero);
  find_tandem_old = PositionArray<std::int32_t>(elements, kKeysBelowZero);
  tandem_array = SlotArray(elements);
  progress = PositionArray<bool>(elements, 0);
  return {};
} catch (const std::bad_alloc&) {
  return Status::out_of_memory();
}

void Store::reset_search_arrays() {
  find_tandem_old.clear_below(len_arr);
  tandem_array.clear_below(static_cast<std::size_t>(len_arr));
  find_tandem.clear_below(len_arr);
  progress.clear_below(len_arr);
  processed_count.reset();
  filled_count.reset();
}

}  // namespace rovalta
