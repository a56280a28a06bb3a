#include "store/slot_array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace rovalta {

// Header of a slot's text block; the bytes follow it in the same allocation.
struct SlotArray::Text {
  std::atomic<std::uint32_t> length;
  std::uint32_t capacity;

  char* bytes() { return reinterpret_cast<char*>(this + 1); }

  static Text* allocate(std::size_t capacity) {
    void* raw = std::malloc(sizeof(Text) + capacity);
    if (!raw) throw std::bad_alloc();
    Text* text = new (raw) Text;
    text->length.store(0, std::memory_order_relaxed);
    text->capacity = static_cast<std::uint32_t>(capacity);
    return text;
  }
  static void release(Text* text) {
    text->~Text();
    std::free(text);
  }
};

namespace {
// Most slots hold one or two records; start small, then double.
constexpr std::size_t kFirstCapacity = 40;
}  // namespace

SlotArray::SlotArray(std::size_t slots) : refs_(slots), filled_(slots / 64 + 1), dirty_(slots * sizeof(Text*)) {}

SlotArray::~SlotArray() { release_texts(); }

SlotArray& SlotArray::operator=(SlotArray&& other) noexcept {
  if (this != &other) {
    release_texts();
    refs_ = std::move(other.refs_);
    filled_ = std::move(other.filled_);
    dirty_ = std::move(other.dirty_);
  }
  return *this;
}

bool SlotArray::append(std::size_t slot, std::string_view text) {
  Text* current = load_ref(slot, std::memory_order_relaxed);
  const std::size_t length = current ? current->length.load(std::memory_order_relaxed) : 0;
  const std::size_t needed = length + text.size();
  if (needed > UINT32_MAX) throw std::bad_alloc();
  if (current && needed <= current->capacity) {
    std::memcpy(current->bytes() + length, text.data(), text.size());
    current->length.store(static_cast<std::uint32_t>(needed), std::memory_order_release);
    return false;
  }
  std::size_t capacity = current ? std::size_t{current->capacity} * 2 : kFirstCapacity;
  capacity = std::min<std::size_t>(std::max(capacity, needed), UINT32_MAX);
  Text* grown = Text::allocate(capacity);
  if (current) std::memcpy(grown->bytes(), current->bytes(), length);
  std::memcpy(grown->bytes() + length, text.data(), text.size());
  grown->length.store(static_cast<std::uint32_t>(needed), std::memory_order_relaxed);
  dirty_.mark(slot * sizeof(Text*));
  {
    StripedSpinLocks::Guard guard(move_locks_, slot);
    ref(slot).store(grown, std::memory_order_release);
  }
  if (!current) {
    // Released: a walk that sees the bit sees the text.
    filled_word(slot).fetch_or(std::uint64_t{1} << (slot % 64), std::memory_order_release);
    return true;
  }
  Text::release(current);
  return false;
}

std::size_t SlotArray::next_filled(std::size_t from, std::size_t end) const {
  constexpr std::size_t kSlotsPerPage = kPageSize / sizeof(Text*);
  end = std::min(end, size());
  std::size_t slot = from;
  while (slot < end) {
    slot = dirty_.next_marked(slot * sizeof(Text*), end * sizeof(Text*)) / sizeof(Text*);
    const std::size_t page_end = std::min(end, (slot / kSlotsPerPage + 1) * kSlotsPerPage);
    while (slot < page_end) {
      const std::uint64_t later = filled_word(slot).load(std::memory_order_acquire) >> (slot % 64);
      if (later != 0) return std::min(slot + static_cast<std::size_t>(__builtin_ctzll(later)), end);
      slot = (slot / 64 + 1) * 64;
    }
  }
  return end;
}

std::string SlotArray::read(std::size_t slot) const {
  StripedSpinLocks::Guard guard(move_locks_, slot);
  Text* text = load_ref(slot, std::memory_order_acquire);
  if (!text) return {};
  const std::uint32_t length = text->length.load(std::memory_order_acquire);
  return std::string(text->bytes(), length);
}

void SlotArray::free_range(std::size_t begin, std::size_t end) {
  for (std::size_t slot = next_filled(begin, end); slot < end; slot = next_filled(slot + 1, end))
    Text::release(refs_[slot]);
}

void SlotArray::release_texts() {
  if (!allocated()) return;
  dirty_.drain(size() * sizeof(Text*), [this](std::size_t begin, std::size_t stop) {
    free_range(begin / sizeof(Text*), stop / sizeof(Text*));
  });
}

void SlotArray::clear_below(std::size_t end) {
  dirty_.drain(std::min(end, size()) * sizeof(Text*), [this](std::size_t begin, std::size_t stop) {
    const std::size_t first = begin / sizeof(Text*), last = stop / sizeof(Text*);
    free_range(first, last);
    refs_.zero(first, last);
    // The range starts on a page, so at a word; it may end inside one.
    filled_.zero(first / 64, last / 64);
    if (last % 64 != 0) filled_[last / 64] &= ~std::uint64_t{0} << (last % 64);
  });
}

}  // namespace rovalta
