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

Status SearchRequest::validate() const {
  // A tandem run divides its range by the step; a pattern run only multiplies by it.
  if (kind == SearchKind::tandem && step == 0)
    return Status::bad_value(range_end == start ? kInvalidOperation : kDivisionByZero);
  if (min_length < 1) return Status::bad_value(kLengthBelowOne);
  if (gap.any() && kind != SearchKind::tandem)
    return Status::bad_value("the distance between copies bounds tandem searches only");
  if (gap.least && gap.most && *gap.least > *gap.most)
    return Status::bad_value("the least gap between copies (" + std::to_string(*gap.least) + ") is above the most (" +
                             std::to_string(*gap.most) + ")");
  return {};
}

Status SearchRequest::check_values() const {
  if (kind == SearchKind::tandem && step == 0)
    return Status::bad_value("--step: the step between search indices cannot be 0");
  if (min_length < 1) return Status::bad_value("--length: the minimum length is at least 1");
  if (gap.any() && kind != SearchKind::tandem)
    return Status::bad_value("--min-gap and --max-gap bound the copies of a tandem search");
  if (gap.least && gap.most && *gap.least > *gap.most)
    return Status::bad_value("--min-gap " + std::to_string(*gap.least) + " is above --max-gap " +
                             std::to_string(*gap.most) + ": no pair of copies lies between them");
  return {};
}

FittedRange fit_range(const SearchRequest& request, std::int64_t loaded_length) {
  const std::int64_t reach = std::int64_t{request.range_end} * request.step;
  if (loaded_length >= reach && reach >= 0) return {request.range_end, false};
  // The step is not 0 here: a range of step 0 reaches 0.
  return {static_cast<std::int32_t>(loaded_length / request.step), true};
}

std::string range_cut_message(std::int32_t range_end) { return kRangeTooLarge + std::to_string(range_end); }

void take_pattern_letters(std::string_view text, std::string& letters) {
  for (const char x : text) {
    if (letters.size() == kQueryCapacity) return;
    if (x == 'A' || x == 'C' || x == 'G' || x == 'T') letters += x;
  }
}

}  // namespace rovalta
