// Saves the records file and the nucleotides file of a store filled from the
// input and compares them with the files the slots call for; a save that
// fails, for its slots or its folder, must leave the old file as it was and
// nothing else behind. BED, BEDPE and the summaries of the same slots, for
// every kind of search, must place each line inside one sequence record,
// whatever the fields say; so must the families of the same pairs, and
// their coverage must count no letter outside a record.
//
// Input: a byte for real_len, the count of letters, the letters, then slot
// entries: a slot byte and a kind byte, followed by a record's three fields
// or by raw slot text.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "results/export.h"
#include "results/repeat_families.h"
#include "results/repeat_summaries.h"
#include "records/registry.h"
#include "store/conversion.h"

namespace rovalta {
namespace {

namespace fs = std::filesystem;
using fuzz::check;

constexpr std::int32_t kSmallCapacity = 256;
constexpr int kMaxEntries = 64;
constexpr std::string_view kOld = "old file";

// Mostly small values; 0xff brings in any 32-bit value.
std::int32_t field(fuzz::Input& in) {
  const std::uint8_t x = in.byte();
  if (x != 0xff) return static_cast<std::int8_t>(x);
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | in.byte();
  return static_cast<std::int32_t>(value);
}

// The "/"-separated field `index` of `text`, empty past the last.
std::string_view nth_field(std::string_view text, int index) {
  for (; index > 0; --index) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return {};
    text.remove_prefix(slash + 1);
  }
  return text.substr(0, text.find('/'));
}

// What a save should give: the file, or the failure's message.
struct Expected {
  bool ok = true;
  std::string contents;
  std::string message;
};

Expected expected_records(const std::map<std::int64_t, std::string>& slots, std::int64_t real_len) {
  Expected out;
  for (const auto& [slot, text] : slots)
    if (slot >= 1 && slot < real_len) out.contents += text + "\r\n";
  return out;
}

Expected expected_nucleotides(const std::map<std::int64_t, std::string>& slots, std::int64_t real_len,
                              std::string_view letters) {
  Expected out;
  for (const auto& [slot, text] : slots) {
    if (slot < 1 || slot >= real_len) continue;
    const std::string_view f1 = nth_field(text, 0), f3 = nth_field(text, 2);
    const auto from = fuzz::reference_int(f1), count = fuzz::reference_int(f3);
    if (!from || !count) return {false, {}, invalid_integer_message(from ? f3 : f1)};
    const std::int64_t begin = std::max<std::int64_t>(*from, 0);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{*from} + *count, std::ssize(letters));
    if (begin < end) out.contents += letters.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    out.contents += "\r\n";
  }
  return out;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

using Save = Status (*)(const SearchResults&, const std::string&);

// A save over an existing file: the expected file, or the old one kept.
void check_save(Save save, const SearchResults& results, const fs::path& dir, const Expected& expected) {
  const fs::path file = dir / "out.txt";
  fuzz::write_file(file, kOld);
  const Status result = save(results, file);
  check(result.ok() == expected.ok, "save succeeded or failed unexpectedly");
  if (result.ok()) {
    check(fuzz::read_file(file) == expected.contents, "saved file differs from the slots");
  } else {
    check(result.message() == expected.message, "message of a failed save");
    check(fuzz::read_file(file) == kOld, "failed save changed the old file");
  }
  check(names_in(dir) == std::set<std::string>{"out.txt"}, "save left another file behind");
}

// A save that its folder refuses: nothing changes in the folder.
void check_refused(Save save, const SearchResults& results, const fs::path& dir, const fs::path& file) {
  check(!save(results, file).ok(), "save into a missing or read-only folder succeeded");
  check(fuzz::read_file(dir / "out.txt") == kOld, "refused save changed the old file");
  check(names_in(dir) == std::set<std::string>{"out.txt"}, "refused save left a file behind");
}

// Sequence records of 16 letters from `offset` on, with the letters before
// `offset` in none.
std::vector<SequenceRecord> records_of(std::int32_t letters, std::int32_t offset) {
  std::vector<SequenceRecord> records;
  for (std::int32_t at = offset; at < letters; at += 16) {
    std::string name = "r";  // appended, not "r" + ...: g++ 12 warns falsely of an overlap there
    name += std::to_string(records.size());
    records.push_back({std::move(name), at, std::min(letters, at + 16)});
  }
  return records;
}

// Every line of a BED (columns 3) or BEDPE (columns 6) file names a record
// and lies inside it, both copies of a pair with one length.
void check_record_places(const std::string& lines, const std::vector<SequenceRecord>& records, int places,
                         std::int64_t count) {
  std::int64_t seen = 0;
  for (std::size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1, ++seen) {
    std::vector<std::string> columns;
    for (std::size_t from = at, tab; from <= end; from = tab + 1) {
      tab = std::min(lines.find('\t', from), end);
      columns.push_back(lines.substr(from, tab - from));
    }
    std::int64_t length = -1;
    for (int place = 0; place < places; place += 3) {
      const auto record = std::find_if(records.begin(), records.end(),
                                       [&](const SequenceRecord& r) { return r.name == columns[static_cast<std::size_t>(place)]; });
      check(record != records.end(), "a line names no record");
      const std::int64_t start = std::stoll(columns[static_cast<std::size_t>(place) + 1]);
      const std::int64_t stop = std::stoll(columns[static_cast<std::size_t>(place) + 2]);
      check(0 <= start && start < stop && stop <= record->end - record->begin, "a line runs out of its record");
      check(length < 0 || stop - start == length, "the copies of a pair differ in length");
      length = stop - start;
    }
  }
  check(seen == count, "the line count differs from the lines");
}

// A summary's lines after its header line.
std::string without_header(const std::string& text) {
  check(text.starts_with("#"), "a summary has no header line");
  return text.substr(text.find('\n') + 1);
}

// Families of two copies or more, each copy inside its record, by size;
// each pair of a family, or of none.
void check_families(const SearchResults& results, const std::vector<SequenceRecord>& records, std::int32_t letters) {
  const StatusOr<std::vector<RepeatPair>> pairs = pairs_of(results, records);
  if (!pairs.ok()) return;
  const RepeatFamilies found = find_families(*pairs, results.request()->min_length);
  check(found.family_of_pair.size() == pairs->size(), "a pair without its family's id");
  for (std::size_t f = 0; f < found.families.size(); ++f) {
    const RepeatFamily& family = found.families[f];
    check(family.id == static_cast<std::int32_t>(f) + 1, "family ids out of order");
    check(family.copies.size() >= 2, "a family of one copy");
    check(f == 0 || found.families[f - 1].copies.size() >= family.copies.size(), "families not by size");
    for (const FamilyCopy& copy : family.copies) {
      const SequenceRecord& in = records.at(static_cast<std::size_t>(copy.record));
      check(in.begin <= copy.start && copy.start < copy.end && copy.end <= in.end, "a copy runs out of its record");
    }
  }
  for (const std::int32_t id : found.family_of_pair)
    check(id >= 0 && id <= static_cast<std::int32_t>(found.families.size()), "a pair of no family there is");
  RepeatCoverage coverage(records, letters);
  for (const RepeatPair& pair : *pairs) coverage.add(pair);
  for (const RepeatCoverage::Row& row : coverage.rows())
    check(0 <= row.covered && row.covered <= row.letters, "more letters covered than the record has");
}

void check_bed_and_bedpe(Store& store, const fs::path& dir, std::int32_t offset) {
  const std::vector<SequenceRecord> records = records_of(store.sequence().c, offset);
  const std::string file = (dir / "out.bed").string();
  for (int kind = 0; kind < 4; ++kind) {
    auto request = std::make_shared<SearchRequest>();
    request->inverted = kind & 1;
    request->complement = kind & 2;
    request->min_length = 1 + offset;
    const SearchResults results(store, request);
    const StatusOr<ExportCounts> pairs = write_tandem_bedpe(results, records, file);
    if (pairs.ok()) check_record_places(fuzz::read_file(file), records, 6, pairs->lines);
    check_families(results, records, store.sequence().c);
    request->kind = SearchKind::pattern;
    PatternBedFile bed(file, store, records);
    bed.begin_search(*request, kind & 2);
    if (add_slots(results, bed).ok() && bed.commit().ok())
      check_record_places(fuzz::read_file(file), records, 3, bed.counts().lines);
    // The summaries read the letters the records name: inside the records, whatever the fields say.
    if (kind == 0) {
      TandemArraysFile arrays(file, store, records);
      if (write_slots(results, arrays).ok())
        check_record_places(without_header(fuzz::read_file(file)), records, 3, arrays.arrays());
    } else if (kind == 3) {
      HairpinsFile hairpins(file, store, records, request->min_length);
      if (write_slots(results, hairpins).ok())
        check_record_places(without_header(fuzz::read_file(file)), records, 3, hairpins.hairpins());
    }
  }
  fs::remove(file);
}

}  // namespace
}  // namespace rovalta

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rovalta;
  static const fuzz::ScratchDir scratch;
  const fs::path& dir = scratch.path();
  fuzz::Input in(data, size);
  const std::uint8_t real_len_code = in.byte();
  const std::string letters(in.take(in.byte()));

  Store store(kSmallCapacity);
  if (!store.allocate_store().ok()) std::abort();  // the capacity is small: no memory is no input's fault
  // real_len is c after every finished load, less after one that failed part way.
  const std::size_t finished = real_len_code < 128 ? letters.size() : real_len_code % (letters.size() + 1);
  if (!store.append_letters(std::string_view(letters).substr(0, finished)).ok() ||
      !store.append_letters(std::string_view(letters).substr(finished), LoadEnd::unfinished).ok())
    std::abort();  // at most 255 letters: they fit

  std::map<std::int64_t, std::string> slots;  // what each filled slot holds
  for (int entry = 0; entry < kMaxEntries && !in.rest().empty(); ++entry) {
    const std::int64_t slot = in.byte() % (store.sequence().c + 2);
    const std::uint8_t kind = in.byte();
    if (kind < 128) {
      const std::int32_t f2 = field(in), f3 = field(in), f4 = field(in);
      add_tandem_record(store, static_cast<std::int32_t>(slot - 1), f2, f3, f4);
      slots[slot] += std::to_string(slot - 1) + "/" + std::to_string(f2) + "/" + std::to_string(f3) + "/" +
                     std::to_string(f4) + "\r";
    } else {
      const std::string_view text = in.take(1 + kind % 48);
      if (text.empty()) break;  // an empty append would leave the slot empty
      store.search_arrays().tandem_array.append(static_cast<std::size_t>(slot), text);
      slots[slot] += text;
    }
  }

  // The pattern is the letters too.
  store.set_query(letters);

  const SearchResults results(store, std::make_shared<const SearchRequest>());
  const Expected records = expected_records(slots, store.sequence().real_len);
  const Expected nucleotides = expected_nucleotides(slots, store.sequence().real_len, letters);
  check_save(write_records_file, results, dir, records);
  check_save(write_nucleotides_file, results, dir, nucleotides);

  fuzz::write_file(dir / "out.txt", kOld);
  for (const Save save : {write_records_file, write_nucleotides_file}) {
    check_refused(save, results, dir, dir / "missing" / "out.txt");
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes into a read-only folder all the same: nothing to check then.
    if (access(dir.c_str(), W_OK) != 0) check_refused(save, results, dir, dir / "out.txt");
    fs::permissions(dir, fs::perms::owner_all);
  }
  check_bed_and_bedpe(store, dir, real_len_code % 4);
  return 0;
}
