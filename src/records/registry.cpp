/*
 * Decides whether a found repeat is new, then stores it as text in a slot and lets readers walk
 * the filled slots. register_tandem only answers and updates the owner of a key; writing the
 * record is a separate call to add_tandem_record.
 */
#include "records/registry.h"

#include <charconv>
#include <string_view>

namespace rovalta {

namespace {
// The rule's arithmetic is 32-bit and wraps, so a huge step cannot overflow.
std::int32_t wrap(std::int64_t value) { return static_cast<std::int32_t>(value); }
}  // namespace

bool register_tandem(Store& store, std::int32_t key, std::int32_t search_index, std::int32_t step, bool exclude_duplicates) {
  SearchArrays& arrays = store.search_arrays();
  const std::int32_t window = wrap(2 * std::int64_t{step});
  // Held to the end of the function, so the test of the owner and its change are one step for
  // others that lock the same key.
  StripedSpinLocks::Guard guard(arrays.registry_locks, static_cast<std::uint64_t>(std::int64_t{key} + 2));
  if (!arrays.find_tandem.get(key) || wrap(std::int64_t{search_index} - arrays.find_tandem_old.get(key)) > window) {
    arrays.find_tandem.set(key, true);
    arrays.find_tandem_old.set(key, search_index);
  }
  const std::int32_t owner = arrays.find_tandem_old.get(key);
  if (owner == search_index || !exclude_duplicates) return true;
  // Slides the owner along a chain of repeats so the next one is still in reach. With step 3,
  // owner 10 and index 16 move it to 13; index 19 is then 6 away and a duplicate, where from 10 it
  // would be 9 away and new.
  if (owner == wrap(std::int64_t{search_index} - window))
    arrays.find_tandem_old.set(key, wrap(std::int64_t{search_index} - step));
  return false;
}

std::size_t format_repeat_record(char* out, std::int32_t f1, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
  char* p = out;
  // `out` must have room for kMaxRecordLength characters. The text ends in a carriage return, with
  // no null, so the returned length has to travel with it.
  char* const end = out + kMaxRecordLength;
  p = std::to_chars(p, end, f1).ptr;
  *p++ = '/';
  p = std::to_chars(p, end, f2).ptr;
  *p++ = '/';
  p = std::to_chars(p, end, f3).ptr;
  *p++ = '/';
  p = std::to_chars(p, end, f4).ptr;
  *p++ = '\r';
  return static_cast<std::size_t>(p - out);
}

void add_tandem_record(Store& store, std::int32_t search_index, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
  char record[kMaxRecordLength];
  const std::size_t length = format_repeat_record(record, search_index, f2, f3, f4);
  const std::int64_t slot = std::int64_t{search_index} + 1;
  SearchArrays& arrays = store.search_arrays();
  // The count rises only if append returns true and the slot lies below real_len, the same bound
  // at which next_filled_slot stops.
  if (arrays.tandem_array.append(static_cast<std::size_t>(slot), std::string_view(record, length)) &&
      slot < store.sequence().real_len)
    arrays.filled_count.add(1);
}

std::string read_tandem_slot(const Store& store, std::int64_t slot) {
  return store.search_arrays().tandem_array.read(static_cast<std::size_t>(slot));
}

std::int64_t next_filled_slot(const Store& store, std::int64_t from) {
  // The end doubles as the answer for no filled slot when `from` is already there; a negative
  // length counts as empty.
  const std::int64_t end = std::max<std::int64_t>(store.sequence().real_len, 0);
  const SlotArray& slots = store.search_arrays().tandem_array;
  return from >= end ? end
                     : static_cast<std::int64_t>(
                           slots.next_filled(static_cast<std::size_t>(from), static_cast<std::size_t>(end)));
}

bool tandem_slot_filled(const Store& store, std::int64_t slot) {
  return store.search_arrays().tandem_array.filled(static_cast<std::size_t>(slot));
}

}  // namespace rovalta
