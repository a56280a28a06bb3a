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

// What a shard file says of the run it is a part of. A merge refuses a
// header with values the command line refuses, and a file whose header or
// hit blocks do not match their checksums or whose hits the part's run
// could not have found (a hit outside the loaded letters, say).
struct ShardHeader {
  SearchRequest request;  // as it was asked for: the run and the merge fit its range to the data
  std::int64_t letters = 0;
  std::uint64_t fingerprint = 0;
  LoopRange range;                 // the whole loop, and this part of it
  std::vector<std::string> files;  // the sequence files, loaded in this order
  bool upper_case = false;         // loaded with lower case stored as capitals
};

// Writes a shard file whole or not at all: the header, then each hit as it
// comes, in blocks that each carry their checksum; commit() makes the file.
class ShardWriter {
 public:
  ShardWriter(const std::string& path, const ShardHeader& header);
  void add(const Hit& hit);
  std::int64_t hits() const { return hits_ + static_cast<std::int64_t>(block_.size()); }
  Status commit();

 private:
  void flush_block();
  // Writes the count, `size` bytes from `rest` and the checksum of both.
  void write_block(const void* rest, std::size_t size, std::uint32_t count);
  template <class Number>
  void write_number(Number value) {
    out_.write(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
  }

  AtomicFile out_;
  std::uint64_t header_checksum_ = 0;
  std::int64_t blocks_ = 0;  // written so far
  std::vector<Hit> block_;
  std::int64_t hits_ = 0;
};

// The header of a shard file, or why it is none or has values that no
// search runs with (bad_value, as a request the command line refuses).
StatusOr<ShardHeader> read_shard_header(const std::string& path);

// Puts the shards in the order of their parts and checks that they are the
// parts of one run: the same request, data and loop, every iteration in
// exactly one part. The message names the file and what is wrong.
StatusOr<std::vector<std::pair<std::string, ShardHeader>>> order_shards(
    std::vector<std::pair<std::string, ShardHeader>> shards);

// Applies the hits of the ordered shards to the store's cleared result slots
// through the registry, as the whole run applies them, or hands their
// records to `records` instead when it is set; the store must hold the data
// the shards were made of, loaded as the run loaded it. Returns the results
// of the whole run; a damaged file, or a hit that the run could not have
// found, ends the merge with read_failed before the hit touches the store.
StatusOr<SearchResults> merge_shards(Store& store, const std::vector<std::pair<std::string, ShardHeader>>& ordered,
                                     const RecordSink& records = nullptr);

}  // namespace rovalta
