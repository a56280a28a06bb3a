#include "search/export.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "search/letters.h"
#include "search/registry.h"
#include "search/repeat_records.h"
#include "store/conversion.h"

namespace rovalta {

namespace {

// Writes into a file without a name in the target's folder and gives it the
// target's name only once everything is on disk: a failure at any point, or
// a signal that ends the process, leaves an existing file of that name as it
// was and no other file behind. Where the file system has no unnamed files,
// a named temporary beside the target stands in. A target that is neither a
// file nor a folder (a terminal, a pipe, /dev/stdout) is written in place, as
// a shell's redirection writes it: there is no file to replace, and a rename
// would put a file where the device was. The name "-" is standard output.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path) : shown_(path) {
    struct stat target {};
    if (path == "-" || (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))) {
      in_place_ = true;
      fd_ = path == "-" ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_WRONLY | O_CLOEXEC);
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
    signals_.reset();
    if (!renamed) return fail("Cannot create file");
    committed_ = true;
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;

  // Saving to a symbolic link writes the file it points to, one that does
  // not exist yet included, as a shell's redirection does. False, with
  // errno set, for a loop of links.
  static bool link_target(const std::string& path, std::string& target) {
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

  static std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
  }

  std::string temporary_name(int attempt) const {
    return path_ + ".part-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
  }

  // Gives the finished unnamed file a temporary name beside the target, for
  // the rename; signals wait until the rename is done, so that no signal
  // finds the name in place.
  bool link_in() {
    signals_.emplace();
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = temporary_name(attempt);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
      if (errno != EEXIST) break;
    }
    temp_.clear();
    signals_.reset();
    return false;
  }

  // Holds back the signals that end a process, for this thread, while it lives.
  class HeldSignals {
   public:
    HeldSignals() {
      sigset_t held;
      sigemptyset(&held);
      for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
      pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

   private:
    sigset_t before_;
  };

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
  std::string temp_;  // the temporary's name, once it has one
  int fd_ = -1;
  bool in_place_ = false;  // a device or a pipe, written directly
  bool committed_ = false;
  std::optional<HeldSignals> signals_;
  std::string buffer_;
  std::string error_;
};

// Writes what `line` makes of each filled slot 1 to real_len - 1, in order;
// `line` returns false, with a message, to stop.
WriteResult write_slots(const Store& store, const std::string& path,
                        const std::function<bool(const std::string& slot, AtomicFile& out, std::string& error)>& line) {
  AtomicFile out(path);
  std::string error;
  const std::int64_t real_len = store.real_len;
  for (std::int64_t slot = next_filled_slot(store, 1); slot < real_len && out.ok();
       slot = next_filled_slot(store, slot + 1)) {
    if (!line(read_tandem_slot(store, slot), out, error)) return {false, error};
  }
  out.commit();
  if (!out.ok()) return {false, out.error()};
  return {};
}

}  // namespace

WriteResult write_whole_file(const std::string& path, std::string_view bytes) {
  AtomicFile out(path);
  out.write(bytes);
  out.commit();
  if (!out.ok()) return {false, out.error()};
  return {};
}

WriteResult write_records_file(const Store& store, const std::string& path) {
  return write_slots(store, path, [](const std::string& slot, AtomicFile& out, std::string&) {
    out.write(slot);
    out.write("\r\n");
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
    out.write("\r\n");
    return true;
  });
}

namespace {

// Writes the line that `line_of` makes of each record of the filled slots, in
// order; a record it makes none of (nullopt) counts in `left_out`.
WriteResult write_record_lines(const Store& store, const std::string& path, std::int64_t& left_out,
                               const std::function<std::optional<std::string>(const RecordFields&)>& line_of) {
  left_out = 0;
  return write_slots(store, path, [&](const std::string& slot, AtomicFile& out, std::string& error) {
    const std::optional<std::string> bad = for_each_record(slot, [&](const RecordFields& fields) {
      if (const std::optional<std::string> line = line_of(fields)) {
        out.write(*line);
      } else {
        ++left_out;
      }
    });
    if (bad) error = invalid_integer_message(*bad);
    return !bad;
  });
}

// The sequence record that holds store positions [low, high), or null.
const SequenceRecord* record_holding(const std::vector<SequenceRecord>& records, std::int64_t low, std::int64_t high) {
  const auto after = std::upper_bound(records.begin(), records.end(), low,
                                      [](std::int64_t p, const SequenceRecord& r) { return p < r.begin; });
  if (after == records.begin() || low < 0 || high > std::prev(after)->end) return nullptr;
  return &*std::prev(after);
}

// "name<TAB>start<TAB>end", in the record's own coordinates.
std::string bed_place(const SequenceRecord& in, std::int64_t low, std::int64_t high) {
  return in.name + '\t' + std::to_string(low - in.begin) + '\t' + std::to_string(high - in.begin);
}

}  // namespace

WriteResult write_pattern_bed(const Store& store, const std::vector<SequenceRecord>& records, const std::string& path,
                              std::int64_t& left_out) {
  const QueryView pattern = store.query();
  const bool backward = store.last_search.inverted;
  return write_record_lines(store, path, left_out, [&](const RecordFields& f) -> std::optional<std::string> {
    const auto [offset, from, length, to] = f;
    // The match's lowest position and one past its highest.
    const std::int64_t low = backward ? to : from, high = std::int64_t{backward ? from : to} + 1;
    const SequenceRecord* in = high <= store.c ? record_holding(records, low, high) : nullptr;
    if (!in) return std::nullopt;
    int mismatches = 0;
    for (std::int32_t k = 0; k < length && offset + k < pattern.length; ++k)
      mismatches += pattern.data[offset + k] != store.xrom[static_cast<std::size_t>(backward ? from - k : from + k)];
    return bed_place(*in, low, high) + '\t' + std::to_string(offset) + (backward ? "_mirror" : "") + '\t' +
           std::to_string(mismatches) + '\t' + (backward ? "." : "+") + '\n';
  });
}

WriteResult write_tandem_bedpe(const Store& store, const std::vector<SequenceRecord>& records, const std::string& path,
                               std::int64_t& left_out) {
  const bool inverted = store.last_search.inverted, complement = store.last_search.complement;
  const Rule rule = complement ? Rule::complement : Rule::plain;
  const char* const kind = repeat_kind_name(repeat_kind(inverted, complement));
  // What no strand describes is ".": the complement without reversal, the reversal without complement.
  const char* const strands = inverted == complement ? (inverted ? "+\t-" : "+\t+") : "+\t.";
  return write_record_lines(store, path, left_out, [&](const RecordFields& f) -> std::optional<std::string> {
    const auto [first, from, length, to] = f;
    const std::int64_t first_end = std::int64_t{first} + length;
    const SequenceRecord* one = first_end <= store.c ? record_holding(records, first, first_end) : nullptr;
    const SequenceRecord* two = to <= store.c ? record_holding(records, from, to) : nullptr;
    if (!one || !two) return std::nullopt;
    int mismatches = 0;
    for (std::int32_t k = 0; k < length; ++k) {
      const std::uint8_t second = store.xrom[static_cast<std::size_t>(inverted ? to - 1 - k : from + k)];
      mismatches += target_of(rule, store.xrom[static_cast<std::size_t>(first + k)]) != second;
    }
    return bed_place(*one, first, first_end) + '\t' + bed_place(*two, from, to) + '\t' + kind + '\t' +
           std::to_string(mismatches) + '\t' + strands + '\n';
  });
}

}  // namespace rovalta
