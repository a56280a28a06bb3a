// What a search is asked to do: its kind, how copies are compared, and the
// range of search indices it covers. The front ends turn their text fields
// or options into one; the defaults are the main window's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/status.h"
#include "kernels/kernels.h"

namespace rovalta {

// Bounds on the gap between a tandem hit's copies: the letters from the end
// of the first copy to the start of the second, negative where they
// overlap; for an inverted reading the spacer between the two arms, whose
// second arm must end after the first begins (copy_gap and within_gap,
// seeded/gap_bands.h, count it).
struct GapBounds {
  std::optional<std::int32_t> least, most;
  bool any() const { return least.has_value() || most.has_value(); }
};

enum class SearchKind {
  tandem,   // each stretch of the buffer against the rest of the buffer
  pattern,  // each offset of a pattern against the buffer
};

struct SearchRequest;

// Why a request cannot run.
enum class RequestFault {
  zero_step,  // of a tandem search, whose run divides its range by the step
  length_below_one,
  gap_outside_tandem,
  least_gap_above_most,
};

// A front end's words for a fault of a request.
using RequestWording = std::string (*)(RequestFault, const SearchRequest&);
// The window's words, the Russian ones of its messages.
std::string window_words(RequestFault fault, const SearchRequest& request);
// The command line's, naming the option of the value that is wrong; a
// shard file's header, which the command line wrote, is checked with them.
std::string option_words(RequestFault fault, const SearchRequest& request);

struct SearchRequest {
  SearchKind kind = SearchKind::tandem;
  std::int32_t min_length = 20;  // of a repeat, or of a pattern match
  // Set: the errors mode, forgiving this many mismatches per candidate; a
  // budget of 0 or less forgives none, yet the range is that of the errors
  // mode. Unset: the exact mode.
  std::optional<std::int32_t> budget;
  bool inverted = false;    // second copy (or the buffer, for a pattern) read backwards
  bool complement = false;  // tandem only: each letter compared with the other's complement
  bool exclude_duplicates = true;
  // Tandem only: a candidate whose copies lie farther apart or closer than
  // these is no hit, so it neither claims a registry key nor is written.
  GapBounds gap;

  // The range: search indices start + k * step up to range_end in the exact
  // mode, buffer positions k * step from start to range_end + 1 in the
  // errors mode; a pattern run goes through every offset of the pattern and
  // marks position k * step of the k-th.
  std::int32_t start = 0;  // tandem only
  std::int32_t step = 1;
  std::int32_t range_end = 0;

  std::string pattern;  // pattern only: its letters A, C, G and T

  // The mismatches a candidate may have: none in the exact mode.
  std::int32_t mismatches_forgiven() const { return budget ? rovalta::mismatches_forgiven(*budget) : 0; }

  // The one check of a request: the first fault, if any. The range need
  // not fit the data (see fit_range).
  std::optional<RequestFault> fault() const;
  // Why the request cannot run, in a front end's words; ok when it can.
  Status validate(RequestWording words = window_words) const;
};

// The request with its range cut to the loaded data: a range_end whose
// range_end * step falls outside [0, loaded_length] becomes loaded_length /
// step. `cut` says whether it was, so that a front end shows why.
struct FittedRange {
  std::int32_t range_end;
  bool cut;
};
FittedRange fit_range(const SearchRequest& request, std::int64_t loaded_length);
// What the front ends show when the range was cut.
std::string range_cut_message(std::int32_t range_end);

// Appends the capital A, C, G and T of `text` to `letters` until it holds
// kQueryCapacity: a pattern text read piece by piece gives the pattern the
// whole text gives.
void take_pattern_letters(std::string_view text, std::string& letters);

}  // namespace rovalta
