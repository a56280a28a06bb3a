// The builds of the scan, one per instruction set (kernel_scan.h).
#pragma once

#include "kernels/kernels.h"

namespace rovalta {

struct KernelPath {
  void (*compare_self)(const SequenceView&, const SelfComparison&, const std::span<const std::int32_t>*, HitSink);
  void (*compare_pattern)(const SequenceView&, const QueryView&, const PatternComparison&,
                          const std::span<const std::int32_t>*, HitSink);
};

extern const KernelPath kScalarPath;
#if defined(__x86_64__)
extern const KernelPath kSse2Path;
extern const KernelPath kAvx2Path;
#endif

}  // namespace rovalta
