// The saved index file: a header page, then each array of the index from a
// page boundary of its own, so that a later process maps them as they lie,
// then a digest of every megabyte of every array. A reader checks the
// digests, and the values that would be read as places in the other arrays,
// before anything uses the arrays. For the code that writes and reads the
// file, and the tests that craft one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "index/prefix_table.h"
#include "store/lazy_array.h"

namespace rovalta::index_file {

inline constexpr char kMagic[16] = "rovalta-index\n";
// Raised whenever what the file holds changes meaning or layout.
inline constexpr std::uint32_t kFormat = 2;
// Each block has a digest of its own, so that the check runs on all workers.
inline constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

struct Header {
  char magic[16];
  std::uint32_t format;
  std::uint32_t max_common;                    // of the common prefix lengths
  std::uint32_t prefix_letters, word_letters;  // of the prefix table
  std::int64_t letters;
  std::uint64_t fingerprint;  // of the letters
  std::uint64_t file_bytes;
  std::uint64_t blocks;  // the digests after the arrays
  // Of this header, this field taken as 0, and of the digests: a damaged
  // digest is told from a damaged block.
  std::uint64_t header_digest;
};
static_assert(sizeof(Header) <= kPageSize);

// The arrays, in the order of the file, and what their values are.
enum class Array { suffixes, ranks, common, repeated, intervals, words };
inline constexpr int kArrays = 6;
// Positions and suffix array entries, each below the number of letters.
inline bool holds_places(Array array) { return array == Array::suffixes || array == Array::ranks; }

// One block of one array: bytes [offset, offset + bytes) of it.
struct Block {
  Array array;
  std::size_t offset, bytes;
};

// Where everything of an index of `letters` letters lies.
struct Layout {
  struct Place {
    std::size_t offset, bytes;
  };
  std::array<Place, kArrays> arrays;  // by Array
  std::size_t digests;  // where the digests begin, one 64-bit word a block
  std::size_t end;      // the file's size
  std::vector<Block> blocks;

  explicit Layout(std::size_t letters);
  const Place& of(Array array) const { return arrays[static_cast<std::size_t>(array)]; }
};

std::uint64_t block_digest(const void* bytes, std::size_t count);
std::uint64_t header_digest(Header header, const std::uint64_t* digests, std::size_t blocks);

}  // namespace rovalta::index_file
