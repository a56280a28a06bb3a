// Maps a saved index that the input has edited, as damage or a hostile hand
// would, and searches with it. An edit that the digests see is never used:
// the index is built anew, replaces the file, and gives the records of an
// index built afresh. An edit written with matching digests (resealed) is
// refused where a value is no place in the data; what passes may give other
// records, but no lookup or search reads outside the data. A file whose
// first bytes no longer name it an index is no index, and is left alone.
//
// Input: a byte whose lowest bit asks for the digests to be written anew,
// then edits: a part byte (one of the six arrays, the header or the
// digests), three bytes of offset into the part, a length byte and that
// many bytes.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "index/sequence_index.h"
#include "run/search_run.h"
#include "support/index_files.h"
#include "support/kernel_testing.h"

namespace rovalta {
namespace {

using fuzz::check;
using index_file::Array;

constexpr std::int32_t kLetters = 3'000;
constexpr int kMaxEdits = 16;

// Letters with a long repeat and a run of N, so that the arrays hold
// intervals of several suffixes.
std::string genome() {
  std::string letters = testing::random_letters(kLetters, 17);
  letters.replace(2'000, 300, letters.substr(100, 300));
  letters.replace(2'600, 50, std::string(50, 'N'));
  return letters;
}

std::unique_ptr<Store> loaded() { return testing::make_store(genome()); }

// The records of a tandem search through `index`, slot after slot.
std::string records_through(Store& store, SequenceIndex& index) {
  SearchRequest request;
  request.min_length = 12;
  request.budget = 1;
  request.range_end = kLetters;
  StatusOr<std::unique_ptr<SearchRun>> run = SearchRun::start(store, request, {.workers = 2, .index = &index});
  check(run.ok() && (*run)->wait().ok(), "a search through a checked index fails");
  std::string records;
  (*run)->results().for_each_slot([&records](std::int64_t slot, const std::string& text) {
    records += std::to_string(slot) + ":" + text;
    return true;
  });
  return records;
}

struct Saved {
  std::string bytes;    // the index file as it is saved
  std::string records;  // the search's through an index built afresh
};

const Saved& saved(const fuzz::ScratchDir& scratch) {
  static const Saved kSaved = [&scratch] {
    const std::unique_ptr<Store> store = loaded();
    const std::string path = (scratch.path() / "saved.rvi").string();
    SequenceIndex index;
    index.keep_in(path);
    const std::atomic<bool> never{false};
    check(index.build_for(*store, 2, never).ok() && index.file_use().saved, "cannot save the index");
    return Saved{fuzz::read_file(path), records_through(*store, index)};
  }();
  return kSaved;
}

}  // namespace
}  // namespace rovalta

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rovalta;
  static const fuzz::ScratchDir scratch;
  const Saved& original = saved(scratch);
  const index_file::Layout layout(kLetters);
  fuzz::Input in(data, size);
  const bool resealed = (in.byte() & 1) != 0;
  std::string bytes = original.bytes;
  for (int k = 0; k < kMaxEdits && !in.rest().empty(); ++k) {
    const int part = in.byte() % (index_file::kArrays + 2);
    const std::size_t begin = part < index_file::kArrays ? layout.of(static_cast<Array>(part)).offset
                              : part == index_file::kArrays ? 0
                                                             : layout.digests;
    const std::size_t span = part < index_file::kArrays ? layout.of(static_cast<Array>(part)).bytes
                             : part == index_file::kArrays ? sizeof(index_file::Header)
                                                            : layout.end - layout.digests;
    std::size_t offset = in.byte();
    offset = offset << 8 | in.byte();
    offset = (offset << 8 | in.byte()) % span;
    const std::string_view edit = in.take(std::min<std::size_t>(in.byte(), span - offset));
    std::copy(edit.begin(), edit.end(), bytes.begin() + static_cast<std::ptrdiff_t>(begin + offset));
  }
  if (resealed) testing::reseal_index(bytes, kLetters);
  const std::string path = (scratch.path() / "edited.rvi").string();
  fuzz::write_file(path, bytes);

  const std::unique_ptr<Store> store = loaded();
  SequenceIndex index;
  index.keep_in(path);
  const std::atomic<bool> never{false};
  StatusOr<const SuffixIndex*> ready = index.build_for(*store, 2, never);
  // A file that does not begin as an index file is no index at all, and is
  // never replaced.
  if (bytes.compare(0, sizeof index_file::kMagic, original.bytes, 0, sizeof index_file::kMagic) != 0) {
    check(ready.status().code() == Status::Code::bad_value && fuzz::read_file(path) == bytes,
          "a file that is no index was used or replaced");
    return 0;
  }
  check(ready.ok(), "an edited index file was neither used nor replaced");
  const bool unchanged = bytes == original.bytes;
  if (!index.file_use().mapped) {
    check(index.file_use().saved && fuzz::read_file(path) == original.bytes, "the edited file was not replaced");
  } else {
    check(unchanged || resealed, "an edit the digests see was used");
  }
  const SuffixIndex& suffixes = **ready;
  const std::string letters = genome();
  for (std::int32_t at = 0; at + 20 <= kLetters; at += 7) {
    const SuffixIndex::Interval around = suffixes.interval_at(at, 12);
    const SuffixIndex::Interval looked_up =
        suffixes.interval_of(reinterpret_cast<const std::uint8_t*>(letters.data() + at), 20);
    for (const SuffixIndex::Interval& interval : {around, looked_up})
      check(interval.lo >= 0 && interval.lo <= interval.hi && interval.hi <= kLetters, "an interval outside the data");
  }
  const std::string records = records_through(*store, index);
  if (unchanged || !index.file_use().mapped) check(records == original.records, "other records from an index as saved");
  return 0;
}
