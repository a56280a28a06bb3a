// The scan for any processor: one letter at a time, and on x86-64 SSE2
// vectors of 16 starts.
#define KERNEL_TARGET
#include "kernels/kernel_scan.h"

namespace rovalta {

const KernelPath kScalarPath{compare_self_on<1>, compare_pattern_on<1>};
#if defined(__x86_64__)
const KernelPath kSse2Path{compare_self_on<16>, compare_pattern_on<16>};
#endif

}  // namespace rovalta
