// Every build of the tandem and pattern kernels, through the scan and through
// the candidate entry, against the letter-by-letter rule the tests use; then
// a whole tandem run, whose records must not depend on the number of workers.
//
// Input: five bytes for the kernels (minimum length, budget, search index,
// real_len, pattern length), five for the run (start, step, count, mode,
// budget), then the letters: the buffer, and the pattern at the end.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "support/kernel_reference.h"
#include "support/kernel_testing.h"
#include "support/runs.h"
#include "kernels/kernels.h"
#include "records/registry.h"
#include "run/search_run.h"

namespace rovalta {
namespace {

using fuzz::check;

constexpr std::size_t kMaxLetters = 700;

// Mostly nucleotides, so that repeats are common; the rest is what a file
// may hold besides: N, lower case, zero and high bytes.
char letter(std::uint8_t x) {
  static constexpr char kOthers[] = "NNNNNNNnnacgtACGT0 -*>;\r\n\x7f\x80\xff\0\0\0\0";
  static_assert(sizeof kOthers - 1 == 256 - 224);
  return x < 224 ? "ACGT"[x % 4] : kOthers[x - 224];
}

std::string letters(std::string_view bytes) {
  std::string out;
  for (const char x : bytes.substr(0, kMaxLetters)) out += letter(static_cast<std::uint8_t>(x));
  return out;
}

void check_self_kernels(const SequenceView& sequence, std::int32_t length, std::int32_t search_index, std::int32_t budget) {
  for (int combination = 0; combination < 8; ++combination) {
    const std::string disagreement =
        testing::self_disagreement(sequence, testing::self_call(sequence, combination, length, search_index, budget));
    check(disagreement.empty(), ("tandem kernel, " + disagreement).c_str());
  }
}

void check_pattern_kernels(const SequenceView& sequence, const QueryView& query, std::int32_t length,
                           std::int32_t search_index, std::int32_t budget) {
  for (int combination = 0; combination < 4; ++combination) {
    const std::string disagreement = testing::pattern_disagreement(
        sequence, query, testing::pattern_call(sequence, query, combination, length, search_index, budget));
    check(disagreement.empty(), ("pattern kernel, " + disagreement).c_str());
  }
}

// Every filled slot with its records, after a whole run; "refused" when the
// run did not start.
std::string run_records(Store& store, const SearchRequest& request, int workers) {
  if (testing::run_to_end(store, request, {.workers = workers}).code() == Status::Code::bad_value) return "refused";
  std::string records;
  for (std::size_t slot = 0; slot < store.search_arrays().tandem_array.size(); ++slot)
    if (tandem_slot_filled(store, static_cast<std::int64_t>(slot)))
      records += std::to_string(slot) + ": " + read_tandem_slot(store, static_cast<std::int64_t>(slot)) + "\n";
  return records;
}

}  // namespace
}  // namespace rovalta

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rovalta;
  fuzz::Input in(data, size);
  const std::int32_t length = 1 + in.byte() % 70;  // up to beyond two AVX2 vectors
  const std::uint8_t budget_code = in.byte();
  const std::int32_t budget = budget_code < 240 ? budget_code % 6 - 1 : 40;  // 40 forgives everything
  const std::uint8_t search_index_code = in.byte();
  const std::uint8_t real_len_code = in.byte();
  const std::uint8_t pattern_code = in.byte();
  std::uint8_t run[5];
  for (std::uint8_t& x : run) x = in.byte();

  const std::string all = letters(in.rest());
  const std::size_t pattern_size = std::min<std::size_t>(pattern_code % 160, all.size() / 2);
  const std::string buffer = all.substr(0, all.size() - pattern_size);
  const auto n = static_cast<std::int32_t>(buffer.size());
  const auto store = testing::make_store(buffer, all.substr(buffer.size()));
  // Now and then real_len a few positions off c, as the kernel tests vary it.
  SequenceView sequence = store->sequence();
  if (real_len_code < 32) sequence.real_len += real_len_code % 7 - 3;

  check_self_kernels(sequence, length, search_index_code % (n + 2), budget);
  const std::int32_t offsets = static_cast<std::int32_t>(pattern_size) + 2;
  check_pattern_kernels(sequence, store->query(), length, search_index_code % offsets, budget);

  SearchRequest request;
  // A few dozen search indices: enough for several chunks per worker, while
  // each index still scans the whole buffer.
  request.start = run[0] % (n + 3) - 2;
  request.step = run[1] % 5 - 1;  // 0 is refused, -1 reads from the end
  request.min_length = length;
  request.range_end = request.start + run[2] % 48;
  if (run[3] & 1) request.budget = run[4] % 4;
  request.inverted = run[3] & 2;
  request.complement = run[3] & 4;
  request.exclude_duplicates = !(run[3] & 8);
  check(run_records(*store, request, 1) == run_records(*store, request, 3), "records differ for 1 and 3 workers");
  return 0;
}
