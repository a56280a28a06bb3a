/*
 * Checks a search request, words its faults for two front ends, cuts its range to the loaded data
 * and filters pattern text. The check yields a fault code, which the chosen wording function turns
 * into a message, so both front ends refuse the same requests.
 */
#include "run/search_request.h"

#include <string>

#include "store/store.h"

namespace rovalta {

namespace {

constexpr const char* kLengthBelowOne = "Длина повтора должна быть не меньше 1!";
// The run-time library's words for a division by a step of 0.
constexpr const char* kDivisionByZero = "Floating point division by zero";
constexpr const char* kInvalidOperation = "Invalid floating point operation";
constexpr const char* kRangeTooLarge = "Диапазон проверки больше чем загруженная последовательность! Максимум:";

}  // namespace

std::optional<RequestFault> SearchRequest::fault() const {
  if (kind == SearchKind::tandem && step == 0) return RequestFault::zero_step;
  if (min_length < 1) return RequestFault::length_below_one;
  if (gap.any() && kind != SearchKind::tandem) return RequestFault::gap_outside_tandem;
  // Equal bounds pass, and so does a bound given alone.
  if (gap.least && gap.most && *gap.least > *gap.most) return RequestFault::least_gap_above_most;
  return std::nullopt;
}

Status SearchRequest::validate(RequestWording words) const {
  const std::optional<RequestFault> found = fault();
  return found ? Status::bad_value(words(*found, *this)) : Status{};
}

std::string window_words(RequestFault fault, const SearchRequest& r) {
  switch (fault) {
    // With start 5 and range_end 5 the division is 0 / 0, an invalid operation; with range_end 9
    // it is 4 / 0.
    case RequestFault::zero_step: return r.range_end == r.start ? kInvalidOperation : kDivisionByZero;
    case RequestFault::length_below_one: return kLengthBelowOne;
    case RequestFault::gap_outside_tandem: return "the distance between copies bounds tandem searches only";
    // fault() reports this only when both bounds are set, so both can be read here.
    case RequestFault::least_gap_above_most:
      return "the least gap between copies (" + std::to_string(*r.gap.least) + ") is above the most (" +
             std::to_string(*r.gap.most) + ")";
  }
  return {};
}

std::string option_words(RequestFault fault, const SearchRequest& r) {
  switch (fault) {
    case RequestFault::zero_step: return "--step: the step between search indices cannot be 0";
    case RequestFault::length_below_one: return "--length: the minimum length is at least 1";
    case RequestFault::gap_outside_tandem: return "--min-gap and --max-gap bound the copies of a tandem search";
    case RequestFault::least_gap_above_most:
      return "--min-gap " + std::to_string(*r.gap.least) + " is above --max-gap " + std::to_string(*r.gap.most) +
             ": no pair of copies lies between them";
  }
  return {};
}

FittedRange fit_range(const SearchRequest& request, std::int64_t loaded_length) {
  // Widened to 64 bits first: 3,000,000 * 1,000 would overflow 32.
  const std::int64_t reach = std::int64_t{request.range_end} * request.step;
  // With 1,000 letters and step 3, a range_end of 300 reaches 900 and stays; 400 reaches 1,200 and
  // becomes 333. A negative reach is cut too.
  if (loaded_length >= reach && reach >= 0) return {request.range_end, false};
  // The step is not 0 here: a range of step 0 reaches 0.
  return {static_cast<std::int32_t>(loaded_length / request.step), true};
}

std::string range_cut_message(std::int32_t range_end) { return kRangeTooLarge + std::to_string(range_end); }

void take_pattern_letters(std::string_view text, std::string& letters) {
  for (const char x : text) {
    // Letters from earlier calls count too. The test is for equality, so `letters` must not come
    // in longer than kQueryCapacity.
    if (letters.size() == kQueryCapacity) return;
    // Other characters are dropped, small letters included: "ACgN-T" adds ACT.
    if (x == 'A' || x == 'C' || x == 'G' || x == 'T') letters += x;
  }
}

}  // namespace rovalta
