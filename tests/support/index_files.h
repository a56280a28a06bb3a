// Saved index files edited as damage or a hostile hand would edit them.
#pragma once

#include <cstring>
#include <string>

#include "index/index_file_format.h"
#include "support/test_support.h"

namespace rovalta::testing {

// The header of the saved index `bytes`, and where its arrays lie.
inline index_file::Header index_header(const std::string& bytes) {
  index_file::Header header;
  std::memcpy(&header, bytes.data(), sizeof header);
  return header;
}

// Writes the digests of the saved index `bytes` of `letters` letters anew
// for what its arrays hold now, as a crafted file would carry them: then
// only the check of the values stands between the file and a search.
inline void reseal_index(std::string& bytes, std::size_t letters) {
  index_file::Header header = index_header(bytes);
  const index_file::Layout layout(letters);
  std::vector<std::uint64_t> digests;
  for (const index_file::Block& block : layout.blocks)
    digests.push_back(index_file::block_digest(bytes.data() + layout.of(block.array).offset + block.offset, block.bytes));
  std::memcpy(bytes.data() + layout.digests, digests.data(), digests.size() * sizeof(std::uint64_t));
  header.header_digest = index_file::header_digest(header, digests.data(), digests.size());
  std::memcpy(bytes.data(), &header, sizeof header);
}

}  // namespace rovalta::testing
