// The candidates of a whole pattern run, found in one pass over the buffer
// rather than one search per offset: the seeds of every offset go into a
// small table, each buffer position looks its own letters up there, and the
// few candidates whose window can hold the budget are kept, offset by
// offset, in candidate order. The kernels' candidate entry then compares
// them with the literal rule, so the records are those of the scan.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernels/kernels.h"

namespace rovalta {

class PatternCandidates {
 public:
  // Candidates for the offsets 0 .. last_offset of `kernel` (its search_index
  // is not used), on `workers` threads. Nothing when the seeds are not
  // selective enough or the table would be too large (the run then takes
  // another way), or when `stop` is set meanwhile. Throws std::bad_alloc.
  static std::optional<PatternCandidates> find(const SequenceView& sequence, const QueryView& query,
                                               const PatternComparison& kernel, std::int64_t last_offset,
                                               int workers, const std::atomic<bool>& stop);

  // The candidates of one offset, in candidate order.
  std::span<const std::int32_t> starts_of(std::int64_t offset) const {
    if (offset < 0 || offset + 1 >= static_cast<std::int64_t>(begin_.size())) return {};
    const auto at = static_cast<std::size_t>(offset);
    return {starts_.data() + begin_[at], starts_.data() + begin_[at + 1]};
  }

 private:
  std::vector<std::size_t> begin_;  // by offset, into starts_; one more than the offsets
  std::vector<std::int32_t> starts_;
};

}  // namespace rovalta
