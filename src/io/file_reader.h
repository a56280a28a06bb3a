// A file read piece by piece through a caller's buffer, with the messages
// the loader and the command line show when it cannot be opened or read.
// A gzip file (BGZF included: several members one after another) is known
// by its first bytes, not its name, and read as the bytes it holds. The name
// "-" stands for standard input.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "io/status.h"

namespace rovalta {

class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads up to `capacity` bytes; 0 at the end of the file or after an error.
  std::size_t read(std::uint8_t* buffer, std::size_t capacity);
  // Ok while all is well, else what to tell the user.
  const Status& status() const { return status_; }
  // The file's own bytes taken so far (compressed ones for a gzip file), and
  // how many it holds: -1 where that is not known, as for a pipe.
  std::int64_t bytes_taken() const { return bytes_taken_; }
  std::int64_t size() const { return size_; }

 private:
  // The file's own bytes, from its start once the first bytes were looked at.
  std::size_t read_raw(std::uint8_t* buffer, std::size_t capacity);
  std::size_t inflate_into(std::uint8_t* buffer, std::size_t capacity);
  void fail(const char* reason);

  std::string path_;
  int fd_;
  std::int64_t size_ = -1;
  std::int64_t bytes_taken_ = 0;
  Status status_;
  bool started_ = false;
  bool compressed_ = false;
  bool at_end_ = false;  // of the file's own bytes
  std::unique_ptr<std::uint8_t[]> input_;  // compressed bytes, or the first ones looked at
  std::size_t input_size_ = 0;
  z_stream stream_{};
  bool member_open_ = false;  // inside a gzip member
  bool inside_looked_at_ = false;  // the first bytes a gzip file holds
};

}  // namespace rovalta
