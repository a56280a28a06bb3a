// Reads the input as a shard file of a search on kLetters and merges it,
// once as it is and once with its checksums made right again, so that the
// bytes reach the checks of the header and of the hits as well as those of
// the checksums. Whatever the bytes, the merge never crashes and either
// refuses the file, with a message, or gives what a valid file gives: as it
// is, the whole run's slots (only a valid file matches its checksums);
// sealed, records that lie inside the letters and are at least the minimum
// length.
//
// Input: the bytes of a shard file. The seeds are shards that rovalta-cli
// made, --shard K/N, of FASTA files that hold kLetters.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "records/registry.h"
#include "run/shard_file.h"
#include "support/runs.h"
#include "support/shard_bytes.h"

namespace rovalta {
namespace {

using fuzz::check;

// A direct copy of letters 20 to 39 at 120, the reverse complement of 60 to
// 75 at 180, and ACAC... at 200: hits for every kind of search.
constexpr std::string_view kLetters =
    "GCTAAAGACAATTACATAACATACACGTCAGCACGAAACTTGTTGGCCCAGTGTGAATCGCTTAAGGGTTAAGTAAGTGTGATGCATACGCCTTTACTTGCTGTGT"
    "CCACCCCATCGGACATACACGTCAGCACGAAACTGAAACAGAACTCGGGTAATTTTGACAGGTCACGCAGAGGCTTACTTAACCCTTAAGCGTGACACACACACACG"
    "AATCTCTGATTTACCCACTCTGCCAAA";
constexpr std::int32_t kSmallCapacity = 4096;

// A store that holds kLetters, loaded as a run loads them.
void load(Store& store) {
  if (!store.allocate_store().ok()) std::abort();  // the capacity is small: no memory is no input's fault
  if (!store.append_letters(kLetters).ok()) std::abort();
  store.shrink_to_loaded();
}

// Every slot's text, the margin's slots included.
std::string slot_texts(const Store& store) {
  std::string texts;
  for (std::size_t slot = 0; slot < store.search_arrays().tandem_array.size(); ++slot)
    if (tandem_slot_filled(store, static_cast<std::int64_t>(slot)))
      texts += std::to_string(slot) + ":" + read_tandem_slot(store, static_cast<std::int64_t>(slot)) + "\n";
  return texts;
}

// Each record of each slot: of the slot's search index, at least the
// minimum length, both ends inside the letters.
void check_records_inside(const Store& store, const SearchRequest& request) {
  for (std::size_t slot = 0; slot < store.search_arrays().tandem_array.size(); ++slot) {
    const std::string text = read_tandem_slot(store, static_cast<std::int64_t>(slot));
    for (std::size_t at = 0, end; (end = text.find('\r', at)) != std::string::npos; at = end + 1) {
      std::int64_t f[4] = {};
      const char* p = text.data() + at;
      for (std::int64_t& field : f) {
        char* next = nullptr;
        field = std::strtoll(p, &next, 10);
        p = next + 1;
      }
      check(f[0] + 1 == static_cast<std::int64_t>(slot), "a record in another search index's slot");
      check(f[2] >= request.min_length, "a record shorter than the minimum length");
      const std::int64_t c = store.sequence().c;
      check(0 <= f[1] && f[1] <= c && 0 <= f[3] && f[3] <= c, "a record outside the letters");
    }
  }
}

}  // namespace
}  // namespace rovalta

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rovalta;
  static const fuzz::ScratchDir scratch;
  // One for the merges, one for the whole runs they are compared with.
  static struct Stores {
    Store merged{kSmallCapacity}, whole{kSmallCapacity};
    Stores() { load(merged), load(whole); }
  } stores;
  Store& store = stores.merged;
  const std::string path = (scratch.path() / "part.shard").string();
  const std::string given(reinterpret_cast<const char*>(data), size);
  for (const bool sealed : {false, true}) {
    const std::string bytes = sealed ? testing::sealed_shard(given) : given;
    if (sealed && bytes == given) break;  // nothing more to reach
    fuzz::write_file(path, bytes);
    const StatusOr<ShardHeader> header = read_shard_header(path);
    if (!header.ok()) {
      check(!header.status().message().empty(), "a header refused without a message");
      continue;
    }
    StatusOr<std::vector<std::pair<std::string, ShardHeader>>> ordered = order_shards({{path, *header}});
    if (!ordered.ok()) continue;  // a part of more than one: the others are missing
    const StatusOr<SearchResults> merged = merge_shards(store, *ordered);
    if (!merged.ok()) {
      const Status::Code code = merged.status().code();
      check(code == Status::Code::read_failed || code == Status::Code::bad_value, "a merge refused for another reason");
      check(code != Status::Code::read_failed || merged.status().message().find(path) != std::string::npos,
            "a damaged file that the refusal does not name");
      continue;
    }
    check_records_inside(store, header->request);
    if (!sealed) {
      check(testing::run_to_end(stores.whole, header->request, {.workers = 1}).ok(), "the whole run of a valid shard failed");
      check(slot_texts(store) == slot_texts(stores.whole), "a valid shard merged to other slots than the whole run's");
    }
  }
  return 0;
}
