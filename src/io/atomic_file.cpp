#include "io/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "io/bgzf_blocks.h"

namespace rovalta {

namespace {
constexpr std::size_t kBuffer = 1 << 20;
std::atomic<int> compression_threads{0};
}  // namespace

namespace {

// The standard stream that `target` is, as /dev/stdout names the file that
// standard output was redirected to; -1 for none.
int standard_stream_of(const struct stat& target) {
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat stream {};
    if (fstat(fd, &stream) == 0 && stream.st_dev == target.st_dev && stream.st_ino == target.st_ino) return fd;
  }
  return -1;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path, Compression compression) : shown_(path) {
  open_target(path);
  if (ok() && compression == Compression::by_name && path.ends_with(".gz"))
    compressor_ = std::make_unique<BgzfBlocks>(compression_threads, [this](std::string_view block) { put(block); });
}

void AtomicFile::open_target(const std::string& path) {
  struct stat target {};
  const bool exists = stat(path.c_str(), &target) == 0;
  // A standard stream is written through itself, so that a file the shell
  // opened for it, to append or not, is written as the shell opened it.
  const int stream = path == "-" ? STDOUT_FILENO : exists ? standard_stream_of(target) : -1;
  if (stream >= 0 || (exists && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))) {
    in_place_ = true;
    fd_ = stream >= 0 ? fcntl(stream, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) fail("Cannot create file");
    return;
  }
  if (!link_target(path, path_)) {
    fail("Cannot create file");
    return;
  }
  // The mode the user's umask gives a new file.
  fd_ = open(folder_of(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0 && access("/proc/self/fd", F_OK) == 0) return;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    temp_ = temporary_name(attempt);
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    fail("Cannot create file");
  }
}

AtomicFile::~AtomicFile() {
  compressor_.reset();  // its threads end before the file closes
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

void AtomicFile::write(std::string_view bytes) {
  if (!ok()) return;
  if (!compressor_) return put(bytes);
  if (!compressor_->add(bytes)) fail("Cannot write file", "Compression failed");
}

void AtomicFile::put(std::string_view bytes) {
  if (!ok()) return;
  if (buffer_.size() + bytes.size() > kBuffer) flush();
  if (bytes.size() > kBuffer) {
    write_out(bytes);
  } else {
    buffer_.append(bytes);
  }
}

void AtomicFile::commit() {
  finish_compression();
  flush();
  if (!ok()) return;
  if (in_place_) {
    if (close(std::exchange(fd_, -1)) != 0) return fail("Cannot write file");
    committed_ = true;
    return;
  }
  // A replaced file keeps its mode.
  struct stat existing {};
  if (stat(path_.c_str(), &existing) == 0 && fchmod(fd_, existing.st_mode & 07777) != 0)
    return fail("Cannot write file");
  if (fsync(fd_) != 0) return fail("Cannot write file");
  if (temp_.empty() && !link_in()) return fail("Cannot create file");
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return fail("Cannot write file");
  const bool renamed = rename(temp_.c_str(), path_.c_str()) == 0;
  signals_held_.reset();
  if (!renamed) return fail("Cannot create file");
  committed_ = true;
}

// Saving to a symbolic link writes the file it points to, one that does
// not exist yet included, as a shell's redirection does. False, with
// errno set, for a loop of links.
bool AtomicFile::link_target(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0; links < 40; ++links) {  // the kernel's own limit
    struct stat link {};
    if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
    std::string next(static_cast<std::size_t>(link.st_size) + 1, '\0');
    const ssize_t length = readlink(target.c_str(), next.data(), next.size());
    if (length < 0) return true;  // gone meanwhile: the path itself is written
    next.resize(static_cast<std::size_t>(length));
    target = next.starts_with('/') ? next : folder_of(target) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

std::string AtomicFile::folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string AtomicFile::temporary_name(int attempt) const {
  return path_ + ".part-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

// Gives the finished unnamed file a temporary name beside the target, for
// the rename; signals wait until the rename is done, so that no signal
// finds the name in place.
bool AtomicFile::link_in() {
  signals_held_.emplace();
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = temporary_name(attempt);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  temp_.clear();
  signals_held_.reset();
  return false;
}

void AtomicFile::set_compression_threads(int threads) { compression_threads = threads; }

void AtomicFile::finish_compression() {
  if (!compressor_) return;
  if (ok() && !compressor_->finish()) fail("Cannot write file", "Compression failed");
  compressor_.reset();
}

void AtomicFile::flush() {
  write_out(buffer_);
  buffer_.clear();
}

void AtomicFile::write_out(std::string_view bytes) {
  while (ok() && !bytes.empty()) {
    const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return fail("Cannot write file");
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
}

void AtomicFile::fail(const char* what, const char* reason) {
  if (ok())
    status_ = {Status::Code::write_failed,
               std::string(what) + " \"" + shown_ + "\". " + (reason ? reason : std::strerror(errno))};
}

Status write_whole_file(const std::string& path, std::string_view bytes) {
  AtomicFile out(path);
  out.write(bytes);
  out.commit();
  return out.status();
}

}  // namespace rovalta
