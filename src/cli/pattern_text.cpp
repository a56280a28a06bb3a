/*
 * Turns pattern text into the letters a pattern search uses, and warns when they may find less
 * than expected. A pattern file is read in chunks that go in turn to one PatternText, whose header
 * state carries over from chunk to chunk. take_pattern then puts the file's letters and dropped
 * count in place of those it was given, and the warnings are worked out from whichever pair is
 * left.
 */
#include "cli/pattern_text.h"

#include <cctype>
#include <vector>

#include "cli/voice.h"
#include "io/file_reader.h"
#include "run/search_request.h"

namespace rovalta::cli {

namespace {

// Says what would make a pattern search find less than the user may think.
void warn_about_the_pattern(const SearchRequest& request, std::int64_t dropped, const std::string& source,
                            bool ignore_case) {
  if (dropped > 0)
    warn(source + ": " + std::to_string(dropped) +
         " of its letters are not capital A, C, G or T (lower case, N, the other IUPAC codes) and are left out of "
         "the pattern" + (ignore_case ? "" : "; --ignore-case reads lower case as capitals"));
  const auto letters = static_cast<std::int64_t>(request.pattern.size());
  if (letters == 0) {
    warn("the pattern holds no capital A, C, G or T, so the search finds nothing");
  } else if (letters < request.min_length) {
    // A pattern of 12 letters with a minimum length of 20 gets the advice -l 12.
    warn("the pattern has " + std::to_string(letters) + " letters, fewer than the minimum length " +
         std::to_string(request.min_length) + ", so no hit can be that long; give -l " + std::to_string(letters) +
         " or less");
  }
}

}  // namespace

// A piece may end anywhere, even inside a header, because line_start_ and in_header_ keep their
// values until the next call. Pieces must therefore come in the order of the text.
void PatternText::feed(std::string_view piece) {
  std::string text;
  text.reserve(piece.size());
  for (const char x : piece) {
    if (from_file_) {
      if (line_start_ && (x == '>' || x == ';')) in_header_ = true;
      line_start_ = x == '\n' || x == '\r';
      if (in_header_) {
        in_header_ = x != '\n';
        continue;
      }
    }
    const char letter = upper_case_ ? static_cast<char>(std::toupper(static_cast<unsigned char>(x))) : x;
    // Counted after the change of case: "ACgN" drops 2 letters, g and N, but only the N when
    // upper_case_ is set. Digits, blanks and line ends are not letters and are not counted.
    dropped_ += std::isalpha(static_cast<unsigned char>(letter)) && letter != 'A' && letter != 'C' && letter != 'G' &&
                letter != 'T';
    text += letter;
  }
  take_pattern_letters(text, letters_);
}

StatusOr<PatternText> read_pattern_file(const std::string& path, bool upper_case) {
  FileReader reader(path);
  std::vector<std::uint8_t> chunk(1 << 20);
  PatternText pattern(true, upper_case);
  std::int64_t bytes = 0;
  while (const std::size_t got = reader.read(chunk.data(), chunk.size())) {
    bytes += static_cast<std::int64_t>(got);
    // Checked before the chunk is fed, so memory for the pattern stays bounded; a file of exactly
    // the limit still passes.
    if (bytes > kMaxPatternFileBytes)
      return Status(Status::Code::read_failed,
                    "pattern file \"" + path + "\" holds more than " + std::to_string(kMaxPatternFileBytes) + " bytes");
    pattern.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), got));
  }
  // The loop ends on a read of 0 bytes, which does not tell the end of the file from a failure.
  // Without this check a partly read pattern could be searched.
  if (!reader.status().ok()) return reader.status();
  return pattern;
}

// The request must already hold its minimum length and, when no file is named, the pattern's
// letters, since the warnings compare the two. An empty or too short pattern only warns; the one
// error returned is that of reading the file.
Status take_pattern(SearchRequest& request, std::int64_t dropped, const Options& o) {
  std::string source = "--pattern";
  if (!o.pattern_file.empty()) {
    StatusOr<PatternText> read = read_pattern_file(o.pattern_file, o.ignore_case);
    if (!read.ok()) return read.status();
    request.pattern = read->letters();
    dropped = read->dropped();
    source = "pattern file \"" + o.pattern_file + "\"";
  }
  warn_about_the_pattern(request, dropped, source, o.ignore_case);
  return {};
}

}  // namespace rovalta::cli
