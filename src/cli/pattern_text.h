// The pattern of a pattern search from the command line: the capital A, C,
// G and T of a text, as the window's pattern field gives them, and what the
// text held beside them, for the warnings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "io/status.h"
#include "run/search_request.h"

namespace rovalta::cli {

class PatternText {
 public:
  // from_file: a file's header lines (from ">" or ";" at a line's start to
  // its end) are names, not pattern. upper_case: lower-case letters count
  // as capitals.
  PatternText(bool from_file, bool upper_case) : from_file_(from_file), upper_case_(upper_case) {}

  // Takes the next piece of the text.
  void feed(std::string_view piece);

  const std::string& letters() const { return letters_; }
  // Letters of the text outside header lines that are no capital A, C, G or
  // T (lower case, N, the other IUPAC codes) and so are not in the pattern.
  std::int64_t dropped() const { return dropped_; }

 private:
  bool from_file_, upper_case_;
  bool line_start_ = true, in_header_ = false;
  std::string letters_;
  std::int64_t dropped_ = 0;
};

// The most a pattern file, or a probe set, may hold: 256 MiB, 25 times the
// longest pattern's text.
inline constexpr std::int64_t kMaxPatternFileBytes = std::int64_t{1} << 28;

// The pattern of a pattern file, read piece by piece; a larger file than
// kMaxPatternFileBytes is no pattern.
StatusOr<PatternText> read_pattern_file(const std::string& path, bool upper_case);

// The pattern of a pattern search: --pattern-file's in place of the
// --pattern text's when a file is named (`dropped`: the letters the text
// left out), with a warning for what would make the search find less than
// the user may think.
Status take_pattern(SearchRequest& request, std::int64_t dropped, const Options& o);

}  // namespace rovalta::cli
