#include "run/shard_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <sstream>

#include "io/file_reader.h"
#include "records/registry.h"
#include "store/conversion.h"

namespace rovalta {

namespace {

static_assert(std::endian::native == std::endian::little, "shard files hold little-endian numbers");

constexpr const char* kMagic = "rovalta-shard 1";
// Hits are written in blocks of at most this many, each after its count;
// a count of 0 ends them, followed by the number of all hits.
constexpr std::uint32_t kBlockHits = 4096;
constexpr std::size_t kHitBytes = 5 * sizeof(std::int32_t);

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
  text << "letters " << h.letters << '\n'
       << "fingerprint " << std::hex << h.fingerprint << std::dec << '\n'
       << "loop " << h.range.low << ' ' << h.range.high << '\n'
       << "part " << h.range.first << ' ' << h.range.last << '\n';
  text << "upper_case " << h.upper_case << '\n';
  for (const std::string& file : h.files) text << "file " << file << '\n';
  text << "hits\n";
  return text.str();
}

// Reads a shard file piece by piece: its header lines, then its hits.
class ShardReader {
 public:
  explicit ShardReader(const std::string& path) : path_(path), reader_(path) {}

  StatusOr<ShardHeader> header() {
    ShardHeader h;
    std::map<std::string, std::string> values;
    std::string line;
    if (!read_line(line) || line != kMagic) return not_a_shard();
    while (read_line(line) && line != "hits") {
      const std::size_t space = line.find(' ');
      const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
      if (key == "file") {
        h.files.push_back(value);
      } else {
        values[key] = value;
      }
    }
    if (line != "hits") return not_a_shard();
    bool good = values["kind"] == "pattern" || values["kind"] == "tandem";
    const auto number = [&](const char* key) -> std::int64_t {
      std::int64_t value = 0;
      std::istringstream in(values[key]);
      good = good && static_cast<bool>(in >> value) && in.peek() == EOF;
      return value;
    };
    SearchRequest& r = h.request;
    r.kind = values["kind"] == "pattern" ? SearchKind::pattern : SearchKind::tandem;
    r.min_length = static_cast<std::int32_t>(number("min_length"));
    if (values["budget"] != "none") r.budget = static_cast<std::int32_t>(number("budget"));
    r.inverted = number("inverted") != 0;
    r.complement = number("complement") != 0;
    r.exclude_duplicates = number("exclude_duplicates") != 0;
    r.start = static_cast<std::int32_t>(number("start"));
    r.step = static_cast<std::int32_t>(number("step"));
    r.range_end = static_cast<std::int32_t>(number("range_end"));
    r.pattern = values["pattern"];
    if (values.count("min_gap")) r.gap.least = static_cast<std::int32_t>(number("min_gap"));
    if (values.count("max_gap")) r.gap.most = static_cast<std::int32_t>(number("max_gap"));
    h.letters = number("letters");
    h.upper_case = number("upper_case") != 0;
    std::istringstream fingerprint(values["fingerprint"]);
    good = good && static_cast<bool>(fingerprint >> std::hex >> h.fingerprint);
    std::istringstream loop(values["loop"]), part(values["part"]);
    good = good && static_cast<bool>(loop >> h.range.low >> h.range.high) &&
           static_cast<bool>(part >> h.range.first >> h.range.last);
    if (!good) return not_a_shard();
    return h;
  }

  // Calls each(hit) for every hit in order; fails on a file cut short.
  template <class Each>
  Status hits(Each&& each) {
    std::int64_t seen = 0;
    std::vector<std::uint8_t> block(kBlockHits * kHitBytes);
    for (;;) {
      std::uint32_t count = 0;
      if (!read_exactly(reinterpret_cast<std::uint8_t*>(&count), sizeof count) || count > kBlockHits) return cut_short();
      if (count == 0) break;
      if (!read_exactly(block.data(), count * kHitBytes)) return cut_short();
      for (std::uint32_t k = 0; k < count; ++k) {
        std::int32_t f[5];
        std::memcpy(f, block.data() + k * kHitBytes, kHitBytes);
        each(Hit{f[0], f[1], f[2], f[3], f[4]});
      }
      seen += count;
    }
    std::int64_t total = -1;
    std::uint8_t after = 0;
    if (!read_exactly(reinterpret_cast<std::uint8_t*>(&total), sizeof total) || total != seen || read_exactly(&after, 1))
      return cut_short();
    return reader_.status();
  }

 private:
  bool read_line(std::string& line) {
    line.clear();
    for (std::uint8_t x; read_exactly(&x, 1);) {
      if (x == '\n') return true;
      line += static_cast<char>(x);
      if (line.size() > (std::size_t{1} << 25)) return false;  // no header line is that long
    }
    return false;
  }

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

  Status not_a_shard() const {
    if (!reader_.status().ok()) return reader_.status();
    return Status::bad_value("\"" + path_ + "\" is no shard file of this version");
  }
  Status cut_short() const {
    if (!reader_.status().ok()) return reader_.status();
    return {Status::Code::read_failed, "shard file \"" + path_ + "\" is damaged or cut short"};
  }

  std::string path_;
  FileReader reader_;
  std::uint8_t buffer_[1 << 16];
  std::size_t at_ = 0, got_ = 0;
};

// The first difference between the requests and data of two shards, or "".
std::string difference(const ShardHeader& a, const ShardHeader& b) {
  const SearchRequest &x = a.request, &y = b.request;
  if (a.letters != b.letters || a.fingerprint != b.fingerprint || a.files != b.files || a.upper_case != b.upper_case)
    return "other data";
  if (x.kind != y.kind || x.min_length != y.min_length || x.budget != y.budget || x.inverted != y.inverted ||
      x.complement != y.complement || x.exclude_duplicates != y.exclude_duplicates || x.start != y.start ||
      x.step != y.step || x.range_end != y.range_end || x.pattern != y.pattern || x.gap.least != y.gap.least ||
      x.gap.most != y.gap.most)
    return "other search parameters";
  if (a.range.low != b.range.low || a.range.high != b.range.high) return "another range";
  return "";
}

}  // namespace

ShardWriter::ShardWriter(const std::string& path, const ShardHeader& header) : out_(path) {
  out_.write(header_text(header));
  block_.reserve(kBlockHits);
}

void ShardWriter::add(const Hit& hit) {
  block_.push_back(hit);
  if (block_.size() == kBlockHits) flush_block();
}

void ShardWriter::flush_block() {
  const auto count = static_cast<std::uint32_t>(block_.size());
  out_.write(std::string_view(reinterpret_cast<const char*>(&count), sizeof count));
  for (const Hit& hit : block_) {
    const std::int32_t f[5] = {hit.search_index, hit.key, hit.f2, hit.f3, hit.f4};
    out_.write(std::string_view(reinterpret_cast<const char*>(f), kHitBytes));
  }
  hits_ += count;
  block_.clear();
}

Status ShardWriter::commit() {
  if (!block_.empty()) flush_block();
  const std::uint32_t end = 0;
  out_.write(std::string_view(reinterpret_cast<const char*>(&end), sizeof end));
  out_.write(std::string_view(reinterpret_cast<const char*>(&hits_), sizeof hits_));
  out_.commit();
  return out_.status();
}

StatusOr<ShardHeader> read_shard_header(const std::string& path) { return ShardReader(path).header(); }

StatusOr<std::vector<std::pair<std::string, ShardHeader>>> order_shards(
    std::vector<std::pair<std::string, ShardHeader>> shards) {
  if (shards.empty()) return Status::bad_value("no shard file given");
  std::sort(shards.begin(), shards.end(),
            [](const auto& a, const auto& b) { return a.second.range.first < b.second.range.first; });
  const auto& [first_path, first] = shards.front();
  const auto span = [](const ShardHeader& h) {
    return std::to_string(h.range.first) + " to " + std::to_string(h.range.last);
  };
  std::int64_t next = first.range.low;  // the first iteration no shard so far holds
  for (std::size_t k = 0; k < shards.size(); ++k) {
    const auto& [path, h] = shards[k];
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
  if (next <= first.range.high)
    return Status::bad_value("iterations " + std::to_string(next) + " to " + std::to_string(first.range.high) +
                             " are in no shard file given (the part after \"" + shards.back().first +
                             "\" is missing)");
  return shards;
}

StatusOr<SearchResults> merge_shards(Store& store, const std::vector<std::pair<std::string, ShardHeader>>& ordered,
                                     const RecordSink& records) {
  const ShardHeader& whole = ordered.front().second;
  if (store.c != whole.letters || letters_fingerprint(store.sequence(), kMaxWorkers) != whole.fingerprint)
    return Status::bad_value("the sequence files hold other letters than the data the shards were made of");
  store.reset_search_arrays();
  if (whole.request.kind == SearchKind::pattern) {
    const std::size_t letters = std::min<std::size_t>(whole.request.pattern.size(), kQueryCapacity);
    std::memcpy(store.xrom_m.data(), whole.request.pattern.data(), letters);
    store.count_array_manual = static_cast<std::int32_t>(letters);
  }
  // As the whole run writes: the registry step is the run's, 1 for patterns.
  const RecordWriter writer{store, whole.request.kind == SearchKind::tandem ? whole.request.step : 1,
                            whole.request.exclude_duplicates, records ? &records : nullptr};
  for (const auto& [path, header] : ordered) {
    ShardReader reader(path);
    if (StatusOr<ShardHeader> again = reader.header(); !again.ok()) return again.status();
    if (Status applied = reader.hits([&](const Hit& hit) {
          writer.write(hit.search_index, hit.key, hit.f2, hit.f3, hit.f4);
        });
        !applied.ok())
      return applied;
  }
  return SearchResults(store, std::make_shared<const SearchRequest>(whole.request));
}

}  // namespace rovalta
