/*
 * Reads a probe file into named probes, as FASTA or as one probe a line. read_probe_set cuts the
 * chunks it reads into whole lines and hands them in order to ProbeLines, which settles the format
 * at the first line that is not blank and adds letters to the probe it began last. The first
 * refused byte ends the reading with an error, and no probes are returned.
 */
#include "cli/probe_set.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "cli/pattern_text.h"
#include "io/file_reader.h"
#include "kernels/letters.h"

namespace rovalta::cli {

namespace {

// The cast matters: std::isspace is undefined for a negative char. Carriage returns count as
// space, so lines ending in "\r\n" need no care of their own.
bool space(char x) { return std::isspace(static_cast<unsigned char>(x)); }

bool blank(std::string_view line) { return std::all_of(line.begin(), line.end(), space); }

char capital(char x) { return static_cast<char>(std::toupper(static_cast<unsigned char>(x))); }

bool is_code(char x) { return is_nucleotide_code(static_cast<std::uint8_t>(x)); }

// "'x'" for a printable byte, "byte 0xHH" for another.
std::string shown(char x) {
  const auto byte = static_cast<unsigned char>(x);
  if (std::isprint(byte)) return std::string("'") + x + "'";
  constexpr char kDigits[] = "0123456789abcdef";
  // The high four bits give the first digit and the low four the second: 0xC3 becomes "byte 0xc3".
  return std::string("byte 0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

// Takes the file line by line; the first line that is not blank says
// whether it is FASTA.
class ProbeLines {
 public:
  ProbeLines(std::string path, bool upper_case) : path_(std::move(path)), upper_case_(upper_case) {}

  Status take(std::string_view line) {
    // Blank lines are counted too, so that "line<N>" and the line in an error match the file.
    ++number_;
    if (blank(line)) return {};
    if (!fasta_) fasta_ = line.front() == '>';
    if (!*fasta_) {
      // The probe is added before its letters are read, because feed writes to the last one.
      probes_.push_back({"line" + std::to_string(number_), {}, 0});
      return feed(line);
    }
    if (line.front() == ';') return {};
    if (line.front() == '>') {
      const std::string_view header = line.substr(1);
      const auto first = std::find_if_not(header.begin(), header.end(), space);
      const auto end = std::find_if(first, header.end(), space);
      probes_.push_back({first == end ? "line" + std::to_string(number_) : std::string(first, end), {}, 0});
      return {};
    }
    return probes_.empty() ? Status() : feed(line);
  }

  // Moves the probes out, so it is called once, after the last line.
  std::vector<Probe> finish() { return std::move(probes_); }

 private:
  // Adds the line's codes to the last probe.
  Status feed(std::string_view line) {
    Probe& probe = probes_.back();
    for (const char x : line) {
      if (space(x)) continue;
      const char letter = upper_case_ ? capital(x) : x;
      if (is_code(letter)) {
        probe.letters += letter;
      } else if (std::islower(static_cast<unsigned char>(letter)) && is_code(capital(letter))) {
        // Reached only without upper_case_, as a raised letter is no longer lower case. An "a" or
        // "n" is counted here, while a lower-case letter whose capital is no code falls through to
        // the error.
        ++probe.dropped;
      } else {
        const std::string file = path_ == "-" ? "standard input" : "\"" + path_ + "\"";
        return Status::bad_value("--patterns: probe \"" + probe.name + "\" (line " + std::to_string(number_) +
                                 " of " + file + ") holds " + shown(x) +
                                 ", which is no nucleotide code: a probe holds A, C, G, T and the IUPAC codes R, Y, "
                                 "S, W, K, M, B, D, H, V and N");
      }
    }
    return {};
  }

  std::string path_;
  bool upper_case_;
  std::int64_t number_ = 0;
  std::optional<bool> fasta_;
  std::vector<Probe> probes_;
};

}  // namespace

StatusOr<std::vector<Probe>> read_probe_set(const std::string& path, bool upper_case) {
  FileReader reader(path);
  std::vector<std::uint8_t> chunk(1 << 20);
  ProbeLines lines(path, upper_case);
  std::string line;  // the line that runs on into the next chunk
  std::int64_t bytes = 0;
  while (const std::size_t got = reader.read(chunk.data(), chunk.size())) {
    bytes += static_cast<std::int64_t>(got);
    if (bytes > kMaxPatternFileBytes)
      return Status(Status::Code::read_failed,
                    "probe file \"" + path + "\" holds more than " + std::to_string(kMaxPatternFileBytes) + " bytes");
    std::string_view rest(reinterpret_cast<const char*>(chunk.data()), got);
    // A line may span chunks: "ACG" left from one and "T\n" at the start of the next are taken
    // together as "ACGT". The buffer is cleared after each line, or the next would be appended to
    // it.
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      line.append(rest.substr(0, end));
      if (Status taken = lines.take(line); !taken.ok()) return taken;
      line.clear();
    }
    line.append(rest);
  }
  // Comes before the last line is taken, so that a failed read is reported as such and not as a
  // fault in a line cut short.
  if (!reader.status().ok()) return reader.status();
  // The last line has no newline to end it when the file does not close with one.
  if (!line.empty()) {
    if (Status taken = lines.take(line); !taken.ok()) return taken;
  }
  return lines.finish();
}

}  // namespace rovalta::cli
