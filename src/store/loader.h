// Reads sequence files and appends their sequence characters to the
// chromosome buffer, one file after another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

struct LoadSinks {
  // One header line: its bytes from the marker up to, not including, the LF;
  // each byte stands for the character with the same code (U+0000 to U+00FF).
  // Left empty, header lines are skipped and not kept.
  std::function<void(std::string_view)> header = {};
  // One statistics line, UTF-8.
  std::function<void(const std::string&)> statistics = {};
  // Called after each file whose lines have all been sent.
  std::function<void()> file_finished = {};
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

enum class LoadStatus { ok, read_failed, capacity_exceeded };

struct LoadResult {
  LoadStatus status = LoadStatus::ok;
  std::int32_t c = 0;  // characters in the store after the call
  std::string message;  // for a failure: what to tell the user, UTF-8
};

// Loads `paths` in order. A file that cannot be read, or that would bring
// the store past its capacity, ends the call at that file: the files before
// it stay loaded, the failing file leaves nothing behind, and real_len keeps
// its earlier value. On success real_len becomes c.
LoadResult load_sequence_files(Store& store, std::vector<std::string> paths, const LoadSinks& sinks,
                               LoadOptions options = {});

// "В данной версии мксимально можно загрузить <len_arr>нуклеотидов."
std::string capacity_message(std::int32_t len_arr);

}  // namespace rovalta
