// A per-position array of the store: fixed size, zero at start, and cleared at
// the cost of what was written. Plain access is for cells that a lock or the
// program's order guards; atomic access for cells read while they are set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "store/dirty_pages.h"
#include "store/lazy_array.h"

namespace rovalta {

template <class T>
class PositionArray {
 public:
  PositionArray() = default;
  // Indices run from -below to positions - 1.
  PositionArray(std::size_t positions, std::size_t below)
      : cells_(positions + below), dirty_(cells_.size() * sizeof(T)), below_(below) {}

  bool allocated() const { return cells_.allocated(); }
  // Number of indices from 0 up, as the array was declared.
  std::size_t size() const { return cells_.size() - below_; }

  // A cell on a page never written since the last clear reads as zero
  // without a read of the page: that read would map the shared zero page,
  // and the first write there would then flush it from every worker's TLB.
  T get(std::int64_t i) const { return written(i) ? cells_[cell(i)] : T{}; }
  void set(std::int64_t i, T value) {
    dirty_.mark(cell(i) * sizeof(T));
    cells_[cell(i)] = value;
  }

  T atomic_load(std::int64_t i) const {
    if (!written(i)) return T{};
    return std::atomic_ref<T>(const_cast<T&>(cells_[cell(i)])).load(std::memory_order_relaxed);
  }
  void atomic_store(std::int64_t i, T value) {
    dirty_.mark(cell(i) * sizeof(T));
    std::atomic_ref<T>(cells_[cell(i)]).store(value, std::memory_order_relaxed);
  }

  // Keeps indices -below to positions - 1 and gives the rest back.
  void shrink(std::size_t positions) { cells_.shrink(positions + below_); }

  // Asks for the cell ahead of a write to it.
  void prefetch(std::int64_t i) const { __builtin_prefetch(&cells_[cell(i)], 1); }

  // Zeroes indices -below to end - 1; indices from `end` on keep their values.
  void clear_below(std::int64_t end) {
    dirty_.drain(cell(end) * sizeof(T),
                 [this](std::size_t begin, std::size_t stop) { cells_.zero(begin / sizeof(T), stop / sizeof(T)); });
  }

 private:
  std::size_t cell(std::int64_t i) const { return static_cast<std::size_t>(i + static_cast<std::int64_t>(below_)); }
  bool written(std::int64_t i) const { return dirty_.marked(cell(i) * sizeof(T)); }

  LazyArray<T> cells_;
  DirtyPages dirty_;
  std::size_t below_ = 0;
};

}  // namespace rovalta
