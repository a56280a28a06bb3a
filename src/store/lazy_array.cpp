#include "store/lazy_array.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "store/mapping_watch.h"

namespace rovalta {

namespace {
// Below this a memset is cheaper than a system call plus the page faults that
// follow when the pages are written again.
constexpr std::size_t kReleaseThreshold = 16 * kPageSize;
}  // namespace

std::optional<std::size_t> address_space_left() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::ifstream statm("/proc/self/statm");
  std::size_t mapped_pages = 0;
  statm >> mapped_pages;  // the first figure is the size of every mapping
  const std::size_t mapped = mapped_pages * kPageSize;
  return limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
}

std::optional<std::size_t> memory_available() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  std::size_t kib = 0;
  while (meminfo >> name >> kib) {
    if (name == "MemAvailable:") return kib * 1024;
    meminfo.ignore(64, '\n');  // the unit
  }
  return std::nullopt;
}

ZeroPages::ZeroPages(std::size_t bytes, Sharing sharing, bool guarded) : sharing_(sharing) {
  if (bytes == 0) return;
  const std::size_t pages = (bytes + kPageSize - 1) / kPageSize * kPageSize;
  const std::size_t mapped = pages + (guarded ? kPageSize : 0);
  // NORESERVE: the full capacity is address space only until pages are written.
  const int visibility = sharing == Sharing::process ? MAP_PRIVATE : MAP_SHARED;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, visibility | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* first = static_cast<unsigned char*>(p);
  if (guarded && mprotect(first + pages, kPageSize, PROT_NONE) != 0) {
    munmap(p, mapped);
    throw std::bad_alloc();
  }
  mapping_ = p;
  mapped_ = mapped;
  base_ = guarded ? first + (pages - bytes) : first;
  bytes_ = bytes;
}

ZeroPages ZeroPages::of_file(int fd, std::size_t offset, std::size_t bytes) {
  ZeroPages pages;
  if (bytes == 0) return pages;
  const std::size_t mapped = (bytes + kPageSize - 1) / kPageSize * kPageSize;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_NORESERVE, fd, static_cast<off_t>(offset));
  if (p == MAP_FAILED) throw std::bad_alloc();
  pages.mapping_ = p;
  pages.mapped_ = mapped;
  pages.base_ = p;
  pages.bytes_ = bytes;
  pages.watch_ = watch_mapping(p, mapped);
  return pages;
}

bool ZeroPages::lost_file_pages() const { return mapping_lost_pages(watch_); }

ZeroPages::~ZeroPages() {
  unwatch_mapping(watch_);
  if (mapping_) munmap(mapping_, mapped_);
}

void ZeroPages::prefer_huge_pages() {
  if (mapping_) madvise(mapping_, mapped_, MADV_HUGEPAGE);  // a hint; without it pages are small
}

void ZeroPages::shrink(std::size_t bytes) {
  if (!mapping_ || bytes >= bytes_) return;
  const std::size_t kept = (bytes + kPageSize - 1) / kPageSize * kPageSize;
  if (kept < mapped_) munmap(static_cast<unsigned char*>(mapping_) + kept, mapped_ - kept);
  mapped_ = kept;
  bytes_ = bytes;
}

void ZeroPages::zero(std::size_t begin, std::size_t end) {
  end = std::min(end, bytes_);
  if (begin >= end) return;
  auto* bytes = static_cast<unsigned char*>(base_);
  // Shared pages keep their contents after MADV_DONTNEED: write the zeros.
  if (end - begin < kReleaseThreshold || sharing_ == Sharing::with_children) {
    std::memset(bytes + begin, 0, end - begin);
    return;
  }
  // Page boundaries are the system's, which a guarded array's start is not on.
  const auto lead = static_cast<std::size_t>(bytes - static_cast<unsigned char*>(mapping_));
  const std::size_t first_page = (lead + begin + kPageSize - 1) / kPageSize * kPageSize - lead;
  const std::size_t last_page = (lead + end) / kPageSize * kPageSize - lead;
  std::memset(bytes + begin, 0, first_page - begin);
  std::memset(bytes + last_page, 0, end - last_page);
  // Private anonymous pages read as zero again after MADV_DONTNEED.
  if (madvise(bytes + first_page, last_page - first_page, MADV_DONTNEED) != 0)
    std::memset(bytes + first_page, 0, last_page - first_page);
}

}  // namespace rovalta
