#include "store/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace rovalta {

namespace {

// A whole file in memory; the block is kept across files so that only a
// larger file allocates again.
class FileBytes {
 public:
  // Empty on success, else the message to show.
  std::string read(const std::string& path) {
    size_ = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "Cannot open file \"" + path + "\". " + std::strerror(errno);
    std::string error = read_all(fd, path);
    close(fd);
    return error;
  }

  const std::uint8_t* data() const { return block_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::string read_all(int fd, const std::string& path) {
    struct stat info {};
    // The size is a hint only: pipes report 0 and files may grow meanwhile.
    std::size_t expected = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
    try {
      reserve(expected + 1);
      for (;;) {
        if (size_ == capacity_) reserve(capacity_ * 2);
        const ssize_t got = ::read(fd, block_.get() + size_, capacity_ - size_);
        if (got == 0) return {};
        if (got < 0) {
          if (errno == EINTR) continue;
          return "Cannot read file \"" + path + "\". " + std::strerror(errno);
        }
        size_ += static_cast<std::size_t>(got);
      }
    } catch (const std::bad_alloc&) {
      block_.reset();
      capacity_ = size_ = 0;
      return "Cannot read file \"" + path + "\". " + std::strerror(ENOMEM);
    }
  }

  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    capacity = std::max<std::size_t>(capacity, 1 << 16);
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (size_) std::memcpy(grown.get(), block_.get(), size_);
    block_ = std::move(grown);
    capacity_ = capacity;
  }

  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

struct FileCounts {
  std::int32_t nuk_c = 0, nuk_a = 0, nuk_t = 0, nuk_g = 0, nuk_n = 0;
  std::int32_t c1 = 0;
};

using Block = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

bool any(Block mask) {
  std::uint64_t half[2];
  std::memcpy(half, &mask, sizeof half);
  return (half[0] | half[1]) != 0;
}

std::size_t first_set(Block mask) {
  std::uint64_t half[2];
  std::memcpy(half, &mask, sizeof half);
  return half[0] ? __builtin_ctzll(half[0]) / 8 : 8 + __builtin_ctzll(half[1]) / 8;
}

bool is_break_or_marker(std::uint8_t x) { return x == '\n' || x == '\r' || x == '>' || x == ';'; }

// Per-lane letter counts of up to 255 blocks, then folded into FileCounts.
class LetterTally {
 public:
  void add(Block v) {
    c_ -= reinterpret_cast<Block>(v == 'C');
    a_ -= reinterpret_cast<Block>(v == 'A');
    t_ -= reinterpret_cast<Block>(v == 'T');
    g_ -= reinterpret_cast<Block>(v == 'G');
    n_ -= reinterpret_cast<Block>(v == 'N');
    if (++blocks_ == 255) fold();
  }
  void add(std::uint8_t x) {
    scalar_.nuk_c += x == 'C';
    scalar_.nuk_a += x == 'A';
    scalar_.nuk_t += x == 'T';
    scalar_.nuk_g += x == 'G';
    scalar_.nuk_n += x == 'N';
  }
  void fold() {
    for (std::size_t lane = 0; lane < kBlock; ++lane) {
      scalar_.nuk_c += c_[lane];
      scalar_.nuk_a += a_[lane];
      scalar_.nuk_t += t_[lane];
      scalar_.nuk_g += g_[lane];
      scalar_.nuk_n += n_[lane];
    }
    c_ = a_ = t_ = g_ = n_ = Block{};
    blocks_ = 0;
  }
  // Call fold() first.
  const FileCounts& counts() const { return scalar_; }

 private:
  Block c_{}, a_{}, t_{}, g_{}, n_{};
  unsigned blocks_ = 0;
  FileCounts scalar_;
};

// Copies the run of sequence bytes that starts at arr[b] to out[c], a block
// at a time, up to the next line break or marker or the end of the file.
// Returns false when the run does not fit below `limit`.
bool copy_run(const std::uint8_t* arr, std::size_t L, std::size_t& b, std::uint8_t* out, std::size_t& c,
              std::size_t limit, LetterTally& tally) {
  while (b + kBlock <= L) {
    Block v;
    std::memcpy(&v, arr + b, kBlock);
    const Block special = reinterpret_cast<Block>((v == '\n') | (v == '\r') | (v == '>') | (v == ';'));
    const std::size_t take = any(special) ? first_set(special) : kBlock;
    if (take > limit - c) return false;
    std::memcpy(out + c, arr + b, take);
    if (take == kBlock) {
      tally.add(v);
    } else {
      for (std::size_t i = 0; i < take; ++i) tally.add(arr[b + i]);
    }
    c += take;
    b += take;
    if (take < kBlock) return true;
  }
  for (; b < L && !is_break_or_marker(arr[b]); ++b) {
    if (c == limit) return false;
    out[c++] = arr[b];
    tally.add(arr[b]);
  }
  return true;
}

// Scans one file's bytes: sequence bytes go to xrom from `c` on, header
// lines to `headers`. Returns false, with nothing stored, when the file would
// take the store past len_arr characters.
bool scan_file(Store& store, const std::uint8_t* arr, std::size_t L, FileCounts& counts,
               std::vector<std::string_view>& headers) {
  std::uint8_t* const out = store.xrom.data();
  const std::size_t first = static_cast<std::size_t>(store.c);
  const std::size_t limit = static_cast<std::size_t>(store.len_arr);
  std::size_t c = first;
  LetterTally tally;
  std::size_t b = 0;
  while (b < L) {
    const std::uint8_t x = arr[b];
    if (x == '>' || x == ';') {
      // A marker takes the rest of its line, LF included.
      const auto* lf = static_cast<const std::uint8_t*>(std::memchr(arr + b, '\n', L - b));
      const std::size_t end = lf ? static_cast<std::size_t>(lf - arr) : L;
      headers.emplace_back(reinterpret_cast<const char*>(arr + b), end - b);
      b = lf ? end + 1 : L;
    } else if (x == '\n' || x == '\r') {
      ++b;
    } else if (!copy_run(arr, L, b, out, c, limit, tally)) {
      // Keep the buffer zero beyond c, as every comparison relies on.
      std::memset(out + first, 0, c - first);
      headers.clear();
      return false;
    }
  }
  tally.fold();
  counts = tally.counts();
  counts.c1 = static_cast<std::int32_t>(c - first);
  store.c = static_cast<std::int32_t>(c);
  return true;
}

void send_statistics(const LoadSinks& sinks, const std::string& path, const FileCounts& n, std::int32_t c) {
  const auto line = [&](const char* text, std::int64_t value) { sinks.statistics(text + std::to_string(value)); };
  sinks.statistics(path + ":");
  // The first letter is the Cyrillic Es, as the program has always shown it.
  line("Количество нуклеотидов \u0421-", n.nuk_c);
  line("Количество нуклеотидов G-", n.nuk_g);
  line("Количество нуклеотидов A-", n.nuk_a);
  line("Количество нуклеотидов T-", n.nuk_t);
  if (n.nuk_n >= 2) line("Количество N-", n.nuk_n);
  sinks.statistics("Хромосома в диапазоне: " + std::to_string(c - n.c1) + " и " + std::to_string(c));
}

}  // namespace

std::string capacity_message(std::int32_t len_arr) {
  return "В данной версии мксимально можно загрузить " + std::to_string(len_arr) + "нуклеотидов.";
}

LoadResult load_sequence_files(Store& store, std::vector<std::string> paths, const LoadSinks& sinks) {
  FileBytes arr;
  std::vector<std::string_view> headers;
  for (const std::string& path : paths) {
    if (std::string error = arr.read(path); !error.empty())
      return {LoadStatus::read_failed, store.c, std::move(error)};
    FileCounts counts;
    headers.clear();
    if (!scan_file(store, arr.data(), arr.size(), counts, headers))
      return {LoadStatus::capacity_exceeded, store.c, capacity_message(store.len_arr)};
    for (std::string_view line : headers) sinks.header(line);
    send_statistics(sinks, path, counts, store.c);
    sinks.file_finished();
  }
  store.real_len = store.c;
  return {LoadStatus::ok, store.c, {}};
}

}  // namespace rovalta
