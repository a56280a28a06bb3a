// The engine behind the comparison kernels, for callers that want the hits
// themselves: a search run that registers a chunk's hits in a fixed order, a
// test, a benchmark. Each call scans one search index or pattern offset with
// a comparison loop specialised for its options and reports every hit, in
// candidate order, to a sink.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>

#include "store/store.h"

namespace rovalta {

// Non-owning reference to any object with
// `void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4)`,
// called with the registry key and the record fields of each hit.
class HitSink {
 public:
  template <class Sink>
  requires(!std::same_as<Sink, HitSink>) HitSink(Sink& sink)  // NOLINT: implicit, so that any sink object can be passed
      : object_(&sink), hit_([](void* object, std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
          static_cast<Sink*>(object)->hit(key, f2, f3, f4);
        }) {}

  void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) const {
    hit_(object_, key, f2, f3, f4);
  }

 private:
  void* object_;
  void (*hit_)(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t);
};

struct SelfComparison {
  std::int32_t array_length = 1;  // minimum length of a repeat
  std::int32_t sdvig = 0;         // the search index: first letter of the first copy
  bool inverted = false;          // second copy read backwards from real_len - counts
  bool budget = false;            // forgive the first store.err_count mismatches
  bool complement = false;        // compare each letter with the complement of the other
};

struct PatternComparison {
  std::int32_t array_length = 1;  // minimum length of a match
  std::int32_t sdvig = 0;         // the pattern offset
  bool backward = false;          // buffer read backwards from real_len - counts
  bool budget = false;            // forgive the first store.err_count mismatches
};

// Builds of the scan; the results are the same on each.
enum class KernelIsa { scalar, sse2, avx2 };

// The builds this program and processor can run, the fastest last; compare_*
// take one of them.
std::span<const KernelIsa> available_isas();
KernelIsa best_isa();

void compare_self(const Store& store, const SelfComparison& options, HitSink sink, KernelIsa isa = best_isa());
void compare_pattern(const Store& store, const PatternComparison& options, HitSink sink, KernelIsa isa = best_isa());

}  // namespace rovalta
