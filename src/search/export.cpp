#include "search/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <string_view>

#include "search/registry.h"
#include "store/conversion.h"

namespace rovalta {

namespace {

// Writes into a temporary file beside the target and renames it over the
// target only once everything is on disk, so a failure at any point leaves
// an existing file of that name as it was.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path) : shown_(path), path_(link_target(path)) {
    // O_EXCL on a fresh name; the mode the user's umask gives a new file.
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
      temp_ = path_ + ".part-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
      fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      temp_.clear();
      fail("Cannot create file");
    }
  }
  ~AtomicFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  void write(std::string_view bytes) {
    if (!ok()) return;
    if (buffer_.size() + bytes.size() > kBuffer) flush();
    if (bytes.size() > kBuffer) {
      write_out(bytes);
    } else {
      buffer_.append(bytes);
    }
  }

  // Replaces the target; afterwards ok() says whether it worked.
  void commit() {
    flush();
    if (!ok()) return;
    // A replaced file keeps its mode.
    struct stat existing {};
    if (stat(path_.c_str(), &existing) == 0 && fchmod(fd_, existing.st_mode & 07777) != 0)
      return fail("Cannot write file");
    if (fsync(fd_) != 0) return fail("Cannot write file");
    const int fd = std::exchange(fd_, -1);
    if (close(fd) != 0) return fail("Cannot write file");
    if (rename(temp_.c_str(), path_.c_str()) != 0) return fail("Cannot create file");
    committed_ = true;
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;

  // Saving to a symbolic link replaces the file it points to, not the link.
  static std::string link_target(const std::string& path) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* target = realpath(path.c_str(), nullptr);
    if (!target) return path;
    std::string resolved(target);
    std::free(target);
    return resolved;
  }

  void flush() {
    write_out(buffer_);
    buffer_.clear();
  }

  void write_out(std::string_view bytes) {
    while (ok() && !bytes.empty()) {
      const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) return fail("Cannot write file");
      bytes.remove_prefix(static_cast<std::size_t>(done));
    }
  }

  void fail(const char* what) {
    if (ok()) error_ = std::string(what) + " \"" + shown_ + "\". " + std::strerror(errno);
  }

  std::string shown_;  // the name the user gave, for messages
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
  std::string buffer_;
  std::string error_;
};

// Writes one line per filled slot 1 to real_len - 1; `line` turns a slot's
// text into its line and returns false, with a message, to stop.
WriteResult write_slots(const Store& store, const std::string& path,
                        const std::function<bool(const std::string& slot, AtomicFile& out, std::string& error)>& line) {
  AtomicFile out(path);
  std::string error;
  const std::int64_t real_len = store.real_len;
  for (std::int64_t slot = next_filled_slot(store, 1); slot < real_len && out.ok();
       slot = next_filled_slot(store, slot + 1)) {
    if (!line(read_tandem_slot(store, slot), out, error)) return {false, error};
    out.write("\r\n");
  }
  out.commit();
  if (!out.ok()) return {false, out.error()};
  return {};
}

// The text before the next "/" of `rest`, which is cut after that "/".
std::string_view next_field(std::string_view& rest) {
  const std::size_t slash = rest.find('/');
  const std::string_view field = rest.substr(0, slash);
  rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  return field;
}

}  // namespace

WriteResult write_records_file(const Store& store, const std::string& path) {
  return write_slots(store, path, [](const std::string& slot, AtomicFile& out, std::string&) {
    out.write(slot);
    return true;
  });
}

WriteResult write_nucleotides_file(const Store& store, const std::string& path) {
  return write_slots(store, path, [&store](const std::string& slot, AtomicFile& out, std::string& error) {
    std::string_view rest = slot;
    const std::string_view f1 = next_field(rest);
    next_field(rest);
    const std::string_view f3 = next_field(rest);
    const std::optional<std::int32_t> i1 = str_to_int(f1);
    const std::optional<std::int32_t> i2 = str_to_int(f3);
    if (!i1 || !i2) {
      error = invalid_integer_message(i1 ? f3 : f1);
      return false;
    }
    // Only the positions inside the loaded data give letters.
    const std::int64_t from = std::max<std::int64_t>(*i1, 0);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{*i1} + *i2, store.c);
    if (from < to)
      out.write(std::string_view(reinterpret_cast<const char*>(store.xrom.data()) + from,
                                 static_cast<std::size_t>(to - from)));
    return true;
  });
}

}  // namespace rovalta
