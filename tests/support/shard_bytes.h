// A shard file's bytes as its format lays them out, for the tests and the
// fuzz harness that damage or craft one: where each hit lies, and the
// checksums made right again after a change, so that what is left to
// refuse it is what the hits and the header say.
#pragma once

#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rovalta::testing {

// The XXH3 of the header (through its "hits" line) follows it; each block is
// its count, its hits of 20 bytes (or, in the last block of count 0, the
// number of all hits) and the XXH3 of both, seeded with the header's
// checksum plus the block's number from 1.
struct ShardLayout {
  std::size_t header_end = 0;     // where the header's checksum begins
  std::vector<std::size_t> hits;  // where each hit begins
  bool whole = false;             // every block was there, up to the last one
};

inline constexpr std::size_t kShardHitBytes = 20;

inline std::uint64_t shard_number(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data() + at, size);
  return value;
}

// Walks the blocks, and with `seal` writes each checksum anew.
inline ShardLayout walk_shard(std::string& bytes, bool seal) {
  ShardLayout layout;
  const std::size_t hits_line = bytes.find("\nhits\n");
  if (hits_line == std::string::npos || hits_line + 6 + 8 > bytes.size()) return layout;
  layout.header_end = hits_line + 6;
  if (seal) {
    const std::uint64_t header = XXH3_64bits(bytes.data(), layout.header_end);
    std::memcpy(bytes.data() + layout.header_end, &header, sizeof header);
  }
  const std::uint64_t header = shard_number(bytes, layout.header_end, 8);
  std::size_t at = layout.header_end + 8;
  for (std::uint64_t block = 1; at + 4 <= bytes.size(); ++block) {
    const auto count = static_cast<std::uint32_t>(shard_number(bytes, at, 4));
    const std::size_t size = 4 + (count > 0 ? count * kShardHitBytes : 8);
    if (count > 4096 || at + size + 8 > bytes.size()) return layout;
    for (std::uint32_t k = 0; k < count; ++k) layout.hits.push_back(at + 4 + k * kShardHitBytes);
    if (seal) {
      const std::uint64_t checksum = XXH3_64bits_withSeed(bytes.data() + at, size, header + block);
      std::memcpy(bytes.data() + at + size, &checksum, sizeof checksum);
    }
    at += size + 8;
    if (count == 0) {
      layout.whole = true;
      return layout;
    }
  }
  return layout;
}

inline ShardLayout shard_layout(std::string bytes) { return walk_shard(bytes, false); }

// The bytes with every checksum that their layout reaches made right.
inline std::string sealed_shard(std::string bytes) {
  walk_shard(bytes, true);
  return bytes;
}

}  // namespace rovalta::testing
