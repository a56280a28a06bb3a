#include "search/kernels.h"

#include <array>

#include "search/kernel_core.h"
#include "search/kernel_paths.h"
#include "search/registry.h"

namespace rovalta {

namespace {

// Each hit goes through the registry, which decides whether it is written.
struct RegistrySink {
  Store& store;
  std::int32_t sdvig;
  std::int32_t shag;

  void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) {
    if (register_tandem(store, key, sdvig, shag)) add_tandem_record(store, sdvig, f2, f3, f4);
  }
};

const KernelPath& path_of(KernelIsa isa) {
  switch (isa) {
#if defined(__x86_64__)
    case KernelIsa::sse2:
      return kSse2Path;
    case KernelIsa::avx2:
      return kAvx2Path;
#endif
    default:
      return kScalarPath;
  }
}

struct IsaList {
  std::array<KernelIsa, 3> isas{};
  std::size_t count = 0;
};

IsaList detect_isas() {
  IsaList list;
  list.isas[list.count++] = KernelIsa::scalar;
#if defined(__x86_64__)
  list.isas[list.count++] = KernelIsa::sse2;
  if (__builtin_cpu_supports("avx2")) list.isas[list.count++] = KernelIsa::avx2;
#endif
  return list;
}

void search_self(Store& store, const SelfComparison& options, std::int32_t shag) {
  RegistrySink sink{store, options.sdvig, shag};
  compare_self(store, options, sink);
}

void search_pattern(Store& store, const PatternComparison& options) {
  // Consecutive pattern offsets: the registry step is 1.
  RegistrySink sink{store, options.sdvig, 1};
  compare_pattern(store, options, sink);
}

}  // namespace

std::span<const KernelIsa> available_isas() {
  static const IsaList list = detect_isas();
  return {list.isas.data(), list.count};
}

KernelIsa best_isa() { return available_isas().back(); }

void compare_self(const Store& store, const SelfComparison& options, HitSink sink, KernelIsa isa) {
  path_of(isa).compare_self(store, options, sink);
}

void compare_pattern(const Store& store, const PatternComparison& options, HitSink sink, KernelIsa isa) {
  path_of(isa).compare_pattern(store, options, sink);
}

void finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                              bool replace_ATGC) {
  search_self(store, {.array_length = array_length, .sdvig = sdvig, .complement = replace_ATGC}, shag);
}

void err_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                  bool replace_ATGC) {
  search_self(store, {.array_length = array_length, .sdvig = sdvig, .budget = true, .complement = replace_ATGC}, shag);
}

void invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                     bool replace_ATGC) {
  search_self(store, {.array_length = array_length, .sdvig = sdvig, .inverted = true, .complement = replace_ATGC},
              shag);
}

void err_invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, std::int32_t shag,
                                         bool replace_ATGC) {
  search_self(
      store,
      {.array_length = array_length, .sdvig = sdvig, .inverted = true, .budget = true, .complement = replace_ATGC},
      shag);
}

void manual_err_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig, bool err_true) {
  search_pattern(store, {.array_length = array_length, .sdvig = sdvig, .budget = err_true});
}

void manual_err_invert_finde_tandems_super_fast(Store& store, std::int32_t array_length, std::int32_t sdvig,
                                                bool err_true) {
  search_pattern(store, {.array_length = array_length, .sdvig = sdvig, .backward = true, .budget = err_true});
}

}  // namespace rovalta
