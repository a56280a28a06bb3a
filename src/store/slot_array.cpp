#include "store/slot_array.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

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

// A spilled slot's reference is no block but the place of its text in the
// spill file, shifted left, with the low bit set: blocks are aligned.
constexpr std::uintptr_t kSpilled = 1;
bool is_spilled(const void* ref) { return (reinterpret_cast<std::uintptr_t>(ref) & kSpilled) != 0; }
std::uint64_t spilled_at(const void* ref) { return reinterpret_cast<std::uintptr_t>(ref) >> 1; }
void* spilled_ref(std::uint64_t at) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(at) << 1 | kSpilled); }

// Texts go to the spill file this many bytes at a time.
constexpr std::size_t kSpillBatch = std::size_t{1} << 20;

// A file without a name in the temporary folder: it goes with its last
// descriptor, however the process ends.
int open_spill_file() {
  const char* folder = std::getenv("TMPDIR");
  if (!folder || !*folder) folder = "/tmp";
  const int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = std::string(folder) + "/rovalta-slots.XXXXXX";
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) unlink(name.c_str());
  return named;
}
}  // namespace

SlotArray::SlotArray(std::size_t slots) : refs_(slots), filled_(slots / 64 + 1), dirty_(slots * sizeof(Text*)) {}

SlotArray::~SlotArray() {
  release_texts();
  if (spill_fd_ >= 0) close(spill_fd_);
}

SlotArray& SlotArray::operator=(SlotArray&& other) noexcept {
  if (this != &other) {
    release_texts();
    if (spill_fd_ >= 0) close(spill_fd_);
    refs_ = std::move(other.refs_);
    filled_ = std::move(other.filled_);
    dirty_ = std::move(other.dirty_);
    text_bytes_.store(other.text_bytes_.exchange(0));
    spill_fd_ = std::exchange(other.spill_fd_, -1);
    spill_end_ = std::exchange(other.spill_end_, 0);
    spilled_below_ = std::exchange(other.spilled_below_, 0);
    spill_failed_ = std::exchange(other.spill_failed_, false);
  }
  return *this;
}

void SlotArray::release(Text* text) {
  if (is_spilled(text)) return;  // its bytes are in the file
  text_bytes_.fetch_sub(sizeof(Text) + text->capacity, std::memory_order_relaxed);
  Text::release(text);
}

bool SlotArray::append(std::size_t slot, std::string_view text) {
  Text* current = load_ref(slot, std::memory_order_relaxed);
  if (current && is_spilled(current)) {
    // Not what spilling is for, yet not lost: the slot is read back first.
    const std::string earlier = read_spilled(spilled_at(current));
    Text* back = Text::allocate(earlier.size());
    text_bytes_.fetch_add(sizeof(Text) + back->capacity, std::memory_order_relaxed);
    std::memcpy(back->bytes(), earlier.data(), earlier.size());
    back->length.store(static_cast<std::uint32_t>(earlier.size()), std::memory_order_relaxed);
    {
      StripedSpinLocks::Guard guard(move_locks_, slot);
      ref(slot).store(back, std::memory_order_release);
    }
    current = back;
  }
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
  text_bytes_.fetch_add(sizeof(Text) + capacity, std::memory_order_relaxed);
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
  release(current);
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
  std::uint64_t at;
  {
    StripedSpinLocks::Guard guard(move_locks_, slot);
    Text* text = load_ref(slot, std::memory_order_acquire);
    if (!text) return {};
    if (!is_spilled(text)) {
      const std::uint32_t length = text->length.load(std::memory_order_acquire);
      return std::string(text->bytes(), length);
    }
    at = spilled_at(text);
  }
  // What the file holds at `at` stays until the slot is cleared.
  return read_spilled(at);
}

void SlotArray::free_range(std::size_t begin, std::size_t end) {
  for (std::size_t slot = next_filled(begin, end); slot < end; slot = next_filled(slot + 1, end))
    release(refs_[slot]);
}

std::int64_t SlotArray::write_spilled(std::string_view bytes) {
  if (spill_fd_ < 0) spill_fd_ = open_spill_file();
  if (spill_fd_ < 0) return -1;
  const std::uint64_t at = spill_end_;
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = pwrite(spill_fd_, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(at + done));
    if (wrote <= 0) return -1;
    done += static_cast<std::size_t>(wrote);
  }
  spill_end_ += bytes.size();
  return static_cast<std::int64_t>(at);
}

std::string SlotArray::read_spilled(std::uint64_t at) const {
  // Each text is its length, then its bytes. A read that fails leaves the
  // slot empty rather than holding part of a text.
  std::uint32_t length = 0;
  if (pread(spill_fd_, &length, sizeof length, static_cast<off_t>(at)) != sizeof length) return {};
  std::string text(length, '\0');
  if (pread(spill_fd_, text.data(), length, static_cast<off_t>(at + sizeof length)) != static_cast<ssize_t>(length))
    return {};
  return text;
}

bool SlotArray::spill_below(std::size_t end) {
  end = std::min(end, size());
  if (spill_failed_) return false;
  std::string batch;
  std::vector<std::pair<std::size_t, std::size_t>> placed;  // slot, its offset in the batch
  const auto write_batch = [&] {
    const std::int64_t at = write_spilled(batch);
    if (at < 0) return false;
    for (const auto& [slot, offset] : placed) {
      Text* text;
      {
        StripedSpinLocks::Guard guard(move_locks_, slot);
        text = ref(slot).load(std::memory_order_relaxed);
        ref(slot).store(static_cast<Text*>(spilled_ref(static_cast<std::uint64_t>(at) + offset)),
                        std::memory_order_release);
      }
      release(text);
    }
    batch.clear();
    placed.clear();
    return true;
  };
  for (std::size_t slot = next_filled(spilled_below_, end); slot < end; slot = next_filled(slot + 1, end)) {
    Text* text = load_ref(slot, std::memory_order_relaxed);
    if (is_spilled(text)) continue;
    const std::uint32_t length = text->length.load(std::memory_order_relaxed);
    placed.emplace_back(slot, batch.size());
    batch.append(reinterpret_cast<const char*>(&length), sizeof length);
    batch.append(text->bytes(), length);
    if (batch.size() >= kSpillBatch && !write_batch()) return !(spill_failed_ = true);
  }
  if (!batch.empty() && !write_batch()) return !(spill_failed_ = true);
  spilled_below_ = std::max(spilled_below_, end);
  return true;
}

void SlotArray::release_texts() {
  if (!allocated()) return;
  dirty_.drain(size() * sizeof(Text*), [this](std::size_t begin, std::size_t stop) {
    free_range(begin / sizeof(Text*), stop / sizeof(Text*));
  });
}

void SlotArray::clear_below(std::size_t end) {
  // The cleared slots may be written again: the next spill looks from the start.
  spilled_below_ = 0;
  // Once nothing is spilled, the file starts again from its beginning.
  if (end >= size() && spill_fd_ >= 0 && ftruncate(spill_fd_, 0) == 0) spill_end_ = 0;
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
