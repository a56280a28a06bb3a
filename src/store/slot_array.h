// One text slot per position: each slot is one pointer-sized reference to a
// separately allocated text, null while the slot is empty.
//
// A slot has one writer at a time, which only appends; readers on other
// threads may copy or test a slot meanwhile. An append writes its bytes into
// spare room and then publishes the new length, so a reader sees the text
// before or after the append, never in between. When the room runs out the
// writer moves the text to a larger block and swaps the reference under a
// lock that readers hold while they copy, so the old block is freed only
// once no reader can still be copying it.
//
// Slots that no append will touch again can be spilled: their texts go to a
// file of the array's own and leave memory, and a read brings them back, so
// that the memory of a search's slots stays bounded however much it finds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/dirty_pages.h"
#include "store/lazy_array.h"
#include "store/spin_locks.h"

namespace rovalta {

class SlotArray {
 public:
  SlotArray() = default;
  explicit SlotArray(std::size_t slots);
  ~SlotArray();
  SlotArray(SlotArray&& other) noexcept { *this = std::move(other); }
  SlotArray& operator=(SlotArray&&) noexcept;
  SlotArray(const SlotArray&) = delete;
  SlotArray& operator=(const SlotArray&) = delete;

  bool allocated() const { return refs_.allocated(); }
  std::size_t size() const { return refs_.size(); }

  // Appends `text` to the slot; true when the slot was empty before. Throws
  // std::bad_alloc when memory runs out; the slot then keeps its earlier text.
  bool append(std::size_t slot, std::string_view text);
  // A copy of the slot's text as it stood after some whole append.
  std::string read(std::size_t slot) const;
  bool filled(std::size_t slot) const { return load_ref(slot, std::memory_order_relaxed) != nullptr; }
  // The first filled slot in [from, end), or end; pages of slots that no
  // append has written are skipped unread.
  std::size_t next_filled(std::size_t from, std::size_t end) const;

  // Keeps slots 0 to kept - 1 and gives the rest back; they must be empty.
  void shrink(std::size_t kept) {
    refs_.shrink(kept);
    filled_.shrink(kept / 64 + 1);
  }

  // Empties slots 0 to end - 1 and frees their texts; later slots keep theirs.
  // No append or read may run meanwhile.
  void clear_below(std::size_t end);

  // Bytes that the texts in memory take; any thread.
  std::size_t text_bytes() const { return text_bytes_.load(std::memory_order_relaxed); }
  // Moves the texts of the filled slots below `end` to the spill file (a
  // temporary without a name, made at the first spill) and frees them; a
  // read of such a slot reads the file. For slots that no append will touch
  // again, by one thread at a time, while readers read. False when the file
  // cannot be made or written: the texts then stay in memory, and later
  // calls do nothing.
  bool spill_below(std::size_t end);

 private:
  struct Text;
  std::atomic_ref<Text*> ref(std::size_t slot) const { return std::atomic_ref<Text*>(const_cast<Text*&>(refs_[slot])); }
  // A slot on a page that no append has written is empty, and is not read:
  // the read would map the shared zero page, and the first append there
  // would then flush it from every worker's TLB.
  Text* load_ref(std::size_t slot, std::memory_order order) const {
    return dirty_.marked(slot * sizeof(Text*)) ? ref(slot).load(order) : nullptr;
  }
  void free_range(std::size_t begin, std::size_t end);
  void release_texts();
  void release(Text* text);
  // Writes `bytes` at the spill file's end; its offset, or -1 on failure.
  std::int64_t write_spilled(std::string_view bytes);
  std::string read_spilled(std::uint64_t at) const;
  std::atomic_ref<std::uint64_t> filled_word(std::size_t slot) const {
    return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(filled_[slot / 64]));
  }

  LazyArray<Text*> refs_;
  // A bit for each slot, set once its first text is published: the walk
  // over filled slots reads these instead of every reference of a page.
  LazyArray<std::uint64_t> filled_;
  DirtyPages dirty_;
  // Guards the swap to a larger block against readers of the old one.
  mutable StripedSpinLocks move_locks_{256};

  std::atomic<std::size_t> text_bytes_{0};
  int spill_fd_ = -1;
  std::uint64_t spill_end_ = 0;   // bytes written to the spill file
  std::size_t spilled_below_ = 0;  // no spill looks below this: those slots are spilled or empty
  bool spill_failed_ = false;
};

}  // namespace rovalta
