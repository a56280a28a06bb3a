#include "results/export.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>

#include "io/atomic_file.h"
#include "kernels/letters.h"
#include "records/repeat_records.h"
#include "store/conversion.h"

namespace rovalta {

namespace {

// Writes what `line` makes of each filled slot 1 to real_len - 1, in order;
// `line` returns a failure to stop, and nothing is written then.
Status write_slots(const SearchResults& results, const std::string& path,
                   const std::function<Status(const std::string& slot, AtomicFile& out)>& line) {
  AtomicFile out(path);
  Status failed;
  results.for_each_slot([&](std::int64_t, const std::string& slot) {
    failed = line(slot, out);
    return failed.ok() && out.ok();
  });
  if (!failed.ok()) return failed;
  out.commit();
  return out.status();
}

}  // namespace

Status write_records_file(const SearchResults& results, const std::string& path) {
  return write_slots(results, path, [](const std::string& slot, AtomicFile& out) {
    out.write(slot);
    out.write("\r\n");
    return Status();
  });
}

Status write_nucleotides_file(const SearchResults& results, const std::string& path) {
  return write_slots(results, path, [store = results.store()](const std::string& slot, AtomicFile& out) {
    std::string_view rest = slot;
    const std::string_view f1 = next_field(rest);
    next_field(rest);
    const std::string_view f3 = next_field(rest);
    const std::optional<std::int32_t> i1 = str_to_int(f1);
    const std::optional<std::int32_t> i2 = str_to_int(f3);
    if (!i1 || !i2) return Status::bad_value(invalid_integer_message(i1 ? f3 : f1));
    // Only the positions inside the loaded data give letters.
    const std::int64_t from = std::max<std::int64_t>(*i1, 0);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t{*i1} + *i2, store->c);
    if (from < to)
      out.write(std::string_view(reinterpret_cast<const char*>(store->xrom.data()) + from,
                                 static_cast<std::size_t>(to - from)));
    out.write("\r\n");
    return Status();
  });
}

namespace {

// Writes the line that `line_of` makes of each record of the filled slots, in
// order, and returns how many records it made none of (nullopt).
StatusOr<std::int64_t> write_record_lines(
    const SearchResults& results, const std::string& path,
    const std::function<std::optional<std::string>(const RecordFields&)>& line_of) {
  std::int64_t left_out = 0;
  const Status written = write_slots(results, path, [&](const std::string& slot, AtomicFile& out) {
    return for_each_record(slot, [&](const RecordFields& fields) {
      if (const std::optional<std::string> line = line_of(fields)) {
        out.write(*line);
      } else {
        ++left_out;
      }
    });
  });
  if (!written.ok()) return written;
  return left_out;
}

// The sequence record that holds store positions [low, high), or null.
const SequenceRecord* record_holding(const std::vector<SequenceRecord>& records, std::int64_t low, std::int64_t high) {
  const auto after = std::upper_bound(records.begin(), records.end(), low,
                                      [](std::int64_t p, const SequenceRecord& r) { return p < r.begin; });
  if (after == records.begin() || low < 0 || high > std::prev(after)->end) return nullptr;
  return &*std::prev(after);
}

// "name<TAB>start<TAB>end", in the record's own coordinates.
std::string bed_place(const SequenceRecord& in, std::int64_t low, std::int64_t high) {
  return in.name + '\t' + std::to_string(low - in.begin) + '\t' + std::to_string(high - in.begin);
}

}  // namespace

StatusOr<std::int64_t> write_pattern_bed(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                         const std::string& path) {
  if (!results.request()) return write_record_lines(results, path, {});
  const Store& store = *results.store();
  const QueryView pattern = store.query();
  const bool backward = results.request()->inverted;
  return write_record_lines(results, path, [&](const RecordFields& f) -> std::optional<std::string> {
    const auto [offset, from, length, to] = f;
    // The match's lowest position and one past its highest.
    const std::int64_t low = backward ? to : from, high = std::int64_t{backward ? from : to} + 1;
    const SequenceRecord* in = high <= store.c ? record_holding(records, low, high) : nullptr;
    if (!in) return std::nullopt;
    int mismatches = 0;
    for (std::int32_t k = 0; k < length && offset + k < pattern.length; ++k)
      mismatches += pattern.data[offset + k] != store.xrom[static_cast<std::size_t>(backward ? from - k : from + k)];
    return bed_place(*in, low, high) + '\t' + std::to_string(offset) + (backward ? "_mirror" : "") + '\t' +
           std::to_string(mismatches) + '\t' + (backward ? "." : "+") + '\n';
  });
}

StatusOr<std::int64_t> write_tandem_bedpe(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                          const std::string& path) {
  if (!results.request()) return write_record_lines(results, path, {});
  const Store& store = *results.store();
  const bool inverted = results.request()->inverted, complement = results.request()->complement;
  const Rule rule = complement ? Rule::complement : Rule::plain;
  const char* const kind = repeat_kind_name(results.repeat_kind());
  // What no strand describes is ".": the complement without reversal, the reversal without complement.
  const char* const strands = inverted == complement ? (inverted ? "+\t-" : "+\t+") : "+\t.";
  return write_record_lines(results, path, [&](const RecordFields& f) -> std::optional<std::string> {
    const auto [first, from, length, to] = f;
    const std::int64_t first_end = std::int64_t{first} + length;
    const SequenceRecord* one = first_end <= store.c ? record_holding(records, first, first_end) : nullptr;
    const SequenceRecord* two = to <= store.c ? record_holding(records, from, to) : nullptr;
    if (!one || !two) return std::nullopt;
    int mismatches = 0;
    for (std::int32_t k = 0; k < length; ++k) {
      const std::uint8_t second = store.xrom[static_cast<std::size_t>(inverted ? to - 1 - k : from + k)];
      mismatches += target_of(rule, store.xrom[static_cast<std::size_t>(first + k)]) != second;
    }
    return bed_place(*one, first, first_end) + '\t' + bed_place(*two, from, to) + '\t' + kind + '\t' +
           std::to_string(mismatches) + '\t' + strands + '\n';
  });
}

}  // namespace rovalta
