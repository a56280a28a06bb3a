// The scan on AVX2 vectors of 32 starts, chosen at run time when the
// processor has them.
#if defined(__x86_64__)
#define KERNEL_TARGET __attribute__((target("avx2")))
#include "kernels/kernel_scan.h"

namespace rovalta {

const KernelPath kAvx2Path{compare_self_on<32>, compare_pattern_on<32>};

}  // namespace rovalta
#endif
