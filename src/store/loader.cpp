#include "store/loader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "store/file_reader.h"

namespace rovalta {

namespace {

// Files are read through one fixed buffer: the memory a load needs beyond
// the store does not grow with the file, and the buffer stays in cache.
constexpr std::size_t kChunk = 1 << 16;

struct FileCounts {
  std::int32_t nuk_c = 0, nuk_a = 0, nuk_t = 0, nuk_g = 0, nuk_n = 0;
  std::int32_t c1 = 0;
};

using Block = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

// Index of the first lane set in a compare result, or kBlock if none is.
std::size_t first_set(Block mask) {
  std::uint64_t half[2];
  std::memcpy(half, &mask, sizeof half);
  if (half[0]) return static_cast<std::size_t>(__builtin_ctzll(half[0])) / 8;
  if (half[1]) return 8 + static_cast<std::size_t>(__builtin_ctzll(half[1])) / 8;
  return kBlock;
}

bool is_break_or_marker(std::uint8_t x) { return x == '\n' || x == '\r' || x == '>' || x == ';'; }

// Per-lane letter counts of up to 255 blocks at a time, folded into
// FileCounts before a lane can overflow.
class LetterTally {
 public:
  // Counts the first `lanes` bytes of `v`.
  void add(Block v, std::size_t lanes) {
    const Block taken = reinterpret_cast<Block>(kLaneIndex < static_cast<std::uint8_t>(lanes));
    c_ -= reinterpret_cast<Block>(v == 'C') & taken;
    a_ -= reinterpret_cast<Block>(v == 'A') & taken;
    t_ -= reinterpret_cast<Block>(v == 'T') & taken;
    g_ -= reinterpret_cast<Block>(v == 'G') & taken;
    n_ -= reinterpret_cast<Block>(v == 'N') & taken;
    if (++blocks_ == 255) fold();
  }
  void add(std::uint8_t x) {
    counts_.nuk_c += x == 'C';
    counts_.nuk_a += x == 'A';
    counts_.nuk_t += x == 'T';
    counts_.nuk_g += x == 'G';
    counts_.nuk_n += x == 'N';
  }
  FileCounts counts() {
    fold();
    return counts_;
  }

 private:
  static constexpr Block kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

  void fold() {
    for (std::size_t lane = 0; lane < kBlock; ++lane) {
      counts_.nuk_c += c_[lane];
      counts_.nuk_a += a_[lane];
      counts_.nuk_t += t_[lane];
      counts_.nuk_g += g_[lane];
      counts_.nuk_n += n_[lane];
    }
    c_ = a_ = t_ = g_ = n_ = Block{};
    blocks_ = 0;
  }

  Block c_{}, a_{}, t_{}, g_{}, n_{};
  unsigned blocks_ = 0;
  FileCounts counts_;
};

// The scan of one file, fed chunk by chunk. Sequence bytes go straight into
// xrom after `c`; the store's own `c` moves only when the whole file has
// been read, so a file that fails leaves nothing behind.
class FileScan {
 public:
  // keep_headers, keep_records: whether header lines and records are wanted.
  FileScan(Store& store, bool keep_headers, bool keep_records, bool upper_case)
      : keep_headers_(keep_headers),
        keep_records_(keep_records),
        upper_case_(upper_case),
        out_(store.xrom.data()),
        first_(static_cast<std::size_t>(store.c)),
        limit_(static_cast<std::size_t>(store.len_arr)),
        c_(first_),
        written_end_(first_) {}

  // Returns false when the file would take the store past its capacity.
  bool feed(const std::uint8_t* arr, std::size_t L) {
    std::size_t b = 0;
    if (in_header_ && !continue_header(arr, L, b)) return true;
    while (b < L) {
      const std::uint8_t x = arr[b];
      if (x == '>' || x == ';') {
        // A marker takes the rest of its line, LF included, wherever it stands.
        in_header_ = true;
        if (x == '>' && keep_records_) {
          records_.push_back({{}, c_});
          naming_ = true;
        }
        ++b;
        if (keep_headers_) headers_ += static_cast<char>(x);
        if (!continue_header(arr, L, b)) return true;
      } else if (x == '\n' || x == '\r') {
        ++b;
      } else if (!copy_run(arr, L, b)) {
        return false;
      }
    }
    return true;
  }

  // Ends the file: a header line still open runs to the end of the data.
  void finish() {
    if (in_header_) end_header();
    clear_tail(c_);
  }
  // Gives back what the file stored, keeping xrom zero beyond the store's c.
  void discard() { clear_tail(first_); }

  std::size_t c() const { return c_; }
  FileCounts counts() {
    FileCounts counts = tally_.counts();
    counts.c1 = static_cast<std::int32_t>(c_ - first_);
    return counts;
  }
  // Calls sink(name, begin, end) for every record, in order.
  template <class Sink>
  void send_records(Sink&& sink) const {
    for (std::size_t r = 0; r < records_.size(); ++r) {
      const std::size_t end = r + 1 < records_.size() ? records_[r + 1].begin : c_;
      sink(records_[r].name, static_cast<std::int32_t>(records_[r].begin), static_cast<std::int32_t>(end));
    }
  }
  // Calls sink(line) for every header line, in order.
  template <class Sink>
  void send_headers(Sink&& sink) const {
    std::string_view rest = headers_;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      sink(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
  }

 private:
  // Extends the open header line up to its LF; false when the chunk ended first.
  bool continue_header(const std::uint8_t* arr, std::size_t L, std::size_t& b) {
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(arr + b, '\n', L - b));
    const std::size_t end = lf ? static_cast<std::size_t>(lf - arr) : L;
    if (keep_headers_) headers_.append(reinterpret_cast<const char*>(arr + b), end - b);
    // A record's name is its header's first word, which may run across chunks.
    for (std::size_t k = b; naming_ && k < end; ++k) {
      if (arr[k] == ' ' || arr[k] == '\t' || arr[k] == '\r') {
        naming_ = false;
      } else {
        records_.back().name += static_cast<char>(arr[k]);
      }
    }
    if (!lf) return false;
    end_header();
    b = end + 1;
    return true;
  }

  void end_header() {
    if (keep_headers_) headers_ += '\n';
    in_header_ = false;
    naming_ = false;
  }

  // Copies the run of sequence bytes at arr[b] up to the next line break,
  // marker or end of the chunk, a block at a time. A block is stored whole,
  // so up to 15 bytes past c_ are scratch until overwritten or cleared; the
  // store's margin has room for them. False when the run does not fit.
  bool copy_run(const std::uint8_t* arr, std::size_t L, std::size_t& b) {
    while (b + kBlock <= L) {
      Block v;
      std::memcpy(&v, arr + b, kBlock);
      const std::size_t take =
          first_set(reinterpret_cast<Block>((v == '\n') | (v == '\r') | (v == '>') | (v == ';')));
      if (upper_case_) v -= reinterpret_cast<Block>((v >= 'a') & (v <= 'z')) & 0x20;
      if (take > limit_ - c_) return false;
      std::memcpy(out_ + c_, &v, kBlock);
      written_end_ = std::max(written_end_, c_ + kBlock);
      tally_.add(v, take);
      c_ += take;
      b += take;
      if (take < kBlock) return true;
    }
    bool fits = true;
    for (; b < L && !is_break_or_marker(arr[b]); ++b) {
      if (c_ == limit_) {
        fits = false;
        break;
      }
      const std::uint8_t x = upper_case_ && arr[b] >= 'a' && arr[b] <= 'z' ? arr[b] - 0x20 : arr[b];
      out_[c_++] = x;
      tally_.add(x);
    }
    written_end_ = std::max(written_end_, c_);
    return fits;
  }

  void clear_tail(std::size_t from) {
    if (written_end_ > from) std::memset(out_ + from, 0, written_end_ - from);
    written_end_ = from;
  }

  const bool keep_headers_;
  const bool keep_records_;
  const bool upper_case_;
  std::uint8_t* const out_;
  const std::size_t first_;
  const std::size_t limit_;
  std::size_t c_;
  std::size_t written_end_;  // one past the last byte of xrom this scan wrote
  LetterTally tally_;
  bool in_header_ = false;
  // The file's header lines, each ended by an LF, which no header text
  // holds: one block as large as the header bytes it keeps.
  std::string headers_;
  struct Record {
    std::string name;
    std::size_t begin;
  };
  std::vector<Record> records_;
  bool naming_ = false;  // inside the first word of a record's header
};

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

LoadResult load_sequence_files(Store& store, std::vector<std::string> paths, const LoadSinks& sinks,
                               LoadOptions options) {
  ++store.load_generation;  // whatever happens below, the index must look again
  std::unique_ptr<std::uint8_t[]> chunk;
  for (std::size_t file = 0; file < paths.size(); ++file) {
    const std::string& path = paths[file];
    FileReader reader(path);
    if (!reader.error().empty()) return {LoadStatus::read_failed, store.c, reader.error()};
    if (!chunk) chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
    FileScan scan(store, static_cast<bool>(sinks.header), static_cast<bool>(sinks.record), options.upper_case);
    while (const std::size_t got = reader.read(chunk.get(), kChunk)) {
      if (!scan.feed(chunk.get(), got)) {
        scan.discard();
        return {LoadStatus::capacity_exceeded, store.c, capacity_message(store.len_arr)};
      }
      if (sinks.progress) sinks.progress({path, file, paths.size(), reader.bytes_taken(), reader.size()});
    }
    if (!reader.error().empty()) {
      scan.discard();
      return {LoadStatus::read_failed, store.c, reader.error()};
    }
    scan.finish();
    store.c = static_cast<std::int32_t>(scan.c());
    if (sinks.header) scan.send_headers(sinks.header);
    if (sinks.record) scan.send_records(sinks.record);
    send_statistics(sinks, path, scan.counts(), store.c);
    sinks.file_finished();
  }
  store.real_len = store.c;
  return {LoadStatus::ok, store.c, {}};
}

}  // namespace rovalta
