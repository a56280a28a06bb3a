// Small stores and random sequences for the kernel and run tests.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/kernel_reference.h"
#include "kernels/kernels.h"
#include "kernels/letters.h"
#include "store/store.h"

namespace rovalta::testing {

inline constexpr std::int32_t kTestCapacity = 2048;

// Appends `letters` to the store's data as a load of a file holding them
// does; a test whose letters do not fit its store is wrong, and stops.
inline void load_letters(Store& store, std::string_view letters) {
  if (!store.append_letters(letters).ok()) std::abort();
}

// A store holding `data` as a finished load, and `pattern` as the query.
inline std::unique_ptr<Store> make_store(std::string_view data, std::string_view pattern = {}) {
  auto store = std::make_unique<Store>(std::max(kTestCapacity, static_cast<std::int32_t>(data.size())));
  if (!store->allocate_store().ok()) std::abort();  // a small store: memory for it is the test machine's
  load_letters(*store, data);
  store->set_query(pattern);
  return store;
}

// Every start of `range` in candidate order: ascending when the second copy
// is read forwards, descending when backwards.
inline std::vector<std::int32_t> candidate_order(StartRange range, bool forward) {
  std::vector<std::int32_t> starts;
  for (std::int32_t start = range.lo; start <= range.hi; ++start) starts.push_back(start);
  if (!forward) std::reverse(starts.begin(), starts.end());
  return starts;
}

// One of the 8 tandem kernels by the bits of `combination` (1 inverted, 2
// budget, 4 complement), and its hits by the letter-by-letter rule.
struct SelfCall {
  SelfComparison options;
  reference::Hits expected;
};
inline SelfCall self_call(const SequenceView& sequence, int combination, std::int32_t length, std::int32_t search_index,
                          std::int32_t err_count) {
  const bool budget = (combination & 2) != 0;
  SelfCall call{{.min_length = length,
                 .search_index = search_index,
                 .budget = budget ? mismatches_forgiven(err_count) : 0,
                 .inverted = (combination & 1) != 0,
                 .complement = (combination & 4) != 0},
                {}};
  reference::self_kernel(sequence, length, search_index, call.options.inverted, budget, err_count, call.options.complement,
                         call.expected);
  return call;
}

// One of the 4 pattern kernels by the bits of `combination` (1 backward, 2
// budget), and its hits by the letter-by-letter rule.
struct PatternCall {
  PatternComparison options;
  reference::Hits expected;
};
// With `codes`, the query is a probe's IUPAC codes (for the rule; the
// kernel is given their nucleotide sets).
inline PatternCall pattern_call(const SequenceView& sequence, const QueryView& query, int combination,
                                std::int32_t length, std::int32_t search_index, std::int32_t err_count,
                                bool codes = false) {
  const bool err_true = (combination & 2) != 0;
  PatternCall call{{.min_length = length,
                    .search_index = search_index,
                    .budget = err_true ? mismatches_forgiven(err_count) : 0,
                    .backward = (combination & 1) != 0,
                    .degenerate = codes},
                   {}};
  reference::pattern_kernel(sequence, query, length, search_index, call.options.backward, err_true, err_count,
                            call.expected, codes);
  return call;
}

// The nucleotide sets of a probe's codes, as a degenerate kernel reads them.
inline std::string nucleotide_sets(std::string_view codes) {
  std::string sets;
  for (const char x : codes) sets += static_cast<char>(nucleotide_set(static_cast<std::uint8_t>(x)));
  return sets;
}

// What the differential trials gave the kernels to find: enough hits, and
// enough longer than two vectors, or the trials prove little.
struct TrialCoverage {
  std::size_t hits = 0;
  std::size_t long_hits = 0;
  void add(const reference::Hits& expected) {
    hits += expected.hits.size();
    for (const reference::Hit& hit : expected.hits) long_hits += hit.f3 > 64;
  }
};

// Where `got` first parts from `expected`: "" when they are the same.
inline std::string first_difference(const reference::Hits& expected, const reference::Hits& got) {
  const auto& [e, g] = std::mismatch(expected.hits.begin(), expected.hits.end(), got.hits.begin(), got.hits.end());
  if (e == expected.hits.end() && g == got.hits.end()) return {};
  std::ostringstream out;
  out << "hit " << (e - expected.hits.begin()) << " of " << expected.hits.size() << " expected, " << got.hits.size()
      << " got: expected ";
  if (e != expected.hits.end()) out << *e; else out << "none";
  out << ", got ";
  if (g != got.hits.end()) out << *g; else out << "none";
  return out.str();
}

// Runs every build of a kernel two ways, the scan and the candidate entry
// given every start in candidate order, and says where the first of them
// parts from the letter-by-letter rule's `expected`: "" when none does.
// scan(isa, hits) and list(isa, hits) make the two calls.
template <class Scan, class List>
std::string first_disagreement(const reference::Hits& expected, Scan scan, List list) {
  for (const KernelIsa isa : available_isas()) {
    reference::Hits scanned, listed;
    scan(isa, scanned);
    list(isa, listed);
    const std::string build = " of build " + std::to_string(static_cast<int>(isa)) + ": ";
    if (std::string difference = first_difference(expected, scanned); !difference.empty())
      return "scan" + build + difference;
    if (std::string difference = first_difference(expected, listed); !difference.empty())
      return "candidate entry" + build + difference;
  }
  return {};
}

inline std::string self_disagreement(const SequenceView& sequence, const SelfCall& call) {
  const std::vector<std::int32_t> every_start =
      candidate_order(self_starts(sequence, call.options), !call.options.inverted);
  return first_disagreement(
      call.expected, [&](KernelIsa isa, reference::Hits& hits) { compare_self(sequence, call.options, hits, isa); },
      [&](KernelIsa isa, reference::Hits& hits) {
        compare_self_candidates(sequence, call.options, every_start, hits, isa);
      });
}

inline std::string pattern_disagreement(const SequenceView& sequence, const QueryView& query, const PatternCall& call) {
  const std::vector<std::int32_t> every_start =
      candidate_order(pattern_starts(sequence, query, call.options), !call.options.backward);
  return first_disagreement(
      call.expected,
      [&](KernelIsa isa, reference::Hits& hits) { compare_pattern(sequence, query, call.options, hits, isa); },
      [&](KernelIsa isa, reference::Hits& hits) {
        compare_pattern_candidates(sequence, query, call.options, every_start, hits, isa);
      });
}

// "0/3/6/9 0/6/3/9" as a slot holds it: each record ended by a carriage return.
inline std::string slot_text(std::string_view records) {
  std::istringstream in{std::string(records)};
  std::string text;
  for (std::string record; in >> record;) text += record + '\r';
  return text;
}

// Random sequences with the bytes a loaded file may hold, and with planted
// copies of their own stretches so that long hits are common.
class SequenceMaker {
 public:
  explicit SequenceMaker(std::uint64_t seed) : rng_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // The draws of one differential trial: mostly short buffers, sometimes
  // long ones; minimum lengths around and beyond a vector; budgets -1 to 3,
  // now and then one that forgives everything; real_len now and then off c.
  int buffer_length() { return 1 + below(chance(0.3) ? 700 : 120); }
  std::int32_t min_length() { return chance(0.2) ? 13 + below(50) : 1 + below(12); }
  std::int32_t budget() { return chance(0.05) ? 40 : below(5) - 1; }
  SequenceView vary_real_len(SequenceView sequence) {
    if (chance(0.1)) sequence.real_len += below(7) - 3;
    return sequence;
  }

  std::uint8_t letter() {
    static constexpr char kNucleotides[] = "ACGT";
    static constexpr char kOthers[] = "Nnacgt0 -*";
    if (low_complexity_) return chance(0.5) ? 'A' : 'C';
    if (chance(0.9)) return kNucleotides[below(4)];
    if (chance(0.85)) return kOthers[below(sizeof kOthers - 1)];
    return static_cast<std::uint8_t>(below(256));  // zero bytes and high bytes too
  }

  std::string sequence(int length) {
    low_complexity_ = chance(0.15);
    std::string s(static_cast<std::size_t>(length), '\0');
    for (char& ch : s) ch = static_cast<char>(letter());
    const int plants = length < 8 ? 0 : below(6);
    for (int i = 0; i < plants; ++i) plant(s);
    return s;
  }

  // A probe of IUPAC codes cut from `buffer` as a pattern is: a letter in
  // five turned into a code that stands for it, now and then into any code
  // (N among them), and every byte that is no nucleotide into any code.
  std::string probe_from(const std::string& buffer) {
    static constexpr std::string_view kCodes = "ACGTRYSWKMBDHVN";
    const auto any_code = [&] { return kCodes[static_cast<std::size_t>(below(static_cast<int>(kCodes.size())))]; };
    std::string probe = pattern_from(buffer);
    for (char& x : probe) {
      const char letter = x;
      if (reference::iupac_letters(static_cast<std::uint8_t>(letter)).size() != 1 || chance(0.05)) {
        x = any_code();
      } else if (chance(0.2)) {
        do x = any_code();
        while (reference::iupac_letters(static_cast<std::uint8_t>(x)).find(letter) == std::string_view::npos);
      }
    }
    return probe;
  }

  // A pattern cut from `buffer`: a stretch, read backwards half the time,
  // with a few letters changed.
  std::string pattern_from(const std::string& buffer) {
    const int n = static_cast<int>(buffer.size());
    const int length = 1 + below(std::min(n, 150));
    std::string pattern =
        buffer.substr(static_cast<std::size_t>(below(n - length + 1)), static_cast<std::size_t>(length));
    if (chance(0.5)) pattern.assign(pattern.rbegin(), pattern.rend());
    for (char& ch : pattern) {
      if (chance(0.05)) ch = static_cast<char>(letter());
    }
    return pattern;
  }

 private:
  // Copies a stretch elsewhere as it is, complemented, mirrored or reverse
  // complemented, with a few letters changed; often against an end.
  void plant(std::string& s) {
    const int n = static_cast<int>(s.size());
    const int length = 1 + below(std::min(n / 2, 90));
    const int from = below(n - length + 1);
    int to = below(n - length + 1);
    if (chance(0.2)) to = 0;
    if (chance(0.2)) to = n - length;
    const bool complement = chance(0.5);
    const bool mirror = chance(0.5);
    const std::string source = s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(length));
    for (int k = 0; k < length; ++k) {
      std::uint8_t ch = static_cast<std::uint8_t>(source[static_cast<std::size_t>(mirror ? length - 1 - k : k)]);
      if (complement) ch = reference::complement(ch);
      if (chance(0.04)) ch = letter();
      s[static_cast<std::size_t>(to + k)] = static_cast<char>(ch);
    }
  }

  std::mt19937_64 rng_;
  bool low_complexity_ = false;
};

}  // namespace rovalta::testing
