#include "run/shard_file.h"

#define XXH_STATIC_LINKING_ONLY  // XXH3_state_t on the stack
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <type_traits>

#include "io/file_reader.h"
#include "records/registry.h"
#include "seeded/gap_bands.h"
#include "store/conversion.h"

namespace rovalta {

namespace {

static_assert(std::endian::native == std::endian::little, "shard files hold little-endian numbers");
static_assert(sizeof(Hit) == 5 * sizeof(std::int32_t) && std::is_trivially_copyable_v<Hit>,
              "a hit is written as its five fields");

// The first line; the number is the version of the format.
constexpr std::string_view kMagicWord = "rovalta-shard ";
constexpr std::string_view kMagic = "rovalta-shard 2";
// After the header's last line ("hits") comes the XXH3 of the header's
// bytes. Then the hits, in blocks of at most kBlockHits: each is its count,
// its hits and the XXH3 of both, seeded with the header's checksum plus the
// block's number, so that a block can be neither changed, moved nor taken
// from another file. A count of 0 ends them, followed by the number of all
// hits and the checksum of that last block.
constexpr std::uint32_t kBlockHits = 4096;
constexpr std::size_t kHitBytes = sizeof(Hit);

using Checksum = std::uint64_t;

Checksum block_checksum(Checksum header, std::int64_t block, std::uint32_t count, const void* rest, std::size_t size) {
  XXH3_state_t state;
  XXH3_64bits_reset_withSeed(&state, header + static_cast<std::uint64_t>(block));
  XXH3_64bits_update(&state, &count, sizeof count);
  XXH3_64bits_update(&state, rest, size);
  return XXH3_64bits_digest(&state);
}

// One "key value" line for each field, closed by the line "hits", right after which the binary
// blocks begin. A new request field belongs here, in ShardReader::header() and in difference();
// written only when set, as the gaps are, it leaves older files readable.
std::string header_text(const ShardHeader& h) {
  const SearchRequest& r = h.request;
  std::ostringstream text;
  text << kMagic << '\n'
       << "kind " << (r.kind == SearchKind::tandem ? "tandem" : "pattern") << '\n'
       << "min_length " << r.min_length << '\n'
       << "budget " << (r.budget ? std::to_string(*r.budget) : "none") << '\n'
       << "inverted " << r.inverted << '\n'
       << "complement " << r.complement << '\n'
       << "exclude_duplicates " << r.exclude_duplicates << '\n'
       << "start " << r.start << '\n'
       << "step " << r.step << '\n'
       << "range_end " << r.range_end << '\n'
       << "pattern " << r.pattern << '\n';
  // Only when set, so that the files of unbounded runs stay as they were.
  if (r.gap.least) text << "min_gap " << *r.gap.least << '\n';
  if (r.gap.most) text << "max_gap " << *r.gap.most << '\n';
  // The switch back to std::dec matters: the stream keeps its base, and a loop end of 255 would
  // otherwise be written as "ff" and read back wrongly.
  text << "letters " << h.letters << '\n'
       << "fingerprint " << std::hex << h.fingerprint << std::dec << '\n'
       << "loop " << h.range.low << ' ' << h.range.high << '\n'
       << "part " << h.range.first << ' ' << h.range.last << '\n';
  text << "upper_case " << h.upper_case << '\n';
  for (const std::string& file : h.files) text << "file " << file << '\n';
  text << "hits\n";
  return text.str();
}

// The header lines' values by key, read as the writer wrote them; the first
// value that is not names itself in fault.
class HeaderFields {
 public:
  explicit HeaderFields(std::map<std::string, std::string> values) : values_(std::move(values)) {}

  const std::string& text(const std::string& key) {
    const auto found = values_.find(key);
    if (found == values_.end()) fail(key, "is missing");
    return found == values_.end() ? empty_ : found->second;
  }
  bool has(const std::string& key) const { return values_.count(key) > 0; }

  template <class T>
  T number(const std::string& key, int base = 10) {
    const std::string& value = text(key);
    T number{};
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number, base);
    if (error != std::errc() || end != value.data() + value.size()) fail(key, "\"" + value + "\" is no number of its kind");
    return number;
  }
  bool flag(const std::string& key) {
    const std::string& value = text(key);
    if (value != "0" && value != "1") fail(key, "\"" + value + "\" is neither 0 nor 1");
    return value == "1";
  }
  // Two numbers, "LOW HIGH".
  std::pair<std::int64_t, std::int64_t> pair(const std::string& key) {
    const std::string& value = text(key);
    const std::size_t space = value.find(' ');
    HeaderFields halves({{key + " low", value.substr(0, space)},
                         {key + " high", space == std::string::npos ? "" : value.substr(space + 1)}});
    const auto low = halves.number<std::int64_t>(key + " low"), high = halves.number<std::int64_t>(key + " high");
    if (!halves.fault().empty() && fault_.empty()) fault_ = halves.fault();
    return {low, high};
  }

  void fail(const std::string& key, const std::string& why) {
    if (fault_.empty()) fault_ = key + " " + why;
  }
  const std::string& fault() const { return fault_; }

 private:
  std::map<std::string, std::string> values_;
  std::string fault_;
  const std::string empty_;
};

// What else the command line never gives a shard: a pattern of letters it
// does not search, files the merge cannot load again, a part that is not
// inside the loop. The request's own values are checked as the command
// line checks them.
std::string header_fault(const ShardHeader& h) {
  const SearchRequest& r = h.request;
  if (Status invalid = r.validate(option_words); !invalid.ok()) return invalid.message();
  if (r.kind == SearchKind::tandem && !r.pattern.empty()) return "a tandem search has a pattern";
  std::string letters;
  take_pattern_letters(r.pattern, letters);
  if (letters != r.pattern) return "the pattern holds more than the capital A, C, G and T a pattern search takes";
  if (h.letters < 0 || h.letters > kCapacity) return "letters " + std::to_string(h.letters) + " is more than a store holds";
  if (h.files.empty()) return "no sequence file is named";
  for (const std::string& file : h.files)
    if (!file.starts_with('/')) return "the sequence file \"" + file + "\" has no absolute name";
  const LoopRange& l = h.range;
  if (l.first <= l.last && (l.first < l.low || l.last > l.high))
    return "the part (iterations " + std::to_string(l.first) + " to " + std::to_string(l.last) +
           ") is not inside the loop (" + std::to_string(l.low) + " to " + std::to_string(l.high) + ")";
  return "";
}

// What the run of a shard's part can find on its letters: hits of the
// part's iterations, in their order, whose copies lie inside the letters
// and are at least the minimum length, with the key and the fields the
// kernels give them. A hit that passes touches no registry key and no slot
// outside the store's range.
class HitBounds {
 public:
  explicit HitBounds(const ShardHeader& header) : h_(header), r_(header.request), last_iteration_(header.range.first) {}

  // Why `hit`, after the ones before it, is none the part's run finds; null when it is.
  const char* fault(const Hit& hit) {
    const std::int64_t s = hit.search_index, key = hit.key, f2 = hit.f2, f3 = hit.f3, f4 = hit.f4;
    const std::int64_t c = h_.letters;
    std::int64_t iteration = s;
    if (r_.kind == SearchKind::tandem) {
      // Search index start + i * step in the exact mode, i * step in the
      // errors mode, at positions i * step the run searches from.
      const std::int64_t position = r_.budget ? s : s - r_.start;
      if (position % r_.step != 0) return "has a search index that is no iteration's";
      iteration = position / r_.step;
      if (position < 0 || position >= c - r_.min_length || s < 0 || s > c)
        return "has a search index that the search passes over";
    }
    if (iteration < h_.range.first || iteration > h_.range.last) return "has a search index outside the part";
    if (iteration < last_iteration_) return "comes after the hits of a later search index";
    last_iteration_ = iteration;
    if (f3 < r_.min_length) return "is shorter than the minimum length";
    if (r_.kind == SearchKind::pattern) {
      const std::int64_t last = r_.inverted ? f2 - f3 + 1 : f2 + f3 - 1;  // its last letter in reading order
      if (std::min(f2, last) < 0 || std::max(f2, last) >= c) return "lies outside the loaded letters";
      if (f3 > static_cast<std::int64_t>(r_.pattern.size()) - s) return "is longer than the rest of the pattern";
      if (f4 != last || key != last) return "has a key or an end that is not its copy's";
      return nullptr;
    }
    if (f2 < 0 || f2 + f3 > c || s + f3 > c) return "lies outside the loaded letters";
    if (f4 != f2 + f3 || key != (r_.inverted ? f2 - 2 : f4 + 1)) return "has a key or an end that is not its copy's";
    SelfComparison options;
    options.search_index = hit.search_index;
    options.inverted = r_.inverted;
    if (r_.gap.any() && !within_gap(options, r_.gap.least, r_.gap.most, hit.f2, hit.f3, hit.f4))
      return "has copies farther apart or closer than the search allows";
    return nullptr;
  }

 private:
  const ShardHeader& h_;
  const SearchRequest& r_;
  std::int64_t last_iteration_;
};

// Reads a shard file piece by piece: its header lines, then its hits.
class ShardReader {
 public:
  explicit ShardReader(const std::string& path) : path_(path), reader_(path) {}

  StatusOr<ShardHeader> header() {
    std::string line;
    if (!read_line(line) || !line.starts_with(kMagicWord)) return refused("\"" + path_ + "\" is no shard file of this version");
    if (line != kMagic) return refused("\"" + path_ + "\" was made by another version of rovalta-cli: run the shards again");
    std::map<std::string, std::string> values;
    std::vector<std::string> files;
    while (read_line(line) && line != "hits") {
      const std::size_t space = line.find(' ');
      const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
      if (key == "file") {
        files.push_back(value);
      } else {
        values[key] = value;
      }
    }
    if (line != "hits" || !read_exactly(reinterpret_cast<std::uint8_t*>(&checksum_), sizeof checksum_)) return cut_short();
    if (checksum_ != XXH3_64bits(header_bytes_.data(), header_bytes_.size()))
      return damaged("its header does not match its checksum");

    ShardHeader h;
    h.files = std::move(files);
    HeaderFields fields(std::move(values));
    SearchRequest& r = h.request;
    const std::string& kind = fields.text("kind");
    if (kind != "pattern" && kind != "tandem") fields.fail("kind", "\"" + kind + "\" is neither tandem nor pattern");
    r.kind = kind == "pattern" ? SearchKind::pattern : SearchKind::tandem;
    r.min_length = fields.number<std::int32_t>("min_length");
    if (fields.text("budget") != "none") r.budget = fields.number<std::int32_t>("budget");
    r.inverted = fields.flag("inverted");
    r.complement = fields.flag("complement");
    r.exclude_duplicates = fields.flag("exclude_duplicates");
    r.start = fields.number<std::int32_t>("start");
    r.step = fields.number<std::int32_t>("step");
    r.range_end = fields.number<std::int32_t>("range_end");
    r.pattern = fields.text("pattern");
    if (fields.has("min_gap")) r.gap.least = fields.number<std::int32_t>("min_gap");
    if (fields.has("max_gap")) r.gap.most = fields.number<std::int32_t>("max_gap");
    h.letters = fields.number<std::int64_t>("letters");
    h.upper_case = fields.flag("upper_case");
    h.fingerprint = fields.number<std::uint64_t>("fingerprint", 16);
    std::tie(h.range.low, h.range.high) = fields.pair("loop");
    std::tie(h.range.first, h.range.last) = fields.pair("part");
    const std::string fault = fields.fault().empty() ? header_fault(h) : fields.fault();
    if (!fault.empty()) return Status::bad_value("shard file \"" + path_ + "\": bad field values: " + fault);
    return h;
  }

  // Calls each(hit) for every hit in order, once its block's checksum and
  // `bounds` have passed it; fails on a file cut short or damaged, or on the
  // first hit that is out of bounds.
  template <class Each>
  Status hits(HitBounds& bounds, Each&& each) {
    std::int64_t seen = 0;
    std::vector<Hit> block(kBlockHits);
    for (std::int64_t number = 1;; ++number) {
      std::uint32_t count = 0;
      if (!read_exactly(reinterpret_cast<std::uint8_t*>(&count), sizeof count)) return cut_short();
      if (count > kBlockHits)
        return damaged("block " + std::to_string(number) + " says it holds " + std::to_string(count) +
                       " hits, more than a block holds");
      std::int64_t total = 0;
      void* const rest = count > 0 ? static_cast<void*>(block.data()) : &total;
      const std::size_t size = count > 0 ? count * kHitBytes : sizeof total;
      Checksum checksum = 0;
      if (!read_exactly(static_cast<std::uint8_t*>(rest), size) ||
          !read_exactly(reinterpret_cast<std::uint8_t*>(&checksum), sizeof checksum))
        return cut_short();
      if (checksum != block_checksum(checksum_, number, count, rest, size))
        return damaged(count > 0 ? "block " + std::to_string(number) + " (hits " + std::to_string(seen + 1) + " to " +
                                       std::to_string(seen + count) + ") does not match its checksum"
                                 : "its last block does not match its checksum");
      if (count == 0) {
        if (total != seen)
          return damaged("its end says it holds " + std::to_string(total) + " hits, its blocks hold " +
                         std::to_string(seen));
        break;
      }
      for (std::uint32_t k = 0; k < count; ++k) {
        const Hit& hit = block[k];
        if (const char* fault = bounds.fault(hit))
          return {Status::Code::read_failed, "shard file \"" + path_ + "\": hit " + std::to_string(seen + k + 1) +
                                                 " (search index " + std::to_string(hit.search_index) + ", record " +
                                                 std::to_string(hit.search_index) + "/" + std::to_string(hit.f2) + "/" +
                                                 std::to_string(hit.f3) + "/" + std::to_string(hit.f4) + ", key " +
                                                 std::to_string(hit.key) + ") " + fault};
        each(hit);
      }
      seen += count;
    }
    std::uint8_t after = 0;
    if (read_exactly(&after, 1)) return damaged("it goes on past its end");
    return reader_.status();
  }

 private:
  // A header line, kept in header_bytes_ for the header's checksum.
  bool read_line(std::string& line) {
    line.clear();
    for (std::uint8_t x; read_exactly(&x, 1);) {
      header_bytes_ += static_cast<char>(x);
      if (x == '\n') return true;
      line += static_cast<char>(x);
      if (line.size() > (std::size_t{1} << 25)) return false;  // no header line is that long
    }
    return false;
  }

  // Serves requests of any size from buffer_, refilling it when it is used up. With 8 bytes left,
  // a request for 20 takes those 8, refills and takes 12 more. On false, `out` may be partly
  // filled.
  bool read_exactly(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
      if (at_ == got_) {
        got_ = reader_.read(buffer_, sizeof buffer_);
        at_ = 0;
        if (got_ == 0) return false;
      }
      const std::size_t take = std::min(size, got_ - at_);
      std::memcpy(out, buffer_ + at_, take);
      at_ += take, out += take, size -= take;
    }
    return true;
  }

  // The file's own trouble first: one that cannot be read is not refused for what it holds.
  Status refused(const std::string& message) const {
    if (!reader_.status().ok()) return reader_.status();
    return Status::bad_value(message);
  }
  Status cut_short() const {
    if (!reader_.status().ok()) return reader_.status();
    return {Status::Code::read_failed, "shard file \"" + path_ + "\" is damaged or cut short"};
  }
  Status damaged(const std::string& what) const {
    if (!reader_.status().ok()) return reader_.status();
    return {Status::Code::read_failed, "shard file \"" + path_ + "\" is damaged: " + what};
  }

  std::string path_;
  FileReader reader_;
  std::string header_bytes_;
  Checksum checksum_ = 0;
  std::uint8_t buffer_[1 << 16];
  // The bytes from at_ up to got_ are read but not yet handed out; equal values mean that the
  // buffer is used up.
  std::size_t at_ = 0, got_ = 0;
};

// The first difference between the requests and data of two shards, or "".
std::string difference(const ShardHeader& a, const ShardHeader& b) {
  const SearchRequest &x = a.request, &y = b.request;
  // File names count as well as letters: the same sequence loaded under other names, or in another
  // order, is other data.
  if (a.letters != b.letters || a.fingerprint != b.fingerprint || a.files != b.files || a.upper_case != b.upper_case)
    return "other data";
  if (x.kind != y.kind || x.min_length != y.min_length || x.budget != y.budget || x.inverted != y.inverted ||
      x.complement != y.complement || x.exclude_duplicates != y.exclude_duplicates || x.start != y.start ||
      x.step != y.step || x.range_end != y.range_end || x.pattern != y.pattern || x.gap.least != y.gap.least ||
      x.gap.most != y.gap.most)
    return "other search parameters";
  // Only the whole loop is compared; range.first and range.last are each shard's own, and
  // order_shards() checks them.
  if (a.range.low != b.range.low || a.range.high != b.range.high) return "another range";
  return "";
}

}  // namespace

ShardWriter::ShardWriter(const std::string& path, const ShardHeader& header)
    : out_(path, AtomicFile::Compression::none) {
  const std::string text = header_text(header);
  header_checksum_ = XXH3_64bits(text.data(), text.size());
  out_.write(text);
  write_number(header_checksum_);
  block_.reserve(kBlockHits);
}

void ShardWriter::add(const Hit& hit) {
  block_.push_back(hit);
  if (block_.size() == kBlockHits) flush_block();
}

void ShardWriter::write_block(const void* rest, std::size_t size, std::uint32_t count) {
  ++blocks_;
  write_number(count);
  out_.write(std::string_view(static_cast<const char*>(rest), size));
  write_number(block_checksum(header_checksum_, blocks_, count, rest, size));
}

void ShardWriter::flush_block() {
  const auto count = static_cast<std::uint32_t>(block_.size());
  write_block(block_.data(), count * kHitBytes, count);
  hits_ += count;
  block_.clear();
}

Status ShardWriter::commit() {
  if (!block_.empty()) flush_block();
  write_block(&hits_, sizeof hits_, 0);
  out_.commit();
  return out_.status();
}

// Reads no hits, so damage after the header shows only in merge_shards().
StatusOr<ShardHeader> read_shard_header(const std::string& path) { return ShardReader(path).header(); }

StatusOr<std::vector<std::pair<std::string, ShardHeader>>> order_shards(
    std::vector<std::pair<std::string, ShardHeader>> shards) {
  if (shards.empty()) return Status::bad_value("no shard file given");
  // The files may come in any order; sorting by first iteration lets one pass find gaps and
  // overlaps between neighbours.
  std::sort(shards.begin(), shards.end(),
            [](const auto& a, const auto& b) { return a.second.range.first < b.second.range.first; });
  const auto& [first_path, first] = shards.front();
  const auto span = [](const ShardHeader& h) {
    return std::to_string(h.range.first) + " to " + std::to_string(h.range.last);
  };
  // For a loop of 0 to 9 in parts 0 to 2, 3 to 5 and 6 to 9, this goes 0, 3, 6, 10, and 10 is past
  // the loop's end. Without the middle part it stands at 3 when the part from 6 comes up, and
  // iterations 3 to 5 are reported.
  std::int64_t next = first.range.low;  // the first iteration no shard so far holds
  for (std::size_t k = 0; k < shards.size(); ++k) {
    const auto& [path, h] = shards[k];
    // Comparing each shard with the first is enough, as what equals the first is equal among
    // itself.
    if (const std::string other = difference(first, h); !other.empty())
      return Status::bad_value("shard file \"" + path + "\" is a part of another run than \"" + first_path + "\": " +
                               other);
    if (h.range.first < next)
      return Status::bad_value("shard files \"" + shards[k - 1].first + "\" and \"" + path + "\" overlap: iterations " +
                               span(shards[k - 1].second) + " and " + span(h));
    if (h.range.first > next)
      return Status::bad_value("iterations " + std::to_string(next) + " to " + std::to_string(h.range.first - 1) +
                               " are in no shard file given (the part before \"" + path + "\" is missing)");
    next = h.range.last + 1;
  }
  // The loop above finds gaps only in front of a shard; one after the last shard shows here.
  if (next <= first.range.high)
    return Status::bad_value("iterations " + std::to_string(next) + " to " + std::to_string(first.range.high) +
                             " are in no shard file given (the part after \"" + shards.back().first +
                             "\" is missing)");
  return shards;
}

// The fingerprint is the same on any number of threads; these are enough.
constexpr int kFingerprintWorkers = 10;

StatusOr<SearchResults> merge_shards(Store& store, const std::vector<std::pair<std::string, ShardHeader>>& ordered,
                                     const RecordSink& records) {
  const auto& [whole_path, whole] = ordered.front();
  if (store.sequence().c != whole.letters || letters_fingerprint(store.sequence(), kFingerprintWorkers) != whole.fingerprint)
    return Status::bad_value("the sequence files hold other letters than the data the shards were made of");
  // The loop is the search's own on these letters; the hits are checked against it.
  const LoopRange loop = loop_range_of(store, whole.request);
  if (loop.low != whole.range.low || loop.high != whole.range.high)
    return Status::bad_value("shard file \"" + whole_path + "\": bad field values: loop " +
                             std::to_string(whole.range.low) + " " + std::to_string(whole.range.high) +
                             " is not the search's on these letters (" + std::to_string(loop.low) + " " +
                             std::to_string(loop.high) + ")");
  auto fitted = std::make_shared<SearchRequest>(whole.request);
  fitted->range_end = fit_range(whole.request, store.sequence().real_len).range_end;
  store.reset_search_arrays();
  if (fitted->kind == SearchKind::pattern) store.set_query(fitted->pattern);
  // As the whole run writes: the registry step is the run's, 1 for patterns.
  const RecordWriter writer{store, fitted->kind == SearchKind::tandem ? fitted->step : 1, fitted->exclude_duplicates,
                            records ? &records : nullptr};
  for (const auto& [path, header] : ordered) {
    ShardReader reader(path);
    StatusOr<ShardHeader> again = reader.header();
    if (!again.ok()) return again.status();
    if (!difference(*again, header).empty() || again->range.first != header.range.first ||
        again->range.last != header.range.last)
      return Status{Status::Code::read_failed, "shard file \"" + path + "\" changed while it was merged"};
    HitBounds bounds(header);
    if (Status applied = reader.hits(bounds, [&](const Hit& hit) {
          writer.write(hit.search_index, hit.key, hit.f2, hit.f3, hit.f4);
        });
        !applied.ok())
      return applied;
  }
  return SearchResults(store, std::move(fitted));
}

}  // namespace rovalta
