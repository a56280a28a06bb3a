#include "store/loader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "io/file_reader.h"

namespace rovalta {

namespace {

// Files are read through one fixed buffer: the memory a load needs beyond
// the store does not grow with the file, and the buffer stays in cache.
constexpr std::size_t kChunk = 1 << 16;

// Stored bytes that the statistics do not count and that a search treats
// other than a user may think.
struct LetterMix {
  std::int64_t lower_case = 0;     // a to z: soft-masked sequence
  std::int64_t no_nucleotide = 0;  // letters of no nucleotide code, as in protein
  std::int64_t control_codes = 0;  // bytes of no text at all, as in binary data
};

// The bytes below the blank, and DEL, that no text file holds: tab, line
// and page breaks are text.
bool is_control_code(std::uint8_t x) { return (x < 0x20 && (x < '\t' || x > '\r')) || x == 0x7f; }

struct FileCounts {
  std::int32_t c_letters = 0, a_letters = 0, t_letters = 0, g_letters = 0, n_letters = 0;
  std::int32_t stored = 0;  // letters the file put into the store
  std::int64_t records = 0;  // its '>' header lines
};

using Block = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);
constexpr std::size_t kStep = 4 * kBlock;  // the bytes a step of the scan looks at

// Bit k set where lane k of a compare result is.
std::uint64_t lane_bits(Block mask) {
#if defined(__x86_64__)
  return static_cast<std::uint16_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(mask)));
#else
  std::uint64_t bits = 0;
  for (std::size_t k = 0; k < kBlock; ++k) bits |= std::uint64_t{mask[k] & 1u} << k;
  return bits;
#endif
}

bool is_break_or_marker(std::uint8_t x) { return x == '\n' || x == '\r' || x == '>' || x == ';'; }

// Adds the letters of bytes [p, p + size) to `counts`: per-lane counts of
// up to 255 blocks at a time, folded in before a lane can overflow. A pass
// of its own, over bytes just stored and still in cache, so that the
// counts stay in registers.
void count_letters(const std::uint8_t* p, std::size_t size, FileCounts& counts) {
  while (size >= kBlock) {
    Block c{}, a{}, t{}, g{}, n{};
    const std::size_t blocks = std::min<std::size_t>(size / kBlock, 255);
    for (std::size_t k = 0; k < blocks; ++k, p += kBlock) {
      Block v;
      std::memcpy(&v, p, kBlock);
      c -= reinterpret_cast<Block>(v == 'C');
      a -= reinterpret_cast<Block>(v == 'A');
      t -= reinterpret_cast<Block>(v == 'T');
      g -= reinterpret_cast<Block>(v == 'G');
      n -= reinterpret_cast<Block>(v == 'N');
    }
    size -= blocks * kBlock;
    for (std::size_t lane = 0; lane < kBlock; ++lane) {
      counts.c_letters += c[lane];
      counts.a_letters += a[lane];
      counts.t_letters += t[lane];
      counts.g_letters += g[lane];
      counts.n_letters += n[lane];
    }
  }
  for (; size > 0; --size, ++p) {
    counts.c_letters += *p == 'C';
    counts.a_letters += *p == 'A';
    counts.t_letters += *p == 'T';
    counts.g_letters += *p == 'G';
    counts.n_letters += *p == 'N';
  }
}

// The letters a to z among bytes [p, p + size), counted as count_letters counts.
std::int64_t count_lower_case(const std::uint8_t* p, std::size_t size) {
  std::int64_t lower = 0;
  while (size >= kBlock) {
    Block in_range{};
    const std::size_t blocks = std::min<std::size_t>(size / kBlock, 255);
    for (std::size_t k = 0; k < blocks; ++k, p += kBlock) {
      Block v;
      std::memcpy(&v, p, kBlock);
      in_range -= reinterpret_cast<Block>((v >= 'a') & (v <= 'z'));
    }
    size -= blocks * kBlock;
    for (std::size_t lane = 0; lane < kBlock; ++lane) lower += in_range[lane];
  }
  for (; size > 0; --size, ++p) lower += *p >= 'a' && *p <= 'z';
  return lower;
}

// The scan of one file, fed chunk by chunk. Sequence bytes go straight into
// xrom after `c`; the store's own `c` moves only when the whole file has
// been read, so a file that fails leaves nothing behind.
class FileScan {
 public:
  // keep_headers, keep_records: whether header lines and records are wanted.
  FileScan(const Store::LoadArea& area, bool keep_headers, bool keep_records, bool upper_case)
      : keep_headers_(keep_headers),
        keep_records_(keep_records),
        upper_case_(upper_case),
        out_(area.data),
        first_(static_cast<std::size_t>(area.filled)),
        limit_(static_cast<std::size_t>(area.capacity)),
        c_(first_),
        written_end_(first_) {}

  // Returns false when the file would take the store past its capacity.
  bool feed(const std::uint8_t* arr, std::size_t L) {
    if (first_byte_ < 0 && L > 0) first_byte_ = arr[0];
    bytes_ += static_cast<std::int64_t>(L);
    // Looked for only until found: one memchr for files with LF line ends.
    if (!saw_lf_) saw_lf_ = std::memchr(arr, '\n', L) != nullptr;
    if (!saw_lf_ && !saw_cr_) saw_cr_ = std::memchr(arr, '\r', L) != nullptr;
    const std::size_t from = c_;
    const bool fits = scan(arr, L);
    count_letters(out_ + from, c_ - from, counts_);
    return fits;
  }

  // Ends the file: a header line still open runs to the end of the data.
  void finish() {
    if (in_header_) end_header();
    clear_tail(c_);
  }
  // Gives back what the file stored, keeping xrom zero beyond the store's c.
  void discard() { clear_tail(first_); }

  std::size_t c() const { return c_; }
  bool lines_end_in_cr_alone() const { return saw_cr_ && !saw_lf_; }
  bool begins_with(std::uint8_t x) const { return first_byte_ == x; }
  std::int64_t bytes() const { return bytes_; }
  std::int64_t header_control_codes() const { return header_control_codes_; }
  // What the stored bytes hold beside C, G, A, T and N, for a file that
  // holds others: a pass that counts lower case, and a histogram only when
  // other bytes are left.
  LetterMix letter_mix() const {
    const FileCounts n = counts();
    LetterMix mix;
    const std::int64_t others =
        n.stored - std::int64_t{n.c_letters} - n.g_letters - n.a_letters - n.t_letters - n.n_letters;
    if (others == 0) return mix;
    mix.lower_case = count_lower_case(out_ + first_, c_ - first_);
    if (others == mix.lower_case) return mix;
    std::int64_t histogram[256] = {};
    for (std::size_t p = first_; p < c_; ++p) ++histogram[out_[p]];
    for (int x = 'A'; x <= 'Z'; ++x) {
      // The nucleotide codes of IUPAC, U for RNA among them.
      if (std::string_view("ACGTUNRYKMSWBDHV").find(static_cast<char>(x)) != std::string_view::npos) continue;
      mix.no_nucleotide += histogram[x] + histogram[x + 0x20];
    }
    for (int x = 0; x < 0x80; ++x)
      if (is_control_code(static_cast<std::uint8_t>(x))) mix.control_codes += histogram[x];
    return mix;
  }
  FileCounts counts() const {
    FileCounts counts = counts_;
    counts.stored = static_cast<std::int32_t>(c_ - first_);
    counts.records = record_count_;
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
  // What feed() does, the letter counts aside.
  bool scan(const std::uint8_t* arr, std::size_t L) {
    std::size_t b = 0;
    if (in_header_ && !continue_header(arr, L, b)) return true;
    while (b < L) {
      const std::uint8_t x = arr[b];
      if (x == '>' || x == ';') {
        // A marker takes the rest of its line, LF included, wherever it stands.
        in_header_ = true;
        if (x == '>') ++record_count_;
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

  // Extends the open header line up to its end; false when the chunk ended
  // first. A line ends at an LF, or at a CR that no LF follows: files with
  // the old Mac line ends have no LF at all. The CR of a CR LF stays in the
  // header's text.
  bool continue_header(const std::uint8_t* arr, std::size_t L, std::size_t& b) {
    if (cr_pending_) {
      cr_pending_ = false;
      if (arr[b] != '\n') {  // b is 0 here, the start of a chunk
        end_header();
        return true;
      }
      if (keep_headers_) headers_ += '\r';
    }
    std::size_t end = b;
    while (end < L && arr[end] != '\n' && !(arr[end] == '\r' && (end + 1 == L || arr[end + 1] != '\n'))) ++end;
    if (keep_headers_) headers_.append(reinterpret_cast<const char*>(arr + b), end - b);
    header_control_codes_ += std::count_if(arr + b, arr + end, is_control_code);
    // A record's name is its header's first word, which may run across chunks.
    for (std::size_t k = b; naming_ && k < end; ++k) {
      if (arr[k] == ' ' || arr[k] == '\t' || arr[k] == '\r') {
        naming_ = false;
      } else {
        records_.back().name += static_cast<char>(arr[k]);
      }
    }
    if (end == L) return false;
    if (arr[end] == '\r' && end + 1 == L) {
      cr_pending_ = true;  // the next chunk says whether an LF follows
      b = L;
      return false;
    }
    end_header();
    b = end + 1;
    return true;
  }

  void end_header() {
    if (keep_headers_) headers_ += '\n';
    in_header_ = false;
    naming_ = false;
  }

  // Copies the sequence bytes at arr[b] up to the next CR, marker or end of
  // the chunk, leaving out LFs, 64 bytes a step. A step is stored whole, so
  // up to 63 bytes past c_ are scratch until overwritten or cleared; the
  // store's margin has room for them. False when the bytes do not fit.
  bool copy_run(const std::uint8_t* arr, std::size_t L, std::size_t& b) {
    // In locals: the compiler must assume that stores through out_ change members.
    std::uint8_t* const out = out_;
    const std::size_t limit = limit_;
    const bool upper_case = upper_case_;
    std::size_t c = c_, written_end = written_end_;
    bool fits = true;
    while (b + kStep <= L) {
      Block v[4];
      std::memcpy(v, arr + b, kStep);
      std::uint64_t breaks = 0, below_letters = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        breaks |= lane_bits(reinterpret_cast<Block>(v[k] == '\n')) << (16 * k);
        below_letters |= lane_bits(reinterpret_cast<Block>(v[k] < '@')) << (16 * k);
      }
      // The bytes that end a run all lie below the letters; most steps hold no such byte but LFs.
      std::uint64_t ends = breaks;
      if (below_letters != breaks) {
        for (std::size_t k = 0; k < 4; ++k)
          ends |= lane_bits(reinterpret_cast<Block>((v[k] == '\r') | (v[k] == '>') | (v[k] == ';'))) << (16 * k);
      }
      const std::size_t take = ends ? static_cast<std::size_t>(__builtin_ctzll(ends)) : kStep;
      if (take > limit - c) {
        fits = false;
        break;
      }
      for (Block& block : v) {
        if (upper_case) block -= reinterpret_cast<Block>((block >= 'a') & (block <= 'z')) & 0x20;
      }
      std::memcpy(out + c, v, kStep);
      written_end = std::max(written_end, c + kStep);
      c += take;
      b += take;
      if (take == kStep) continue;
      if (!(breaks >> take & 1)) break;  // a CR or a marker, for scan()
      ++b;  // an LF: the next line goes on in this loop
    }
    // The chunk's last bytes, one at a time.
    for (; fits && b + kStep > L && b < L && !is_break_or_marker(arr[b]); ++b) {
      if (c == limit) {
        fits = false;
        break;
      }
      out[c++] = upper_case && arr[b] >= 'a' && arr[b] <= 'z' ? arr[b] - 0x20 : arr[b];
    }
    c_ = c;
    written_end_ = std::max(written_end, c);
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
  FileCounts counts_;
  bool in_header_ = false;
  bool cr_pending_ = false;  // the open header's last byte so far is a CR
  bool saw_lf_ = false, saw_cr_ = false;
  int first_byte_ = -1;  // of the file, once read
  std::int64_t bytes_ = 0;  // of the file, all read so far
  std::int64_t header_control_codes_ = 0;
  // The file's header lines, each ended by an LF, which no header text
  // holds: one block as large as the header bytes it keeps.
  std::string headers_;
  struct Record {
    std::string name;
    std::size_t begin;
  };
  std::vector<Record> records_;
  std::int64_t record_count_ = 0;  // the '>' header lines, kept or not
  bool naming_ = false;  // inside the first word of a record's header
};

// What the front ends warn about, found once for both. A file is binary
// when a hundredth of its bytes or more are control codes: text holds none,
// compressed or machine data holds about one byte in nine.
std::vector<FileFinding> find_oddities(const FileScan& scan) {
  using Kind = FileFinding::Kind;
  const std::int64_t stored = scan.counts().stored;
  const LetterMix mix = scan.letter_mix();
  const std::int64_t control_codes = mix.control_codes + scan.header_control_codes();
  if (control_codes > 0 && control_codes * 100 >= scan.bytes())
    return {{Kind::looks_binary, control_codes, scan.bytes()}};
  std::vector<FileFinding> found;
  if (stored == 0) found.push_back({Kind::no_sequence_letters});
  if (scan.lines_end_in_cr_alone()) found.push_back({Kind::lines_end_in_cr_alone});
  if (scan.begins_with('@')) {
    // Its names and quality lines are letters too: what they hold says nothing more.
    found.push_back({Kind::begins_like_fastq});
    return found;
  }
  if (mix.no_nucleotide > 0 && mix.no_nucleotide * 10 >= stored)
    found.push_back({Kind::looks_like_protein, mix.no_nucleotide, stored});
  if (mix.lower_case > 0) found.push_back({Kind::lower_case, mix.lower_case});
  return found;
}

FileStatistics statistics_of(const std::string& path, const FileCounts& n, std::int32_t c) {
  return {.path = path,
          .c_letters = n.c_letters,
          .g_letters = n.g_letters,
          .a_letters = n.a_letters,
          .t_letters = n.t_letters,
          .n_letters = n.n_letters,
          .records = n.records,
          .begin = c - n.stored,
          .end = c};
}

}  // namespace

std::vector<std::string> statistics_lines(const FileStatistics& file) {
  const auto line = [](const char* text, std::int64_t value) { return text + std::to_string(value); };
  std::vector<std::string> lines{file.path + ":",
                                 // The first letter is the Cyrillic Es, as the program has always shown it.
                                 line("Количество нуклеотидов \u0421-", file.c_letters),
                                 line("Количество нуклеотидов G-", file.g_letters),
                                 line("Количество нуклеотидов A-", file.a_letters),
                                 line("Количество нуклеотидов T-", file.t_letters)};
  if (file.n_letters >= 2) lines.push_back(line("Количество N-", file.n_letters));
  lines.push_back("Хромосома в диапазоне: " + std::to_string(file.begin) + " и " + std::to_string(file.end));
  return lines;
}

bool holds_back_headers(FileFinding::Kind kind) {
  return kind == FileFinding::Kind::looks_binary || kind == FileFinding::Kind::begins_like_fastq;
}

std::string capacity_message(std::int32_t len_arr) {
  return "В данной версии мксимально можно загрузить " + std::to_string(len_arr) + "нуклеотидов.";
}

Status load_sequence_files(Store& store, std::vector<std::string> paths, const LoadSinks& sinks,
                           LoadOptions options) {
  Store::LoadArea area = store.begin_load();
  std::unique_ptr<std::uint8_t[]> chunk;
  for (std::size_t file = 0; file < paths.size(); ++file) {
    const std::string& path = paths[file];
    FileReader reader(path);
    if (!reader.status().ok()) return reader.status();
    if (!chunk) chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunk);
    FileScan scan(area, static_cast<bool>(sinks.header), static_cast<bool>(sinks.record), options.upper_case);
    while (const std::size_t got = reader.read(chunk.get(), kChunk)) {
      if (!scan.feed(chunk.get(), got)) {
        scan.discard();
        return {Status::Code::capacity_exceeded, capacity_message(area.capacity)};
      }
      if (sinks.progress) sinks.progress({path, file, paths.size(), reader.bytes_taken(), reader.size()});
    }
    if (!reader.status().ok()) {
      scan.discard();
      return reader.status();
    }
    scan.finish();
    area.filled = static_cast<std::int32_t>(scan.c());
    store.keep_letters(area.filled);
    // The header sink needs them too, to hold back the scraps of a file that is no FASTA.
    const std::vector<FileFinding> findings =
        sinks.findings || sinks.header ? find_oddities(scan) : std::vector<FileFinding>();
    const bool holds_back = std::any_of(findings.begin(), findings.end(),
                                        [](const FileFinding& finding) { return holds_back_headers(finding.kind); });
    if (sinks.header && !holds_back) scan.send_headers(sinks.header);
    if (sinks.record) scan.send_records(sinks.record);
    if (sinks.findings && !findings.empty()) sinks.findings(path, findings);
    sinks.statistics(statistics_of(path, scan.counts(), area.filled));
    sinks.file_finished();
  }
  store.finish_load();
  return {};
}

}  // namespace rovalta
