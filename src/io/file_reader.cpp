#include "io/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace rovalta {

namespace {

constexpr std::size_t kInput = 1 << 16;  // compressed bytes read at a time

// Formats known by their first bytes that this reader does not unpack, and
// what to tell the user instead of loading their bytes as letters.
struct Unreadable {
  std::string_view magic;
  const char* reason;
};
constexpr Unreadable kUnreadable[] = {
    {"BZh", "The file is bzip2-compressed: unpack it first (bunzip2)"},
    {"\xfd" "7zXZ", "The file is xz-compressed: unpack it first (unxz)"},
    {"\x28\xb5\x2f\xfd", "The file is zstd-compressed: unpack it first (unzstd)"},
    {"\xff\xfe", "The file is UTF-16 text: save it as ASCII or UTF-8 text"},
    {"\xfe\xff", "The file is UTF-16 text: save it as ASCII or UTF-8 text"},
    {"PK\x03\x04", "The file is a zip archive: unpack it first (unzip)"},
    {"CRAM", "The file is CRAM: convert it to FASTA first (samtools fasta)"},
};
// And what a gzip file may hold instead of text.
constexpr Unreadable kUnreadableInside[] = {
    {"\x1f\x8b", "The file is gzip-compressed twice: unpack it once (gunzip), then load what that gives"},
    {"BAM\x01", "The file is BAM: convert it to FASTA first (samtools fasta)"},
};
constexpr std::size_t kLongestMagic = 6;

// The reason of the first format in `formats` that `first` begins with, or null.
template <std::size_t N>
const char* unreadable_format(std::string_view first, const Unreadable (&formats)[N]) {
  for (const auto& [magic, reason] : formats)
    if (first.starts_with(magic)) return reason;
  return nullptr;
}

}  // namespace

FileReader::FileReader(const std::string& path)
    : path_(path), fd_(path == "-" ? dup(STDIN_FILENO) : open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) {
    status_ = {Status::Code::read_failed, "Cannot open file \"" + path + "\". " + std::strerror(errno)};
    return;
  }
  struct stat status;
  if (fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) size_ = status.st_size;
}

FileReader::~FileReader() {
  if (compressed_) inflateEnd(&stream_);
  if (fd_ >= 0) close(fd_);
}

void FileReader::fail(const char* reason) {
  if (status_.ok()) status_ = {Status::Code::read_failed, "Cannot read file \"" + path_ + "\". " + reason};
}

std::size_t FileReader::read_raw(std::uint8_t* buffer, std::size_t capacity) {
  while (status_.ok() && !at_end_) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got > 0) {
      bytes_taken_ += got;
      return static_cast<std::size_t>(got);
    }
    if (got == 0) {
      at_end_ = true;
    } else if (errno != EINTR) {
      // A directory opens, and fails here with EISDIR.
      fail(std::strerror(errno));
    }
  }
  return 0;
}

std::size_t FileReader::read(std::uint8_t* buffer, std::size_t capacity) {
  if (!started_) {
    started_ = true;
    input_ = std::make_unique_for_overwrite<std::uint8_t[]>(kInput);
    // The first bytes tell the format apart; a read may give fewer, so gather them.
    while (input_size_ < kLongestMagic) {
      const std::size_t got = read_raw(input_.get() + input_size_, kInput - input_size_);
      if (got == 0) break;
      input_size_ += got;
    }
    const std::string_view first(reinterpret_cast<const char*>(input_.get()), input_size_);
    if (const char* reason = unreadable_format(first, kUnreadable)) fail(reason);
    compressed_ = input_size_ >= 2 && input_[0] == 0x1f && input_[1] == 0x8b;
    if (compressed_ && inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
      compressed_ = false;
      fail("Out of memory");
    }
    if (compressed_) {
      stream_.next_in = input_.get();
      stream_.avail_in = static_cast<uInt>(input_size_);
      member_open_ = true;
    }
  }
  if (!status_.ok()) return 0;
  if (compressed_) {
    std::size_t got = inflate_into(buffer, capacity);
    if (!inside_looked_at_ && got > 0) {
      inside_looked_at_ = true;
      // A member may end after a byte or two: gather enough to tell the format.
      while (got < std::min(kLongestMagic, capacity)) {
        const std::size_t more = inflate_into(buffer + got, capacity - got);
        if (more == 0) break;
        got += more;
      }
      const std::string_view first(reinterpret_cast<const char*>(buffer), got);
      const char* reason = unreadable_format(first, kUnreadableInside);
      if (!reason) reason = unreadable_format(first, kUnreadable);
      if (reason) {
        fail(reason);
        return 0;
      }
    }
    return got;
  }
  if (input_size_ > 0) {
    // The bytes looked at first, then the rest straight from the file.
    const std::size_t given = std::min(input_size_, capacity);
    std::memcpy(buffer, input_.get(), given);
    std::memmove(input_.get(), input_.get() + given, input_size_ - given);
    input_size_ -= given;
    return given;
  }
  return read_raw(buffer, capacity);
}

std::size_t FileReader::inflate_into(std::uint8_t* buffer, std::size_t capacity) {
  const auto room = static_cast<uInt>(std::min<std::size_t>(capacity, UINT32_MAX));
  stream_.next_out = buffer;
  stream_.avail_out = room;
  while (stream_.avail_out == room && status_.ok()) {
    if (stream_.avail_in == 0 && !at_end_) {
      stream_.next_in = input_.get();
      stream_.avail_in = static_cast<uInt>(read_raw(input_.get(), kInput));
    }
    if (stream_.avail_in == 0) {
      // The file ends: fine between members, damage inside one.
      if (member_open_) fail("The compressed data ends early");
      break;
    }
    if (!member_open_) {
      // Zero bytes after a member are padding, as gzip itself takes them.
      while (stream_.avail_in > 0 && *stream_.next_in == 0) ++stream_.next_in, --stream_.avail_in;
      if (stream_.avail_in == 0) continue;
      // Another member follows, as in BGZF or concatenated gzip files.
      inflateReset(&stream_);
      member_open_ = true;
    }
    const int status = inflate(&stream_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      member_open_ = false;
    } else if (status == Z_MEM_ERROR) {
      fail("Out of memory");
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      fail("The compressed data is damaged");
    }
  }
  return status_.ok() ? room - stream_.avail_out : 0;
}

}  // namespace rovalta
