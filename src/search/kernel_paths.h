// The builds of the scan, one per instruction set (kernel_scan.h).
#pragma once

#include "search/kernel_core.h"

namespace rovalta {

struct KernelPath {
  void (*compare_self)(const Store& store, const SelfComparison& options, HitSink sink);
  void (*compare_pattern)(const Store& store, const PatternComparison& options, HitSink sink);
};

extern const KernelPath kScalarPath;
#if defined(__x86_64__)
extern const KernelPath kSse2Path;
extern const KernelPath kAvx2Path;
#endif

}  // namespace rovalta
