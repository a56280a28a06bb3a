// BGZF, the blocked gzip that gunzip reads and that tabix and samtools
// index: the bytes cut into blocks of at most 65,280, each a gzip member of
// its own, then an empty member that marks the end. The blocks are
// compressed on a pool of threads and handed out in order, so that the
// writer writes them, and says why a write failed, itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct hts_tpool;
struct hts_tpool_process;
struct hts_tpool_result;

namespace rovalta {

class BgzfBlocks {
 public:
  using Out = std::function<void(std::string_view block)>;

  // `threads` compress the blocks; with none, the caller compresses each
  // one as it fills. `out` takes the compressed blocks.
  BgzfBlocks(int threads, Out out);
  ~BgzfBlocks();
  BgzfBlocks(const BgzfBlocks&) = delete;
  BgzfBlocks& operator=(const BgzfBlocks&) = delete;

  // False once a block could not be compressed.
  bool add(std::string_view bytes);
  // Compresses the rest and hands out every block, then the end marker.
  bool finish();

 private:
  struct Block {
    std::string bytes, compressed;
    bool ok = false;
  };
  static void* compress(void* block);
  void compress_pending();
  void take(hts_tpool_result* result);
  void hand_out(const Block& block);

  Out out_;
  std::string pending_;  // the block being filled
  hts_tpool* pool_ = nullptr;
  hts_tpool_process* queue_ = nullptr;
  int queue_size_ = 0;
  int in_flight_ = 0;  // blocks given to the pool and not yet handed out
  bool ok_ = true;
};

}  // namespace rovalta
