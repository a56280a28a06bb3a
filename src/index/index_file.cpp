// The saved index (index_file_format.h): written with a digest of every
// block, mapped back and checked block by block on all workers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "index/index_file_format.h"
#include "index/suffix_index.h"
#include "io/atomic_file.h"
#include "store/in_parallel.h"

namespace rovalta {

namespace index_file {

namespace {

// Rounds up to whole pages: a multiple of kPageSize stays as it is, one byte more takes another
// page, and 0 stays 0.
std::size_t page_up(std::size_t bytes) { return (bytes + kPageSize - 1) / kPageSize * kPageSize; }

}  // namespace

// The whole file follows from the number of letters, so no offset is stored in it: save() and
// load() each work out this layout and must arrive at the same one. The header has the first page,
// each array starts on a page of its own so that it can be mapped, and the digests come last. A
// change of the order or the element sizes here changes what older files mean, and kFormat has to
// change with it.
Layout::Layout(std::size_t letters) {
  const std::size_t n = std::max<std::size_t>(letters, 1);  // the arrays hold one element at least
  const std::size_t prefixes = PrefixTable::kPrefixes;
  // In the order of Array: the loop below casts the index to Array, and file_arrays() lists its
  // pointers the same way.
  const std::size_t bytes[kArrays] = {n * sizeof(std::int32_t), n * sizeof(std::int32_t), n, n,
                                      prefixes * sizeof(SuffixInterval), prefixes * sizeof(std::uint64_t)};
  std::size_t at = kPageSize;
  for (int a = 0; a < kArrays; ++a) {
    arrays[static_cast<std::size_t>(a)] = {at, bytes[a]};
    // A block never spans two arrays, and the last of an array may be shorter: an array of two and
    // a half blocks gives three, the third of half kBlockBytes.
    for (std::size_t offset = 0; offset < bytes[a]; offset += kBlockBytes)
      blocks.push_back({static_cast<Array>(a), offset, std::min(kBlockBytes, bytes[a] - offset)});
    at = page_up(at + bytes[a]);
  }
  digests = at;
  end = digests + blocks.size() * sizeof(std::uint64_t);
}

std::uint64_t block_digest(const void* bytes, std::size_t count) { return XXH3_64bits(bytes, count); }

// The header comes by value, so that its own digest field can be zeroed in the copy: save() calls
// this before the field is filled and load() after, and both hash the same bytes. The header's
// hash seeds that of the digests, which ties the two together in one number.
std::uint64_t header_digest(Header header, const std::uint64_t* digests, std::size_t blocks) {
  header.header_digest = 0;
  return XXH3_64bits_withSeed(digests, blocks * sizeof *digests, XXH3_64bits(&header, sizeof header));
}

}  // namespace index_file

namespace {

using index_file::Array;
using index_file::Block;
using index_file::Header;
using index_file::Layout;

const char* array_name(Array array) {
  switch (array) {
    case Array::suffixes:
      return "suffix array";
    case Array::ranks:
      return "inverse suffix array";
    case Array::common:
      return "common prefix lengths";
    case Array::repeated:
      return "repeated prefix lengths";
    case Array::intervals:
      return "prefix table";
    case Array::words:
      return "word bitmap";
  }
  return "";
}

// Whether the block's values may be read as places: positions and entries
// below `letters`, intervals within them.
bool values_in_range(Array array, const std::uint8_t* bytes, std::size_t count, std::size_t letters) {
  if (index_file::holds_places(array)) {
    // Gathered over the whole block without leaving early. An entry of -1 reads as 4294967295 and
    // so fails the same comparison as one that is too large.
    std::uint32_t above = 0;  // a negative entry is a large unsigned one
    const auto limit = static_cast<std::uint32_t>(letters);
    for (std::size_t i = 0; i + sizeof above <= count; i += sizeof above) {
      std::uint32_t value;
      std::memcpy(&value, bytes + i, sizeof value);
      above |= value >= limit;
    }
    return above == 0;
  }
  if (array == Array::intervals) {
    bool wrong = false;
    for (std::size_t i = 0; i + sizeof(SuffixInterval) <= count; i += sizeof(SuffixInterval)) {
      SuffixInterval interval;
      std::memcpy(&interval, bytes + i, sizeof interval);
      // An empty interval passes, and hi may equal the number of letters, as an end may: with 100
      // letters {100, 100} is in range and {0, 101} is not.
      wrong |= interval.lo < 0 || interval.lo > interval.hi || static_cast<std::size_t>(interval.hi) > letters;
    }
    return !wrong;
  }
  // The other arrays hold lengths and bits rather than places, so any value passes here and their
  // digests alone vouch for them.
  return true;
}

// Closes the file once the mappings are made: they keep it open.
struct OpenFile {
  int fd;
  // A failed open leaves -1 here, which is not closed.
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

// Opened without waiting: a FIFO would block until something writes to it.
int open_to_read(const std::string& path) { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// What of a file tells that it was written: a write in place keeps the
// inode, and a rename over it leaves the mapped one as it was.
struct Written {
  off_t size;
  timespec modified, changed;
  bool operator==(const Written& other) const {
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return size == other.size && same(modified, other.modified) && same(changed, other.changed);
  }
};
Written written(const struct stat& facts) { return {facts.st_size, facts.st_mtim, facts.st_ctim}; }

}  // namespace

// The file behind a mapped index, with its state when it was loaded. It owns fd and closes it
// unconditionally, so it must be made only with a descriptor that is open, and only once for each.
struct SuffixIndex::SourceFile {
  std::string path;
  int fd;
  Written when_mapped;
  ~SourceFile() { close(fd); }
};

// Meant to be asked after a search has read the arrays and before its results are used: a write
// during the search shows only then. An index without a file behind it has nothing to compare and
// passes.
Status SuffixIndex::file_unchanged() const {
  if (!file_) return {};
  struct stat facts {};
  bool lost = false;
  for (const bool array_lost : {sa_.lost_file_pages(), rank_.lost_file_pages(), common_.lost_file_pages(),
                                repeated_.lost_file_pages(), prefixes_.intervals_.lost_file_pages(),
                                prefixes_.words_.lost_file_pages()})
    lost = lost || array_lost;
  // Asks the descriptor held since loading, not the path, which may name another file by now. When
  // fstat fails, the file counts as written.
  if (!lost && fstat(file_->fd, &facts) == 0 && written(facts) == file_->when_mapped) return {};
  return {Status::Code::read_failed, "The index file \"" + file_->path +
                                         "\" was written while the search read it, so its results are not used; "
                                         "run the search again"};
}

// Looks at the magic bytes alone; format, length and digests are left to load(). A file that is
// missing, unreadable, not regular or shorter than the magic gives false too, so false does not
// tell why.
bool SuffixIndex::is_index_file(const std::string& path) {
  const OpenFile file{open_to_read(path)};
  struct stat facts {};
  char magic[sizeof index_file::kMagic] = {};
  return file.fd >= 0 && fstat(file.fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
         pread(file.fd, magic, sizeof magic, 0) == sizeof magic &&
         std::memcmp(magic, index_file::kMagic, sizeof magic) == 0;
}

// Indexed by Array, so the order must be that of the enumeration and of Layout's sizes. The
// pointers are lent by the index's own arrays.
std::array<const std::uint8_t*, index_file::kArrays> SuffixIndex::file_arrays() const {
  return {reinterpret_cast<const std::uint8_t*>(sa_.data()),
          reinterpret_cast<const std::uint8_t*>(rank_.data()),
          common_.data(),
          repeated_.data(),
          reinterpret_cast<const std::uint8_t*>(prefixes_.intervals_.data()),
          reinterpret_cast<const std::uint8_t*>(prefixes_.words_.data())};
}

// The digests are worked out first, on all workers, because the header at the front of the file
// depends on them; the writing itself then goes from front to back.
Status SuffixIndex::save(const std::string& path, std::uint64_t fingerprint, int workers) const {
  const Layout layout(static_cast<std::size_t>(size_));
  const auto arrays = file_arrays();
  std::vector<std::uint64_t> digests(layout.blocks.size());
  in_parallel(static_cast<std::int64_t>(digests.size()), workers, [&](std::int64_t begin, std::int64_t end) {
    for (auto k = static_cast<std::size_t>(begin); k < static_cast<std::size_t>(end); ++k) {
      const Block& block = layout.blocks[k];
      // Each worker writes only the elements of its own range, so no lock is needed.
      digests[k] = index_file::block_digest(arrays[static_cast<std::size_t>(block.array)] + block.offset, block.bytes);
    }
  });
  Header header{};
  std::memcpy(header.magic, index_file::kMagic, sizeof index_file::kMagic);
  header.format = index_file::kFormat;
  header.max_common = kMaxCommon;
  header.prefix_letters = PrefixTable::kLetters;
  header.word_letters = PrefixTable::kWordLetters;
  header.letters = size_;
  header.fingerprint = fingerprint;
  header.file_bytes = layout.end;
  header.blocks = digests.size();
  // Last of the fields, since it covers all the others: one set after this would make load() call
  // the file damaged.
  header.header_digest = index_file::header_digest(header, digests.data(), digests.size());

  // Uncompressed, because load() maps the arrays at their offsets in the file.
  AtomicFile out(path, AtomicFile::Compression::none);
  std::size_t at = 0;
  // Writes count bytes at offset, filling the gap since the last write with zeros, a page at most
  // at a time. After the header, for example, kPageSize - sizeof header zeros bring it to the
  // first array. It can't go back, so calls must come in rising order of offset.
  const auto put = [&](std::size_t offset, const void* bytes, std::size_t count) {
    static const char kZeros[kPageSize] = {};
    for (; at < offset; at += std::min(offset - at, kPageSize)) out.write({kZeros, std::min(offset - at, kPageSize)});
    out.write({static_cast<const char*>(bytes), count});
    at += count;
  };
  put(0, &header, sizeof header);
  for (int a = 0; a < index_file::kArrays; ++a) {
    const Layout::Place& place = layout.arrays[static_cast<std::size_t>(a)];
    put(place.offset, arrays[static_cast<std::size_t>(a)], place.bytes);
  }
  put(layout.digests, digests.data(), digests.size() * sizeof(std::uint64_t));
  out.commit();
  return out.status();
}

// Checks from cheap to dear: the header against this build and these letters, the length, the
// digests, and only then the mapped arrays block by block. The letters are not in the file; the
// index takes them from sequence, which is why the count and the fingerprint must both match.
StatusOr<SuffixIndex> SuffixIndex::load(const std::string& path, const SequenceView& sequence,
                                        std::uint64_t fingerprint, int workers) {
  const OpenFile file{open_to_read(path)};
  const auto unreadable = [&path] {
    return Status{Status::Code::read_failed, "Cannot open file \"" + path + "\". " + std::strerror(errno)};
  };
  if (file.fd < 0) return unreadable();
  Header header{};
  struct stat facts {};
  if (fstat(file.fd, &facts) != 0) return unreadable();
  const auto other = [&path](const std::string& why) { return Status::bad_value("\"" + path + "\" " + why); };
  if (!S_ISREG(facts.st_mode)) return other("is no regular file");
  const ssize_t got = pread(file.fd, &header, sizeof header, 0);
  if (got < 0) return unreadable();
  // The length is tested first: a short read leaves the rest of the header zero.
  if (static_cast<std::size_t>(got) < sizeof header ||
      std::memcmp(header.magic, index_file::kMagic, sizeof index_file::kMagic) != 0)
    return other("is no index file");
  if (header.format != index_file::kFormat || header.max_common != kMaxCommon ||
      header.prefix_letters != PrefixTable::kLetters || header.word_letters != PrefixTable::kWordLetters)
    return other("holds an index of another format (" + std::to_string(header.format) + ", this build reads " +
                 std::to_string(index_file::kFormat) + ")");
  if (header.letters != sequence.letter_count() || header.fingerprint != fingerprint)
    return other("holds the index of other letters (" + std::to_string(header.letters) + " of them; these are " +
                 std::to_string(sequence.letter_count()) + ")");
  const Layout layout(static_cast<std::size_t>(sequence.letter_count()));
  // A page past the end of a cut file would fault when a search touched it.
  if (header.file_bytes != layout.end || static_cast<std::uint64_t>(facts.st_size) != layout.end)
    return other("is cut short or longer than its index: " + std::to_string(facts.st_size) + " bytes, not " +
                 std::to_string(layout.end));
  const auto damaged = [&](const std::string& what) { return other("is damaged: " + what); };
  std::vector<std::uint64_t> digests(layout.blocks.size());
  const std::size_t digest_bytes = digests.size() * sizeof(std::uint64_t);
  // The number of digests to read comes from the layout, never from the header, which must merely
  // agree. A short read counts as a failure.
  if (header.blocks != digests.size() ||
      pread(file.fd, digests.data(), digest_bytes, static_cast<off_t>(layout.digests)) !=
          static_cast<ssize_t>(digest_bytes))
    return damaged("its digests cannot be read");
  // Before any block is compared with its digest, as a damaged digest would otherwise put the
  // blame on a sound block.
  if (index_file::header_digest(header, digests.data(), digests.size()) != header.header_digest)
    return damaged("its header or digests differ from those saved");
  try {
    SuffixIndex index;
    index.data_ = sequence.data;
    index.size_ = sequence.letter_count();
    // Without the max, a sequence of no letters would wrap round to 4294967295.
    index.last_place_ = static_cast<std::uint32_t>(std::max(sequence.letter_count() - 1, 0));
    index.build_number_ = next_build_number();
    // The same minimum of one element as in Layout, so that the mapped lengths match the places in
    // the file.
    const auto n = static_cast<std::size_t>(std::max(sequence.letter_count(), 1));
    const auto offset = [&layout](Array array) { return layout.of(array).offset; };
    index.sa_ = LazyArray<std::int32_t>::of_file(file.fd, offset(Array::suffixes), n);
    index.rank_ = LazyArray<std::int32_t>::of_file(file.fd, offset(Array::ranks), n);
    index.common_ = LazyArray<std::uint8_t>::of_file(file.fd, offset(Array::common), n);
    index.repeated_ = LazyArray<std::uint8_t>::of_file(file.fd, offset(Array::repeated), n);
    index.prefixes_.intervals_ =
        LazyArray<SuffixInterval>::of_file(file.fd, offset(Array::intervals), PrefixTable::kPrefixes);
    index.prefixes_.words_ = LazyArray<std::uint64_t>::of_file(file.fd, offset(Array::words), PrefixTable::kPrefixes);
    // Every block read once, on all workers: the search would touch most of
    // them anyway, and then finds them mapped.
    const auto arrays = index.file_arrays();
    std::mutex wrong_lock;
    // The lowest wrong block is the one reported, whichever worker finishes first, so that the
    // message is the same on every run. If block 9 fails and then block 4, 4 replaces it; the
    // other way round, 9 is passed over.
    std::size_t first_wrong = layout.blocks.size();
    std::string wrong;
    in_parallel(static_cast<std::int64_t>(layout.blocks.size()), workers, [&](std::int64_t begin, std::int64_t end) {
      for (auto k = static_cast<std::size_t>(begin); k < static_cast<std::size_t>(end); ++k) {
        const Block& block = layout.blocks[k];
        const std::uint8_t* bytes = arrays[static_cast<std::size_t>(block.array)] + block.offset;
        const bool same = index_file::block_digest(bytes, block.bytes) == digests[k];
        // A matching digest only says that the bytes are those saved; the values are still
        // checked, since the search uses them as indices. The lock below is taken for wrong blocks
        // only.
        if (same && values_in_range(block.array, bytes, block.bytes, n)) continue;
        const std::lock_guard guard(wrong_lock);
        if (k > first_wrong) continue;
        first_wrong = k;
        const std::size_t from = offset(block.array) + block.offset;
        wrong = "its " + std::string(array_name(block.array)) + ", bytes " + std::to_string(from) + " to " +
                std::to_string(from + block.bytes) + " of the file, " +
                (same ? "holds places past the letters" : "differs from what was saved");
      }
    });
    if (!wrong.empty()) return damaged(wrong);
    // Comes after the blocks, so that the places in the arrays are known to be in range by now.
    if (!index.find_letters()) return damaged("its suffix array is not in order");
    // A second descriptor for the index to keep, as the first is closed on return.
    const int held = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) return unreadable();
    // These facts were taken before the header was read, so a write during the load shows in
    // file_unchanged() as well.
    index.file_.reset(new SourceFile{path, held, written(facts)});  // constructed in place: it closes the file
    return index;
  } catch (const std::bad_alloc&) {
    return Status::out_of_memory();
  }
}

}  // namespace rovalta
