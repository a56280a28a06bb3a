// The two files that the results are saved to: the records file and the
// nucleotides file. Both are written whole or not at all.
#pragma once

#include <string>

#include "store/store.h"

namespace rovalta {

struct WriteResult {
  bool ok = true;
  std::string message;  // for a failure: names the file and the reason
};

// For each filled slot 1 to real_len - 1, in order: the slot's text, CR LF.
WriteResult write_records_file(const Store& store, const std::string& path);

// For each filled slot 1 to real_len - 1, in order: the letters of xrom
// that the slot's first record names (from its first field, as many as its
// third field, none at or beyond c), CR LF. Bytes go out as they are.
WriteResult write_nucleotides_file(const Store& store, const std::string& path);

}  // namespace rovalta
