// The probes of --patterns: a FASTA file (">name" lines, each followed by
// its probe's sequence lines) or plain text with one sequence a line. Each
// probe's letters are read as a pattern's are (PatternText).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/status.h"

namespace rovalta::cli {

struct Probe {
  // The first word of its header line; "line<N>" for plain text, or for a
  // header without a name, N its line in the file, 1-based.
  std::string name;
  std::string letters;       // its capital A, C, G and T
  std::int64_t dropped = 0;  // letters of its text that are not in `letters`
};

// Every probe of the file, in order, "-" for standard input; blank lines
// are skipped, as are ";" comment lines in FASTA. upper_case: lower-case
// letters count as capitals.
StatusOr<std::vector<Probe>> read_probe_set(const std::string& path, bool upper_case);

}  // namespace rovalta::cli
