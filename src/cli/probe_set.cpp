/*
 * Cuts a probe file into lines and the lines into named probes. The reading loop joins lines that
 * chunks split and hands each to ProbeLines::take, which opens a probe or feeds the current
 * PatternText. A probe's letters and dropped count reach the result only when the next probe
 * begins or finish() is called, so finish() must come last.
 */
#include "cli/probe_set.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "cli/pattern_text.h"
#include "io/file_reader.h"

namespace rovalta::cli {

namespace {

bool space(char x) { return std::isspace(static_cast<unsigned char>(x)); }

bool blank(std::string_view line) { return std::all_of(line.begin(), line.end(), space); }

// Takes the file line by line; the first line that is not blank says
// whether it is FASTA.
class ProbeLines {
 public:
  explicit ProbeLines(bool upper_case) : upper_case_(upper_case) {}

  void take(std::string_view line) {
    // Blank lines count too, so that "line<N>" is the line's number in the file.
    ++number_;
    if (blank(line)) return;
    // Decided once, and kept for the rest of the file. front() is valid here because an empty line
    // is blank and has already returned.
    if (!fasta_) fasta_ = line.front() == '>';
    if (!*fasta_) {
      begin("line" + std::to_string(number_));
      current_->feed(line);
      return;
    }
    if (line.front() == ';') return;
    if (line.front() == '>') {
      const std::string_view header = line.substr(1);
      // The name is the first run of non-space characters: "> p1 left arm" gives "p1". With
      // nothing but spaces after ">", first equals end and the line number serves as the name.
      const auto first = std::find_if_not(header.begin(), header.end(), space);
      const auto end = std::find_if(first, header.end(), space);
      begin(first == end ? "line" + std::to_string(number_) : std::string(first, end));
      return;
    }
    if (current_) current_->feed(line);
  }

  std::vector<Probe> finish() {
    end_current();
    return std::move(probes_);
  }

 private:
  void begin(std::string name) {
    end_current();
    probes_.push_back({std::move(name), {}, 0});
    // false: take() has already dealt with header lines, so each character fed here counts as
    // sequence text.
    current_.emplace(false, upper_case_);
  }

  // Moves the results of the open PatternText into the last probe. It must run before another
  // probe is pushed, or back() would be the wrong one; with no open probe it does nothing.
  void end_current() {
    if (!current_) return;
    probes_.back().letters = current_->letters();
    probes_.back().dropped = current_->dropped();
    current_.reset();
  }

  bool upper_case_;
  std::int64_t number_ = 0;
  std::optional<bool> fasta_;
  std::optional<PatternText> current_;
  std::vector<Probe> probes_;
};

}  // namespace

StatusOr<std::vector<Probe>> read_probe_set(const std::string& path, bool upper_case) {
  FileReader reader(path);
  std::vector<std::uint8_t> chunk(1 << 20);
  ProbeLines lines(upper_case);
  std::string line;  // the line that runs on into the next chunk
  std::int64_t bytes = 0;
  while (const std::size_t got = reader.read(chunk.data(), chunk.size())) {
    bytes += static_cast<std::int64_t>(got);
    if (bytes > kMaxPatternFileBytes)
      return Status(Status::Code::read_failed,
                    "probe file \"" + path + "\" holds more than " + std::to_string(kMaxPatternFileBytes) + " bytes");
    std::string_view rest(reinterpret_cast<const char*>(chunk.data()), got);
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      line.append(rest.substr(0, end));
      lines.take(line);
      line.clear();
    }
    // The tail without a newline waits here, and the next chunk's first piece is appended to it.
    line.append(rest);
  }
  if (!reader.status().ok()) return reader.status();
  // A last line that has no newline at its end is still a line.
  if (!line.empty()) lines.take(line);
  return lines.finish();
}

}  // namespace rovalta::cli
