// Writes a FASTA file of exactly SIZE letters for the timed comparisons; the
// recipe is in scripts/make-genome, which runs this. A program rather than
// a pipe of standard tools: the random records keep chr20's composition
// exactly, with a generator fixed here, and 300 M letters take seconds.
//
//   make_genome SIZE OUT SOURCE.fa.gz...   (the first source sets the composition)
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLineLetters = 60;
constexpr std::int64_t kRandomRecordLetters = 10'000'000;
constexpr std::uint64_t kSeed = 20;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "make_genome: %s\n", message.c_str());
  std::exit(1);
}

// Writes records as lines of kLineLetters letters.
class FastaWriter {
 public:
  explicit FastaWriter(const std::string& path) : path_(path), out_(std::fopen(path.c_str(), "wb")) {
    if (!out_) fail("cannot write " + path);
  }
  void header(const std::string& line) {
    end_line();
    put(line.data(), line.size());
    put("\n", 1);
  }
  void letter(char c) {
    line_[in_line_++] = c;
    if (in_line_ == kLineLetters) end_line();
  }
  void close() {
    end_line();
    if (std::fclose(out_) != 0) fail("cannot write " + path_);
  }

 private:
  void end_line() {
    if (in_line_ == 0) return;
    line_[in_line_++] = '\n';
    put(line_.data(), in_line_);
    in_line_ = 0;
  }
  void put(const char* bytes, std::size_t size) {
    if (std::fwrite(bytes, 1, size, out_) != size) fail("cannot write " + path_);
  }

  std::string path_;
  std::FILE* out_;
  std::array<char, kLineLetters + 1> line_{};
  std::size_t in_line_ = 0;
};

// SplitMix64: a fixed sequence for a seed, whatever the standard library.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = state += 0x9e3779b97f4a7c15;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) fail("usage: make_genome SIZE OUT SOURCE.fa.gz...");
  char* size_end = nullptr;
  const long long size = std::strtoll(argv[1], &size_end, 10);
  if (*size_end != '\0' || size <= 0) fail(std::string("not a number of letters: ") + argv[1]);
  FastaWriter out(argv[2]);
  std::int64_t left = size;
  std::array<std::int64_t, 4> composition{};  // A, C, G, T of the first source
  for (int s = 3; s < argc && left > 0; ++s) {
    gzFile in = gzopen(argv[s], "rb");
    if (!in) fail(std::string("cannot read ") + argv[s]);
    gzbuffer(in, 1 << 20);
    std::vector<char> line(1 << 16);
    // Random records follow only once every source was taken whole, the first one's composition counted.
    while (gzgets(in, line.data(), static_cast<int>(line.size()))) {
      std::string text(line.data());
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text.empty()) continue;
      if (text[0] == '>') {
        if (left > 0) out.header(text);
        continue;
      }
      for (const char c : text) {
        if (s == 3) {
          switch (c) {
            case 'A': case 'a': ++composition[0]; break;
            case 'C': case 'c': ++composition[1]; break;
            case 'G': case 'g': ++composition[2]; break;
            case 'T': case 't': ++composition[3]; break;
            default: break;
          }
        }
        if (left > 0) {
          out.letter(c);
          --left;
        }
      }
      if (left == 0) break;
    }
    int error = 0;
    const char* message = gzerror(in, &error);
    if (error != Z_OK && error != Z_STREAM_END) fail(std::string("cannot read ") + argv[s] + ": " + message);
    gzclose(in);
  }
  if (left > 0) {
    const std::int64_t total = composition[0] + composition[1] + composition[2] + composition[3];
    if (total == 0) fail(std::string("no A, C, G or T in ") + argv[3]);
    // A 32-bit draw below each letter's cumulative share picks it.
    std::array<std::uint64_t, 3> below{};
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < 3; ++k)
      below[k] = static_cast<std::uint64_t>((sum += composition[k]) * (std::int64_t{1} << 32) / total);
    Random random{kSeed};
    for (std::int64_t record = 1; left > 0; ++record) {
      out.header(">random_" + std::to_string(record));
      for (std::int64_t k = std::min(left, kRandomRecordLetters); k > 0; --k, --left) {
        const std::uint64_t draw = random.next() >> 32;
        out.letter(draw < below[0] ? 'A' : draw < below[1] ? 'C' : draw < below[2] ? 'G' : 'T');
      }
    }
  }
  out.close();
  return 0;
}
