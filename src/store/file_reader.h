// A file read piece by piece through a caller's buffer, with the messages
// the loader and the command line show when it cannot be opened or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rovalta {

class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads up to `capacity` bytes; 0 at the end of the file or after an error.
  std::size_t read(std::uint8_t* buffer, std::size_t capacity);
  // Empty while all is well, else the message to show.
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  int fd_;
  std::string error_;
};

}  // namespace rovalta
