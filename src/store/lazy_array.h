// Fixed-size arrays backed by lazily committed anonymous pages.
//
// The store reserves room for its full capacity at start (several GB), but a
// page costs memory only once it is written: untouched pages read as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace rovalta {

inline constexpr std::size_t kPageSize = 4096;

// Bytes of address space the process may still map under its limit
// (ulimit -v); nullopt when there is no limit.
std::optional<std::size_t> address_space_left();
// Bytes of memory the system could still give without swapping
// (MemAvailable); nullopt when it does not say.
std::optional<std::size_t> memory_available();

// Pages that only this process sees, or that child processes it starts
// afterwards write into as well.
enum class Sharing { process, with_children };

// Raw zero-filled mapping of `bytes` bytes; throws std::bad_alloc when the
// address space cannot be reserved. With `guarded` the bytes end right
// before a page that may not be touched, so that a read past the end faults
// (memory checkers do not see into mappings); the bytes then start wherever
// that puts them.
class ZeroPages {
 public:
  ZeroPages() = default;
  explicit ZeroPages(std::size_t bytes, Sharing sharing = Sharing::process, bool guarded = false);
  ~ZeroPages();
  ZeroPages(ZeroPages&& other) noexcept
      : mapping_(std::exchange(other.mapping_, nullptr)),
        mapped_(std::exchange(other.mapped_, 0)),
        base_(std::exchange(other.base_, nullptr)),
        bytes_(std::exchange(other.bytes_, 0)),
        sharing_(other.sharing_),
        watch_(std::exchange(other.watch_, -1)) {}
  ZeroPages& operator=(ZeroPages&& other) noexcept {
    std::swap(mapping_, other.mapping_);
    std::swap(mapped_, other.mapped_);
    std::swap(base_, other.base_);
    std::swap(bytes_, other.bytes_);
    std::swap(sharing_, other.sharing_);
    std::swap(watch_, other.watch_);
    return *this;
  }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  // Instead of zeros, `bytes` bytes of the open file `fd` from `offset` (a
  // multiple of the page size), mapped privately: pages are read from the
  // file, or the page cache, as they are touched, and a write stays this
  // process's. The file must hold them all (a page past its end faults),
  // and zero() does not apply (the file's bytes come back, not zeros).
  // A page that the file loses while mapped (cut under the mapping) reads
  // as zeros from then on, and lost_file_pages() says so (mapping_watch.h).
  // Throws std::bad_alloc when the address space cannot be reserved.
  static ZeroPages of_file(int fd, std::size_t offset, std::size_t bytes);
  bool lost_file_pages() const;

  void* data() const { return base_; }
  std::size_t bytes() const { return bytes_; }

  // Sets bytes [begin, end) to zero. Whole pages inside a large range are
  // handed back to the system instead of being written, so a clear also
  // returns the memory.
  void zero(std::size_t begin, std::size_t end);
  // Asks for huge pages where the system offers them: far fewer page faults
  // when a large stretch is written in order.
  void prefer_huge_pages();
  // Gives the address space past the first `bytes` bytes back to the
  // system; not for a guarded mapping, whose end must stay at its guard.
  void shrink(std::size_t bytes);

 private:
  void* mapping_ = nullptr;  // whole pages, the guard page included
  std::size_t mapped_ = 0;
  void* base_ = nullptr;
  std::size_t bytes_ = 0;
  Sharing sharing_ = Sharing::process;
  int watch_ = -1;  // of a file's pages
};

// The last page after an array's elements faults when touched.
enum class Guard { none, after };

template <class T>
class LazyArray {
  static_assert(std::is_trivially_copyable_v<T>, "elements must be valid as all-zero bytes");

 public:
  LazyArray() = default;
  explicit LazyArray(std::size_t count, Sharing sharing = Sharing::process, Guard guard = Guard::none)
      : pages_(count * sizeof(T), sharing, guard == Guard::after), size_(count) {}

  // `count` elements of the open file `fd` from `offset`, as ZeroPages::of_file maps them.
  static LazyArray of_file(int fd, std::size_t offset, std::size_t count) {
    LazyArray array;
    array.pages_ = ZeroPages::of_file(fd, offset, count * sizeof(T));
    array.size_ = count;
    return array;
  }

  bool allocated() const { return pages_.data() != nullptr; }
  std::size_t size() const { return size_; }
  bool lost_file_pages() const { return pages_.lost_file_pages(); }
  T* data() { return static_cast<T*>(pages_.data()); }
  const T* data() const { return static_cast<const T*>(pages_.data()); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }

  // Sets elements [begin, end) to zero.
  void zero(std::size_t begin, std::size_t end) { pages_.zero(begin * sizeof(T), end * sizeof(T)); }
  void prefer_huge_pages() { pages_.prefer_huge_pages(); }
  // Keeps the first `count` elements; not for a guarded array.
  void shrink(std::size_t count) {
    if (count >= size_) return;
    pages_.shrink(count * sizeof(T));
    size_ = count;
  }

 private:
  ZeroPages pages_;
  std::size_t size_ = 0;
};

}  // namespace rovalta
