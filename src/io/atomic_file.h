// A file written whole or not at all: every save of the program goes
// through one.
//
// It writes into a file without a name in the target's folder and gives it
// the target's name only once everything is on disk: a failure at any
// point, or a signal that ends the process, leaves an existing file of that
// name as it was and no other file behind. Where the file system has no
// unnamed files, a named temporary beside the target stands in. A target
// that is neither a file nor a folder (a terminal, a pipe, /dev/stdout) is
// written in place, as a shell's redirection writes it: there is no file to
// replace, and a rename would put a file where the device was. The name "-"
// is standard output.
//
// A name that ends in .gz is written compressed as BGZF, the blocked gzip
// that gunzip reads and that tabix and samtools faidx index; standard output
// stays plain.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/ending_signals.h"
#include "io/status.h"

namespace rovalta {

class BgzfBlocks;

class AtomicFile {
 public:
  // Whether a .gz name compresses: the files that are mapped or read back
  // as they are (the index, the shards) keep their bytes whatever the name.
  enum class Compression { by_name, none };

  explicit AtomicFile(const std::string& path, Compression compression = Compression::by_name);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The first failure so far; its message names the file and the reason.
  const Status& status() const { return status_; }
  bool ok() const { return status_.ok(); }

  void write(std::string_view bytes);
  // Replaces the target; afterwards status() says whether it worked.
  void commit();

  // The threads that compress a .gz file beside the writer's own (0: none),
  // for the files opened from now on. One setting for the process: a run
  // compresses every output on its own threads, and the outputs open their
  // files deep inside classes that know nothing of threads.
  static void set_compression_threads(int threads);

 private:
  static bool link_target(const std::string& path, std::string& target);
  static std::string folder_of(const std::string& path);
  void open_target(const std::string& path);
  std::string temporary_name(int attempt) const;
  bool link_in();
  void put(std::string_view bytes);
  void finish_compression();
  void flush();
  void write_out(std::string_view bytes);
  void fail(const char* what, const char* reason = nullptr);  // the reason: errno's, unless given

  std::string shown_;  // the name the user gave, for messages
  std::string path_;
  std::string temp_;  // the temporary's name, once it has one
  int fd_ = -1;
  bool in_place_ = false;  // a device or a pipe, written directly
  bool committed_ = false;
  std::optional<EndingSignalsHeld> signals_held_;  // from the temporary's name to the rename
  std::string buffer_;
  std::unique_ptr<BgzfBlocks> compressor_;  // for a .gz name: the bytes compressed, then put
  Status status_;
};

// Writes `bytes` as the file `path`, whole or not at all: for the pictures
// and other files made in memory.
Status write_whole_file(const std::string& path, std::string_view bytes);

}  // namespace rovalta
