/*
 * Reads a file through a descriptor held from constructor to destructor; the first lasting failure
 * fills error_, after which read() returns 0 without another system call.
 */
#include "store/file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rovalta {

FileReader::FileReader(const std::string& path) : path_(path), fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) error_ = "Cannot open file \"" + path + "\". " + std::strerror(errno);
}

FileReader::~FileReader() {
  if (fd_ >= 0) close(fd_);
}

std::size_t FileReader::read(std::uint8_t* buffer, std::size_t capacity) {
  // Only EINTR leaves error_ empty and goes round again; after a failed open the loop is not
  // entered.
  while (error_.empty()) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A directory opens, and fails here with EISDIR.
    if (errno != EINTR) error_ = "Cannot read file \"" + path_ + "\". " + std::strerror(errno);
  }
  return 0;
}

}  // namespace rovalta
