#include "store/fingerprint.h"

#include <xxhash.h>

#include <vector>

#include "store/in_parallel.h"

namespace rovalta {

std::uint64_t letters_fingerprint(const SequenceView& sequence, int workers) {
  // A digest of each block, on all workers, then one of the digests and c.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  const auto c = static_cast<std::size_t>(sequence.c);
  std::vector<std::uint64_t> digests((c + kBlock - 1) / kBlock);
  in_parallel(static_cast<std::int64_t>(digests.size()), workers, [&](std::int64_t begin, std::int64_t end) {
    for (auto k = static_cast<std::size_t>(begin); k < static_cast<std::size_t>(end); ++k)
      digests[k] = XXH3_64bits(sequence.data + k * kBlock, std::min(kBlock, c - k * kBlock));
  });
  return XXH3_64bits_withSeed(digests.data(), digests.size() * sizeof(std::uint64_t), c);
}

}  // namespace rovalta
