/*
 * Sifts raw text into pattern letters, piece by piece. The header state, the letters and the
 * dropped count live in the object, so a header line cut by a piece's end is still skipped in the
 * next one.
 */
#include "cli/pattern_text.h"

#include <cctype>
#include <vector>

#include "io/file_reader.h"
#include "run/search_request.h"

namespace rovalta::cli {

void PatternText::feed(std::string_view piece) {
  std::string text;
  text.reserve(piece.size());
  for (const char x : piece) {
    if (from_file_) {
      if (line_start_ && (x == '>' || x == ';')) in_header_ = true;
      line_start_ = x == '\n' || x == '\r';
      if (in_header_) {
        // The newline is skipped with its header, but it has already set line_start_, so the next
        // line can open another header.
        in_header_ = x != '\n';
        continue;
      }
    }
    const char letter = upper_case_ ? static_cast<char>(std::toupper(static_cast<unsigned char>(x))) : x;
    // Counted after the case change: "acgN" drops 1 letter with upper_case_ and 4 without. Digits
    // and spaces are not counted.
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
    if (bytes > kMaxPatternFileBytes)
      return Status(Status::Code::read_failed,
                    "pattern file \"" + path + "\" holds more than " + std::to_string(kMaxPatternFileBytes) + " bytes");
    pattern.feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), got));
  }
  // The loop ends on a read of 0 bytes, so the status has to tell a failed read from the end of
  // the file.
  if (!reader.status().ok()) return reader.status();
  return pattern;
}

}  // namespace rovalta::cli
