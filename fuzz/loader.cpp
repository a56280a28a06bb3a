// Loads one or two files cut from the input into a small store and compares
// everything the load did with a plain model of the loading rule. A file
// that begins as gzip does is modelled by what zlib makes of it.
//
// Input: a flags byte, a padding byte, three bytes giving the length of the
// first file, then the first file and the second.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

#include <optional>

#include "fuzz_support.h"
#include "store/loader.h"

namespace rovalta {
namespace {

using fuzz::check;

// The loader reads through a buffer of this size; padding the first file to
// just below it puts the fuzzed bytes across the edge of two reads.
constexpr std::size_t kReadBuffer = 1 << 20;
constexpr std::int32_t kCapacities[] = {1, 16, 300, 4096, kReadBuffer + 4096};

// One file as the rule sees it: a marker outside a header opens a header
// line that runs to the next LF, or to a CR that no LF follows; CR and LF
// elsewhere are skipped; every other byte is stored. Taken a run at a time,
// as files reach a MiB.
struct FileModel {
  std::string stored;
  std::vector<std::string> headers;
  int C = 0, G = 0, A = 0, T = 0, N = 0;
  // A FASTQ, or binary (a hundredth of its bytes or more are control
  // codes): its header lines are held back.
  bool no_fasta = false;

  explicit FileModel(std::string_view bytes) {
    const auto is_control_code = [](char x) {
      const auto byte = static_cast<unsigned char>(x);
      return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\v' && byte != '\f' && byte != '\r') ||
             byte == 0x7f;
    };
    const auto control_codes = std::count_if(bytes.begin(), bytes.end(), is_control_code);
    no_fasta = bytes.starts_with('@') || (control_codes > 0 && control_codes * 100 >= std::ssize(bytes));
    const auto is_marker = [](char x) { return x == '>' || x == ';'; };
    const auto is_break = [](char x) { return x == '\r' || x == '\n'; };
    while (!bytes.empty()) {
      const char x = bytes.front();
      std::size_t taken = 1;
      if (is_marker(x)) {
        std::size_t end = bytes.find_first_of("\r\n");
        while (end != std::string_view::npos && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n')
          end = bytes.find_first_of("\r\n", end + 1);
        headers.emplace_back(bytes.substr(0, end));
        taken = end == std::string_view::npos ? bytes.size() : end + 1;
      } else if (!is_break(x)) {
        taken = static_cast<std::size_t>(
            std::find_if(bytes.begin(), bytes.end(), [&](char y) { return is_marker(y) || is_break(y); }) -
            bytes.begin());
        stored += bytes.substr(0, taken);
      }
      bytes.remove_prefix(taken);
    }
    for (const char y : stored) C += y == 'C', G += y == 'G', A += y == 'A', T += y == 'T', N += y == 'N';
  }
};

// The formats that the loader refuses by their first bytes.
bool refused_format(std::string_view bytes) {
  for (const std::string_view refused : {std::string_view("BZh"), std::string_view("\xfd" "7zXZ"),
                                         std::string_view("\x28\xb5\x2f\xfd"), std::string_view("\xff\xfe"),
                                         std::string_view("\xfe\xff"), std::string_view("PK\x03\x04"),
                                         std::string_view("CRAM")})
    if (bytes.starts_with(refused)) return true;
  return false;
}

// What a file holds: its bytes, or for gzip its members' bytes one after
// another; nullopt for gzip data that is damaged or cut, with what came
// before the damage in `before_damage`, and for the formats refused by
// their first bytes, outside or inside gzip.
std::optional<std::string> held_bytes(const std::string& file, std::string& before_damage) {
  before_damage.clear();
  if (refused_format(file)) return std::nullopt;
  if (file.size() < 2 || file[0] != '\x1f' || file[1] != '\x8b') return file;
  z_stream stream{};
  inflateInit2(&stream, 16 + MAX_WBITS);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data()));
  stream.avail_in = static_cast<uInt>(file.size());
  std::string held;
  int status = Z_OK;
  while (status == Z_OK) {
    char out[4096];
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof out;
    status = inflate(&stream, Z_NO_FLUSH);
    held.append(out, sizeof out - stream.avail_out);
    // Zero bytes after a member are padding.
    while (status == Z_STREAM_END && stream.avail_in > 0 && *stream.next_in == 0) ++stream.next_in, --stream.avail_in;
    if (status == Z_STREAM_END && stream.avail_in > 0) {
      inflateReset(&stream);
      status = Z_OK;
    }
    if (status == Z_BUF_ERROR && stream.avail_in > 0) status = Z_OK;  // room for output was all it lacked
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) {
    before_damage = held;
    return std::nullopt;
  }
  // What it holds may be compressed again, or no text.
  if (held.starts_with("\x1f\x8b") || held.starts_with("BAM\x01") || refused_format(held)) return std::nullopt;
  return held;
}

// The statistics lines of `file`, stored from position `from` on.
void add_statistics(std::vector<std::string>& events, const std::string& path, const FileModel& file, std::int32_t from) {
  const auto line = [&](const std::string& text) { events.push_back("statistics " + text); };
  line(path + ":");
  line("Количество нуклеотидов С-" + std::to_string(file.C));
  line("Количество нуклеотидов G-" + std::to_string(file.G));
  line("Количество нуклеотидов A-" + std::to_string(file.A));
  line("Количество нуклеотидов T-" + std::to_string(file.T));
  if (file.N >= 2) line("Количество N-" + std::to_string(file.N));
  line("Хромосома в диапазоне: " + std::to_string(from) + " и " +
       std::to_string(from + static_cast<std::int32_t>(file.stored.size())));
}

bool all_zero(const std::uint8_t* bytes, std::size_t size) {
  static constexpr std::uint8_t kZeros[4096] = {};
  for (std::size_t at = 0; at < size; at += sizeof kZeros)
    if (std::memcmp(bytes + at, kZeros, std::min(sizeof kZeros, size - at)) != 0) return false;
  return true;
}

// What comes before the fuzzed bytes of the first file: a run of one letter,
// short CR LF lines, or a header line still open at the read buffer's edge.
std::string padding(std::uint8_t code) {
  const std::size_t size = kReadBuffer - code / 3;
  switch (code % 3) {
    case 0:
      return std::string(size, 'C');
    case 1: {
      std::string lines;
      while (lines.size() + 6 <= size) lines += "ACGT\r\n";
      return lines + std::string(size - lines.size(), 'T');
    }
    default: {
      std::string header(size, 'h');
      header[0] = '>';
      return header;
    }
  }
}

}  // namespace
}  // namespace rovalta

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rovalta;
  static const fuzz::ScratchDir scratch;
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const std::uint8_t pad = in.byte();
  std::size_t first_size = in.byte();
  first_size = first_size << 8 | in.byte();
  first_size = first_size << 8 | in.byte();

  const std::int32_t capacity = kCapacities[(flags & 7) % std::size(kCapacities)];
  const bool keep_headers = flags & 8;
  const bool one_call = flags & 16;
  std::string first = flags & 32 ? padding(pad) : std::string();
  first += in.take(first_size);
  const std::string paths[] = {scratch.path() / "first.fa", scratch.path() / "second.fa"};
  const std::string contents[] = {first, std::string(in.rest())};
  for (int i = 0; i < 2; ++i) fuzz::write_file(paths[i], contents[i]);

  Store store(capacity);
  if (!store.allocate_store().ok()) std::abort();  // the capacity is small: no memory is no input's fault
  std::vector<std::string> events;
  LoadSinks sinks{.statistics =
                      [&](const FileStatistics& file) {
                        for (const std::string& line : statistics_lines(file)) events.push_back("statistics " + line);
                      },
                  .file_finished = [&] { events.emplace_back("finished"); }};
  if (keep_headers) sinks.header = [&](std::string_view line) { events.push_back("header " + std::string(line)); };

  // The model of the same loads, file by file.
  std::string expected_store;
  std::vector<std::string> expected_events;
  const auto load = [&](const std::vector<int>& files) {
    const std::int64_t real_len_before = store.sequence().real_len;
    std::vector<std::string> names;
    for (const int i : files) names.push_back(paths[i]);
    const Status result = load_sequence_files(store, names, sinks);
    Status::Code status = Status::Code::ok;
    for (const int i : files) {
      std::string before_damage;
      const std::optional<std::string> held = held_bytes(contents[i], before_damage);
      const auto c = static_cast<std::int32_t>(expected_store.size());
      if (!held) {
        // Damage past the bytes that already overfill the store is not reached.
        const bool overfilled = FileModel(before_damage).stored.size() > static_cast<std::size_t>(capacity - c);
        status = overfilled && result.code() == Status::Code::capacity_exceeded ? result.code()
                                                                                 : Status::Code::read_failed;
        break;
      }
      const FileModel file(*held);
      if (file.stored.size() > static_cast<std::size_t>(capacity - c)) {
        status = Status::Code::capacity_exceeded;
        break;
      }
      if (keep_headers && !file.no_fasta)
        for (const std::string& header : file.headers) expected_events.push_back("header " + header);
      add_statistics(expected_events, paths[i], file, c);
      expected_events.emplace_back("finished");
      expected_store += file.stored;
    }
    check(result.code() == status, "load status");
    check(store.sequence().c == static_cast<std::int32_t>(expected_store.size()), "c after the load");
    const SequenceView after = store.sequence();
    check(after.real_len == (status == Status::Code::ok ? after.c : real_len_before), "real_len after the load");
    check(status == Status::Code::ok                  ? result.message().empty()
          : status == Status::Code::capacity_exceeded ? result.message() == capacity_message(capacity)
                                                      : result.message().starts_with("Cannot read file \""),
          "load message");
  };
  // One call with both files stops at a refused one; two calls go on.
  if (one_call) {
    load({0, 1});
  } else {
    load({0});
    load({1});
  }

  check(events == expected_events, "headers, statistics and finished files");
  const SequenceView loaded = store.sequence();
  const auto c = static_cast<std::size_t>(loaded.c);
  const std::string_view stored(reinterpret_cast<const char*>(loaded.data), c);
  check(stored == expected_store, "stored bytes");
  const std::size_t buffer = static_cast<std::size_t>(store.capacity()) + kMargin;
  check(all_zero(loaded.data + c, buffer - c), "a byte after c is not zero");
  return 0;
}
