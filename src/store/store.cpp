#include "store/store.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <new>

namespace rovalta {

namespace {
constexpr std::size_t kKeysBelowZero = 2;
// What each letter of the capacity reserves: the buffer, the two flag
// arrays, the old keys and the slot references.
constexpr std::size_t kReservedBytesPerLetter =
    sizeof(std::uint8_t) + 2 * sizeof(bool) + sizeof(std::int32_t) + sizeof(void*);
constexpr std::size_t kThreadStackUnderLimit = 1 << 20;

// Under an address-space limit, what each thread takes by default would use
// most of the room: a malloc arena of its own (64 MiB of address space) and
// a stack of ulimit -s (8 MiB). One shared arena costs little speed, and no
// worker recurses deeply.
void leave_room_for_data() {
  mallopt(M_ARENA_MAX, 1);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  if (pthread_attr_setstacksize(&attributes, kThreadStackUnderLimit) == 0)
    pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
}
}  // namespace

Store::Store(std::int32_t capacity) : len_arr(capacity), xrom_m(kQueryCapacity), requested_capacity_(capacity) {}

Status Store::allocate_store() try {
  if (const std::optional<std::size_t> left = address_space_left()) {
    leave_room_for_data();
    const std::size_t fits = *left / 2 / kReservedBytesPerLetter;
    cut_to_limit_ = fits < static_cast<std::size_t>(requested_capacity_);
    len_arr = cut_to_limit_ ? static_cast<std::int32_t>(fits) : requested_capacity_;
  }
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

void Store::shrink_to_loaded() {
  len_arr = c;
  const std::size_t elements = static_cast<std::size_t>(len_arr) + kMargin;
  // The buffer keeps its size: its margin must end at its guard page.
  find_tandem.shrink(elements);
  find_tandem_old.shrink(elements);
  tandem_array.shrink(elements);
  progress.shrink(elements);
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
