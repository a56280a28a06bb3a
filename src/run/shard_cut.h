// Where the parts of a sharded tandem run begin. Parts of equal iterations
// are not equal work: a search index in a repetitive stretch has many
// copies to compare, one in unique sequence next to none. The index counts
// each position's seed partners, and the parts are cut where the estimated
// work crosses each part's share. The cut depends on the letters, the seed
// and the part count only, so shards run apart (other processes, other
// machines) cut the loop alike.
#pragma once

#include <cstdint>
#include <utility>

#include "index/suffix_index.h"

namespace rovalta {

// What an iteration costs, in about 10 ns as chr20's shards took it
// (docs/cluster.md): a partner after its search index is compared (60 ns),
// one before it only passed over (10 ns), and the lookups and the loop
// cost a little besides.
inline constexpr std::int64_t kLaterPartnerCost = 6;
inline constexpr std::int64_t kEarlierPartnerCost = 1;
inline constexpr std::int64_t kIterationCost = 3;

// What a tandem loop's iteration I compares: the copy at search index
// I * step + offset, whose seeds of `seed` letters propose its candidates.
struct SeededLoop {
  std::int64_t low = 0, high = -1;  // iterations, inclusive
  std::int64_t step = 1, offset = 0;
  std::int32_t seed = 1;
};

// The first and last iteration of part `part` (0-based) of `count`, each
// part with about 1 / count of the loop's estimated work: a fixed cost per
// iteration and one per seed partner of its search index, after it or
// before. The parts tile the loop in order; a part may be empty (last =
// first - 1).
std::pair<std::int64_t, std::int64_t> balanced_part(const SuffixIndex& suffixes, const SeededLoop& loop, int part,
                                                    int count, int workers);

}  // namespace rovalta
