// The comparison kernels as plain letter-by-letter loops, with nothing clever,
// to check the real kernels against and to time them by. Shared by the
// tests and the benchmarks.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "store/sequence_view.h"

namespace rovalta::reference {

// In every kernel below f3 is the run's length, forgiven mismatches included.
struct Hit {
  std::int32_t key, f2, f3, f4;
  bool operator==(const Hit&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Hit& hit) {
  return out << "key " << hit.key << ": " << hit.f2 << '/' << hit.f3 << '/' << hit.f4;
}

// Collects the hits of one call.
struct Hits {
  // Kept in call order, because first_difference compares two lists position by position.
  std::vector<Hit> hits;
  void hit(std::int32_t key, std::int32_t f2, std::int32_t f3, std::int32_t f4) { hits.push_back({key, f2, f3, f4}); }
};

// Anything but the four capitals gives 'N', which self_kernel never accepts as a match.
inline std::uint8_t complement(std::uint8_t in_chr) {
  if (in_chr == 'C') return 'G';
  if (in_chr == 'G') return 'C';
  if (in_chr == 'A') return 'T';
  if (in_chr == 'T') return 'A';
  return 'N';
}

// The four tandem kernels: direct or inverted, exact or with the budget.
template <class Sink>
void self_kernel(const SequenceView& store, std::int32_t min_length, std::int32_t search_index, bool inverted, bool budget,
                 std::int32_t err_count, bool replace_ATGC, Sink& sink) {
  const std::uint8_t* xrom = store.data;
  const std::int32_t c = store.c;
  // Direct starts lie after search_index, so a stretch is not compared with itself.
  const std::int32_t first = inverted ? 0 : search_index + 1;
  const std::int32_t last = c - min_length - 1;
  for (std::int32_t counts = first; counts <= last; ++counts) {
    std::int32_t e = 0;
    // Inverted starts descend as counts rises; with real_len equal to c the first is c, already
    // out of range.
    std::int32_t b = inverted ? static_cast<std::int32_t>(store.real_len - counts) : counts;
    bool findes = true;
    std::int32_t err_count_in = err_count;
    bool err = budget && err_count >= 1;
    while (findes) {
      const std::int64_t p = std::int64_t{search_index} + e;
      const std::int64_t q = b;
      // Tested before the reads. Running off an end counts as a mismatch, so a budget can carry
      // the run past it.
      if (p < 0 || p >= c || q < 0 || q >= c) {
        findes = false;
      } else {
        const std::uint8_t x = xrom[p];
        const std::uint8_t y = xrom[q];
        // 'N' mismatches even another 'N'.
        if (x == 'N' || x != (replace_ATGC ? complement(y) : y)) findes = false;
        if (!findes && err) {
          err_count_in -= 1;
          findes = true;
          // With err_count 2, two mismatches are forgiven and the third ends the run.
          if (err_count_in == 0) err = false;
        }
      }
      // The failing step is counted too, so e ends one above the run's length and b one step
      // beyond the failure.
      e += 1;
      b += inverted ? -1 : 1;
    }
    if (e > min_length) {
      if (inverted) {
        // Start 3 matching down to 0 fails at -1, leaving e 5 and b -2: key -2, hit 0/4/4.
        sink.hit(b, b + 2, e - 1, b + e + 1);
      } else {
        // Start 10 with 4 matches leaves e 5 and b 15: key 15, hit 10/4/14.
        sink.hit(b, b - e, e - 1, b - 1);
      }
    }
  }
}

// The letters an IUPAC code of a probe stands for; none for N or any other byte.
inline std::string_view iupac_letters(std::uint8_t code) {
  switch (code) {
    case 'A': return "A";
    case 'C': return "C";
    case 'G': return "G";
    case 'T': return "T";
    case 'R': return "AG";
    case 'Y': return "CT";
    case 'S': return "CG";
    case 'W': return "AT";
    case 'K': return "GT";
    case 'M': return "AC";
    case 'B': return "CGT";
    case 'D': return "AGT";
    case 'H': return "ACT";
    case 'V': return "ACG";
    default: return "";
  }
}

// Whether buffer letter y meets probe code x.
inline bool iupac_match(std::uint8_t x, std::uint8_t y) {
  return iupac_letters(x).find(static_cast<char>(y)) != std::string_view::npos;
}

// The two pattern kernels: forwards or backwards, budget on or off; with
// `iupac`, the pattern's letters are a probe's IUPAC codes.
template <class Sink>
void pattern_kernel(const SequenceView& store, const QueryView& query, std::int32_t min_length, std::int32_t search_index,
                    bool backward, bool err_true, std::int32_t err_count, Sink& sink, bool iupac = false) {
  const auto differ = [iupac](std::uint8_t x, std::uint8_t y) { return iupac ? !iupac_match(x, y) : x != y; };
  const std::uint8_t* xrom = store.data;
  const std::uint8_t* xrom_m = query.data;
  const std::int32_t c = store.c;
  const std::int32_t first = backward ? 0 : 1;
  const std::int32_t last = c - 1;
  for (std::int32_t counts = first; counts <= last; ++counts) {
    const std::int32_t b0 = backward ? static_cast<std::int32_t>(store.real_len - counts) : counts - 1;
    std::int32_t e = 0;
    std::int32_t b = b0;
    bool findes = true;
    std::int32_t err_count_in = err_count;
    bool err = err_true && err_count >= 1;
    while (findes) {
      if (std::int64_t{search_index} + e >= query.length || b < 0 || b >= c) {
        findes = false;  // the end of the pattern or of the data
      } else if (differ(xrom_m[search_index + e], xrom[b]) && !err) {
        findes = false;
      } else {
        if (differ(xrom_m[search_index + e], xrom[b])) {
          err_count_in -= 1;
          if (err_count_in == 0) err = false;
        }
        e += 1;
        b += backward ? -1 : 1;
      }
    }
    if (e >= min_length) {
      const std::int32_t key = backward ? b0 - e + 1 : b0 + e - 1;
      sink.hit(key, b0, e, key);
    }
  }
}

}  // namespace rovalta::reference
