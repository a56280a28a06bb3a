// Reads sequence files and appends their sequence characters to the
// chromosome buffer, one file after another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/status.h"
#include "store/store.h"

namespace rovalta {

// How far the load has come, sent after each piece of a file is read.
struct LoadProgress {
  std::string_view path;
  std::size_t file;   // 0-based, of `files`
  std::size_t files;
  std::int64_t bytes_read;  // of the file's own bytes (compressed ones for gzip)
  std::int64_t file_bytes;  // -1 where not known, as for a pipe
};

// A sequence record as the loader reports it: the first word of its header
// line, and store positions [begin, end).
struct SequenceRecord {
  std::string name;
  std::int32_t begin, end;
};

struct LoadSinks {
  // One header line: its bytes from the marker up to, not including, the LF;
  // each byte stands for the character with the same code (U+0000 to U+00FF).
  // Left empty, header lines are skipped and not kept.
  std::function<void(std::string_view)> header = {};
  // One statistics line, UTF-8.
  std::function<void(const std::string&)> statistics = {};
  // Called after each file whose lines have all been sent.
  std::function<void()> file_finished = {};
  // Something doubtful about a loaded file, before its statistics: it held
  // no letters, or its lines end in CR alone. Left empty, nothing is said.
  std::function<void(const std::string& path, const std::string& doubt)> warning = {};
  // Each sequence record of a finished file, before its statistics: the
  // first word of its ">" header line and the store positions [begin, end)
  // of its letters. Left empty, records are not kept.
  std::function<void(std::string_view name, std::int32_t begin, std::int32_t end)> record = {};
  // Left empty, no progress is sent.
  std::function<void(const LoadProgress&)> progress = {};
};

struct LoadOptions {
  // Store lower-case letters a to z as upper-case, so that soft-masked
  // sequence is searched, and counted, like the rest.
  bool upper_case = false;
};

// Loads `paths` in order. A file that cannot be read (read_failed), or that
// would bring the store past its capacity (capacity_exceeded), ends the call
// at that file: the files before it stay loaded, the failing file leaves
// nothing behind, and real_len keeps its earlier value. On success real_len
// becomes c. Messages are UTF-8.
Status load_sequence_files(Store& store, std::vector<std::string> paths, const LoadSinks& sinks,
                           LoadOptions options = {});

// "В данной версии мксимально можно загрузить <len_arr>нуклеотидов."
std::string capacity_message(std::int32_t len_arr);

}  // namespace rovalta
