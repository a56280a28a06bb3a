// The saved index: a header page, then each array of the index from a page
// boundary of its own, so that a later process maps them as they lie.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "index/suffix_index.h"
#include "io/atomic_file.h"

namespace rovalta {

namespace {

// The text and its newline take 14 bytes and the rest of the array is zero; all 16 are written and
// compared.
constexpr char kMagic[16] = "rovalta-index\n";
// Raised whenever what the file holds changes meaning or layout.
constexpr std::uint32_t kFormat = 1;

// Written and read as raw memory, so the order, width and byte order of the fields are part of the
// format. The five leading fields fill 32 bytes, which leaves the 64-bit ones aligned with no
// padding between.
struct IndexFileHeader {
  char magic[16];
  std::uint32_t format;
  std::uint32_t max_common;  // of the common prefix lengths
  std::uint32_t prefix_letters, word_letters;  // of the prefix table
  std::int64_t letters;
  std::uint64_t fingerprint;
  std::uint64_t file_bytes;
};
// The suffix array begins at the second page, so a larger header would run into it.
static_assert(sizeof(IndexFileHeader) <= kPageSize);

// Rounds up to a whole number of pages, leaving a multiple as it is: with pages of 4096 bytes,
// 4096 stays 4096 and 4097 becomes 8192.
std::size_t page_up(std::size_t bytes) { return (bytes + kPageSize - 1) / kPageSize * kPageSize; }

// Where each array of an index of n letters begins, and where the file ends.
struct Layout {
  // Byte offsets from the start of the file, in the order in which save writes the arrays. With
  // 5000 letters and pages of 4096 bytes, sa begins at 4096 and ends at 24096, so rank begins at
  // 24576.
  std::size_t sa, rank, common, repeated, intervals, words, end;

  explicit Layout(std::size_t n, std::size_t prefixes) {
    n = std::max<std::size_t>(n, 1);  // the arrays hold one element at least
    sa = kPageSize;
    rank = page_up(sa + n * sizeof(std::int32_t));
    common = page_up(rank + n * sizeof(std::int32_t));
    repeated = page_up(common + n);
    intervals = page_up(repeated + n);
    words = page_up(intervals + prefixes * sizeof(SuffixInterval));
    // Not rounded up: the file ends with its last word, and load compares this with the exact file
    // size.
    end = words + prefixes * sizeof(std::uint64_t);
  }
};

IndexFileHeader header_of(std::int64_t letters, std::uint64_t fingerprint, std::size_t file_bytes) {
  IndexFileHeader header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.format = kFormat;
  header.max_common = SuffixIndex::kMaxCommon;
  header.prefix_letters = PrefixTable::kLetters;
  header.word_letters = PrefixTable::kWordLetters;
  header.letters = letters;
  header.fingerprint = fingerprint;
  header.file_bytes = file_bytes;
  return header;
}

// Closes the file once the mappings are made: they keep it open.
struct OpenFile {
  int fd;
  // A failed open leaves a negative descriptor, which is not closed.
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

// A file that cannot be opened, or that is shorter than the magic, counts as no index file.
// SequenceIndex::build_for asks this before it would save over a file that is there.
bool SuffixIndex::is_index_file(const std::string& path) {
  const OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  char magic[sizeof kMagic] = {};
  return file.fd >= 0 && pread(file.fd, magic, sizeof magic, 0) == sizeof magic &&
         std::memcmp(magic, kMagic, sizeof kMagic) == 0;
}

Status SuffixIndex::save(const std::string& path, std::uint64_t fingerprint) const {
  const Layout layout(static_cast<std::size_t>(size_), prefixes_.intervals_.size());
  AtomicFile out(path);
  std::size_t at = 0;
  // Appends an array at its offset, filling the gap before it with zeros. The file is written
  // front to back, so offsets must not decrease from one call to the next.
  const auto put = [&](std::size_t offset, const void* bytes, std::size_t count) {
    static const char kZeros[kPageSize] = {};
    for (; at < offset; at += std::min(offset - at, kPageSize)) out.write({kZeros, std::min(offset - at, kPageSize)});
    out.write({static_cast<const char*>(bytes), count});
    at += count;
  };
  const IndexFileHeader header = header_of(size_, fingerprint, layout.end);
  put(0, &header, sizeof header);
  // The array sizes must be those Layout reckons with, one element at least even for no letters,
  // or the next offset would already be passed.
  put(layout.sa, sa_.data(), sa_.size() * sizeof(std::int32_t));
  put(layout.rank, rank_.data(), rank_.size() * sizeof(std::int32_t));
  put(layout.common, common_.data(), common_.size());
  put(layout.repeated, repeated_.data(), repeated_.size());
  put(layout.intervals, prefixes_.intervals_.data(), prefixes_.intervals_.size() * sizeof(SuffixInterval));
  put(layout.words, prefixes_.words_.data(), prefixes_.words_.size() * sizeof(std::uint64_t));
  // No write is checked on its own; the status read after the commit is the answer for the whole
  // file.
  out.commit();
  return out.status();
}

// Checks the header, the letters and the file's length before it maps anything, so a file that
// does not match is refused with a message and build_for can build the index instead.
StatusOr<SuffixIndex> SuffixIndex::load(const std::string& path, const SequenceView& sequence,
                                        std::uint64_t fingerprint) {
  const OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  // Takes its reason from errno, so it must be called straight after the call that failed.
  const auto unreadable = [&path] {
    return Status{Status::Code::read_failed, "Cannot open file \"" + path + "\". " + std::strerror(errno)};
  };
  if (file.fd < 0) return unreadable();
  IndexFileHeader header{};
  struct stat facts {};
  if (fstat(file.fd, &facts) != 0) return unreadable();
  const ssize_t got = pread(file.fd, &header, sizeof header, 0);
  if (got < 0) return unreadable();
  const auto other = [&path](const std::string& why) { return Status::bad_value("\"" + path + "\" " + why); };
  // The length comes first: a short read leaves the rest of the header zero, and its fields would
  // mean nothing.
  if (static_cast<std::size_t>(got) < sizeof header || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0)
    return other("is no index file");
  // These constants shape the arrays and what their values mean, so a build with other ones cannot
  // use the file even if the format number is the same.
  if (header.format != kFormat || header.max_common != kMaxCommon || header.prefix_letters != PrefixTable::kLetters ||
      header.word_letters != PrefixTable::kWordLetters)
    return other("holds an index of another format (" + std::to_string(header.format) + ", this build reads " +
                 std::to_string(kFormat) + ")");
  if (header.letters != sequence.c || header.fingerprint != fingerprint)
    return other("holds the index of other letters (" + std::to_string(header.letters) + " of them; these are " +
                 std::to_string(sequence.c) + ")");
  const std::size_t prefixes = PrefixTable::kPrefixes;
  // Reckoned from the sequence in memory, not from sizes the file claims; the file must then agree
  // twice, in its header and in its real length.
  const Layout layout(static_cast<std::size_t>(sequence.c), prefixes);
  // A page past the end of a cut file would fault when a search touched it.
  if (header.file_bytes != layout.end || static_cast<std::uint64_t>(facts.st_size) != layout.end)
    return other("is cut short or longer than its index: " + std::to_string(facts.st_size) + " bytes, not " +
                 std::to_string(layout.end));
  try {
    SuffixIndex index;
    // The file holds no letters: the index points at the caller's, which must outlive it.
    index.data_ = sequence.data;
    index.size_ = sequence.c;
    // Numbered anew in this process, as a built index is; the number is not saved.
    index.build_number_ = next_build_number();
    const auto n = static_cast<std::size_t>(std::max(sequence.c, 1));
    index.sa_ = LazyArray<std::int32_t>::of_file(file.fd, layout.sa, n);
    index.rank_ = LazyArray<std::int32_t>::of_file(file.fd, layout.rank, n);
    index.common_ = LazyArray<std::uint8_t>::of_file(file.fd, layout.common, n);
    index.repeated_ = LazyArray<std::uint8_t>::of_file(file.fd, layout.repeated, n);
    index.prefixes_.intervals_ = LazyArray<SuffixInterval>::of_file(file.fd, layout.intervals, prefixes);
    index.prefixes_.words_ = LazyArray<std::uint64_t>::of_file(file.fd, layout.words, prefixes);
    // Needs the letters, the size and the suffix array set above.
    index.find_letters();  // a few reads of the suffix array: cheaper than a format for them
    return index;
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory();
  }
}

}  // namespace rovalta
