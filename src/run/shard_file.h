// Shard files: the hits of one part of a search, saved by the run of that
// part, and merged with the other parts into what the whole run writes.
//
// A part keeps every hit its iterations find, in the order the whole run
// applies them, and no result slot; the merge puts the parts in order and
// applies their hits through the registry as the whole run does, so that
// duplicate exclusion decides each hit with the registry the earlier parts
// left. The slots it fills are then the whole run's, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/atomic_file.h"
#include "io/status.h"
#include "run/chunk_loop.h"
#include "run/search_request.h"
#include "run/search_results.h"
#include "run/search_run.h"
#include "store/fingerprint.h"
#include "store/store.h"

namespace rovalta {

// What a shard file says of the run it is a part of.
struct ShardHeader {
  SearchRequest request;  // as the run ran it, its range fitted to the data
  std::int64_t letters = 0;
  std::uint64_t fingerprint = 0;
  LoopRange range;                 // the whole loop, and this part of it
  std::vector<std::string> files;  // the sequence files, loaded in this order
  bool upper_case = false;         // loaded with lower case stored as capitals
};

// Writes a shard file whole or not at all: the header, then each hit as it
// comes; commit() makes the file.
class ShardWriter {
 public:
  ShardWriter(const std::string& path, const ShardHeader& header);
  void add(const Hit& hit);
  std::int64_t hits() const { return hits_ + static_cast<std::int64_t>(block_.size()); }
  Status commit();

 private:
  void flush_block();

  AtomicFile out_;
  std::vector<Hit> block_;
  std::int64_t hits_ = 0;
};

// The header of a shard file, or why it is none.
StatusOr<ShardHeader> read_shard_header(const std::string& path);

// Puts the shards in the order of their parts and checks that they are the
// parts of one run: the same request, data and loop, every iteration in
// exactly one part. The message names the file and what is wrong.
StatusOr<std::vector<std::pair<std::string, ShardHeader>>> order_shards(
    std::vector<std::pair<std::string, ShardHeader>> shards);

// Applies the hits of the ordered shards to the store's cleared result slots
// through the registry, as the whole run applies them, or hands their
// records to `records` instead when it is set; the store must hold the data
// the shards were made of. Returns the results of the whole run.
StatusOr<SearchResults> merge_shards(Store& store, const std::vector<std::pair<std::string, ShardHeader>>& ordered,
                                     const RecordSink& records = nullptr);

}  // namespace rovalta
