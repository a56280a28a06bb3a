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

Store::Store(std::int32_t capacity) : len_arr_(capacity), requested_capacity_(capacity), xrom_m_(kQueryCapacity) {}

Status Store::allocate_store() try {
  if (const std::optional<std::size_t> left = address_space_left()) {
    leave_room_for_data();
    const std::size_t fits = *left / 2 / kReservedBytesPerLetter;
    cut_to_limit_ = fits < static_cast<std::size_t>(requested_capacity_);
    len_arr_ = cut_to_limit_ ? static_cast<std::int32_t>(fits) : requested_capacity_;
  }
  const std::size_t elements = static_cast<std::size_t>(len_arr_) + kMargin;
  // Nothing may read past the margin: there, a read faults.
  xrom_ = LazyArray<std::uint8_t>(elements, Sharing::process, Guard::after);
  xrom_.prefer_huge_pages();  // loads write it from the front, in order
  arrays_.find_tandem = PositionArray<bool>(elements, kKeysBelowZero);
  arrays_.find_tandem_old = PositionArray<std::int32_t>(elements, kKeysBelowZero);
  arrays_.tandem_array = SlotArray(elements);
  arrays_.progress = PositionArray<bool>(elements, 0);
  return {};
} catch (const std::bad_alloc&) {
  return Status::out_of_memory();
}

void Store::shrink_to_loaded() {
  len_arr_ = c_;
  const std::size_t elements = static_cast<std::size_t>(len_arr_) + kMargin;
  // The buffer keeps its size: its margin must end at its guard page.
  arrays_.find_tandem.shrink(elements);
  arrays_.find_tandem_old.shrink(elements);
  arrays_.tandem_array.shrink(elements);
  arrays_.progress.shrink(elements);
}

void Store::reset_search_arrays() {
  arrays_.find_tandem_old.clear_below(len_arr_);
  arrays_.tandem_array.clear_below(static_cast<std::size_t>(len_arr_));
  arrays_.find_tandem.clear_below(len_arr_);
  arrays_.progress.clear_below(len_arr_);
  arrays_.processed_count.reset();
  arrays_.filled_count.reset();
}

Store::LoadArea Store::begin_load() {
  ++load_generation_;  // whatever happens next, the index must look again
  return {xrom_.data(), c_, len_arr_};
}

void Store::keep_letters(std::int32_t c) { c_ = std::clamp(c, 0, len_arr_); }

void Store::finish_load() { real_len_ = c_; }

Status Store::append_letters(std::string_view letters, LoadEnd end) {
  const LoadArea area = begin_load();
  if (letters.size() > static_cast<std::size_t>(area.capacity - area.filled))
    return {Status::Code::capacity_exceeded, "the letters do not fit in the buffer"};
  std::copy(letters.begin(), letters.end(), area.data + area.filled);
  keep_letters(area.filled + static_cast<std::int32_t>(letters.size()));
  if (end == LoadEnd::finished) finish_load();
  return {};
}

void Store::set_query(std::string_view pattern) {
  pattern = pattern.substr(0, kQueryCapacity);
  std::copy(pattern.begin(), pattern.end(), xrom_m_.data());
  count_array_manual_ = static_cast<std::int32_t>(pattern.size());
}

}  // namespace rovalta
