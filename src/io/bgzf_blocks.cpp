#include "io/bgzf_blocks.h"

#include <htslib/bgzf.h>
#include <htslib/thread_pool.h>

#include <algorithm>
#include <utility>

namespace rovalta {

namespace {

// The empty block that ends every BGZF file.
constexpr std::string_view kEndMarker(
    "\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\xff\x06\x00\x42\x43\x02\x00\x1b\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00",
    28);
constexpr int kDefaultLevel = -1;  // zlib's, as bgzip's

}  // namespace

BgzfBlocks::BgzfBlocks(int threads, Out out) : out_(std::move(out)) {
  pending_.reserve(BGZF_BLOCK_SIZE);
  if (threads <= 0) return;
  // Two blocks a thread keep every thread busy while the caller writes.
  queue_size_ = 2 * threads;
  pool_ = hts_tpool_init(threads);
  if (pool_) queue_ = hts_tpool_process_init(pool_, queue_size_, 0);
  // Without a pool the caller compresses alone.
  if (pool_ && !queue_) {
    hts_tpool_destroy(pool_);
    pool_ = nullptr;
  }
}

BgzfBlocks::~BgzfBlocks() {
  if (!pool_) return;
  // A writer that failed drops what is still being compressed.
  ok_ = false;
  while (in_flight_ > 0) take(hts_tpool_next_result_wait(queue_));
  hts_tpool_process_destroy(queue_);
  hts_tpool_destroy(pool_);
}

bool BgzfBlocks::add(std::string_view bytes) {
  while (ok_ && !bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), BGZF_BLOCK_SIZE - pending_.size());
    pending_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (pending_.size() == BGZF_BLOCK_SIZE) compress_pending();
  }
  return ok_;
}

bool BgzfBlocks::finish() {
  if (!pending_.empty()) compress_pending();
  while (in_flight_ > 0) take(hts_tpool_next_result_wait(queue_));
  if (ok_) out_(kEndMarker);
  return ok_;
}

void* BgzfBlocks::compress(void* data) {
  auto* block = static_cast<Block*>(data);
  block->compressed.resize(BGZF_MAX_BLOCK_SIZE);
  std::size_t length = block->compressed.size();
  block->ok = bgzf_compress(block->compressed.data(), &length, block->bytes.data(), block->bytes.size(),
                            kDefaultLevel) == 0;
  block->compressed.resize(length);
  return block;
}

void BgzfBlocks::compress_pending() {
  auto block = std::make_unique<Block>();
  block->bytes = std::exchange(pending_, {});
  pending_.reserve(BGZF_BLOCK_SIZE);
  if (!pool_) {
    compress(block.get());
    return hand_out(*block);
  }
  // The queue never fills, so that the dispatch never waits for blocks
  // that only this thread hands out.
  if (in_flight_ == queue_size_) take(hts_tpool_next_result_wait(queue_));
  if (hts_tpool_dispatch(pool_, queue_, compress, block.get()) != 0) {
    ok_ = false;
    return;
  }
  block.release();
  ++in_flight_;
  // What is compressed already goes out now.
  for (hts_tpool_result* ready; in_flight_ > 0 && (ready = hts_tpool_next_result(queue_)) != nullptr;) take(ready);
}

void BgzfBlocks::take(hts_tpool_result* result) {
  if (!result) {
    ok_ = false;
    in_flight_ = 0;
    return;
  }
  const std::unique_ptr<Block> block(static_cast<Block*>(hts_tpool_result_data(result)));
  hts_tpool_delete_result(result, 0);
  --in_flight_;
  hand_out(*block);
}

void BgzfBlocks::hand_out(const Block& block) {
  ok_ = ok_ && block.ok;
  if (ok_) out_(block.compressed);
}

}  // namespace rovalta
