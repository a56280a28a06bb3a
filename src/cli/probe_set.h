// The probes of --patterns: a FASTA file (">name" lines, each followed by
// its probe's sequence lines) or plain text with one sequence a line. A
// probe's letters are IUPAC nucleotide codes (A, C, G, T, R, Y, S, W, K, M,
// B, D, H, V and N), kept in place as the probe set's run reads them; blanks
// are skipped, and any other byte is refused.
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
  std::string letters;       // its codes, as capitals
  std::int64_t dropped = 0;  // lower-case codes of its text, not in `letters`
};

// Every probe of the file, in order, "-" for standard input; blank lines
// are skipped, as are ";" comment lines in FASTA. upper_case: lower-case
// codes count as capitals; without it they are left out. A byte that is no
// code and no blank is refused, naming the probe, its line and the byte.
StatusOr<std::vector<Probe>> read_probe_set(const std::string& path, bool upper_case);

}  // namespace rovalta::cli
