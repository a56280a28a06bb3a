#include "results/export.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>

#include "io/atomic_file.h"
#include "records/registry.h"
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

// Calls `each(fields)` for every record of the filled slots, in order,
// until `out` fails.
Status for_each_record_of(const SearchResults& results, AtomicFile& out,
                          const std::function<void(const RecordFields&)>& each) {
  Status failed;
  results.for_each_slot([&](std::int64_t, const std::string& slot) {
    failed = for_each_record(slot, each);
    return failed.ok() && out.ok();
  });
  return failed.ok() ? out.status() : failed;
}

// One copy of a hit: letter k of it lies at origin + k * direction.
struct Copy {
  std::int64_t origin;
  int direction;  // +1 or -1
};

enum class HitPlace { whole, clipped, left_out };

// Where the letters of a hit lie among the sequence records, which are in
// buffer order and do not overlap.
class RecordMap {
 public:
  explicit RecordMap(const std::vector<SequenceRecord>& records) : records_(records) {}

  // The record that holds position p, or null.
  const SequenceRecord* holding(std::int64_t p) const {
    const auto after = after_(p);
    if (after == records_.begin() || p >= std::prev(after)->end) return nullptr;
    return &*std::prev(after);
  }

  // Calls piece(k0, k1) for each longest run of offsets [k0, k1) of a hit of
  // `length` letters whose letters lie, on every copy, inside one record:
  // the whole hit when it lies so, otherwise every run of at least
  // `min_length` letters.
  template <std::size_t N, class Piece>
  HitPlace place(const std::array<Copy, N>& copies, std::int32_t length, std::int32_t min_length,
                 Piece&& piece) const {
    bool pieces = false;
    for (std::int64_t k = 0; k < length;) {
      std::int64_t run = length - k, skip = 0;
      for (const Copy& copy : copies) {
        const std::int64_t p = copy.origin + k * copy.direction;
        if (const SequenceRecord* in = holding(p)) {
          run = std::min(run, copy.direction > 0 ? in->end - p : p - in->begin + 1);
        } else {
          skip = std::max(skip, distance_to_a_record(p, copy.direction, length - k));
        }
      }
      if (skip > 0) {
        k += skip;
        continue;
      }
      if (k == 0 && run == length) {
        piece(std::int64_t{0}, std::int64_t{length});
        return HitPlace::whole;
      }
      if (run >= min_length) {
        piece(k, k + run);
        pieces = true;
      }
      k += run;
    }
    return pieces ? HitPlace::clipped : HitPlace::left_out;
  }

 private:
  std::vector<SequenceRecord>::const_iterator after_(std::int64_t p) const {
    return std::upper_bound(records_.begin(), records_.end(), p,
                            [](std::int64_t q, const SequenceRecord& r) { return q < r.begin; });
  }

  // From position p, which no record holds, the steps in `direction` to the
  // next one that a record holds; `rest` when there is none that near.
  std::int64_t distance_to_a_record(std::int64_t p, int direction, std::int64_t rest) const {
    const auto after = after_(p);
    if (direction > 0) return after == records_.end() ? rest : std::min(rest, after->begin - p);
    // Backwards: the record before p ends at or before p.
    return after == records_.begin() ? rest : std::min(rest, p - (std::prev(after)->end - 1));
  }

  const std::vector<SequenceRecord>& records_;
};

void count_place(HitPlace place, ExportCounts& counts) {
  counts.clipped += place == HitPlace::clipped;
  counts.left_out += place == HitPlace::left_out;
}

// "name<TAB>start<TAB>end" of positions [low, high), in record coordinates.
std::string bed_place(const SequenceRecord& in, std::int64_t low, std::int64_t high) {
  return in.name + '\t' + std::to_string(low - in.begin) + '\t' + std::to_string(high - in.begin);
}

}  // namespace

PatternBedFile::PatternBedFile(const std::string& path, const std::vector<SequenceRecord>& records)
    : out_(path), records_(records) {}

Status PatternBedFile::add(const SearchResults& results, bool of_reverse_complement, const std::string& probe) {
  if (!results.request()) return out_.status();
  const Store& store = *results.store();
  const QueryView pattern = store.query();
  const bool backward = results.request()->inverted;
  const std::int32_t min_length = results.request()->min_length;
  const RecordMap map(records_);
  return for_each_record_of(results, out_, [&](const RecordFields& f) {
    const std::int32_t offset = f[0], from = f[1], length = f[2];
    // The match's letter k lies at from + k forwards, from - k backwards.
    const std::array<Copy, 1> match = {Copy{from, backward ? -1 : 1}};
    count_place(map.place(match, length, min_length, [&](std::int64_t k0, std::int64_t k1) {
      const std::int64_t low = backward ? from - k1 + 1 : from + k0, high = backward ? from - k0 + 1 : from + k1;
      int mismatches = 0;
      for (std::int64_t k = std::max<std::int64_t>(k0, -std::int64_t{offset}); k < k1 && offset + k < pattern.length; ++k)
        mismatches += pattern.data[offset + k] != store.xrom[static_cast<std::size_t>(from + k * match[0].direction)];
      // The reverse complement's offsets k0 to k1 are the given pattern's
      // letters length - k1 to length - k0, counted from its other end.
      const std::int64_t at = of_reverse_complement ? pattern.length - offset - k1 : offset + k0;
      const std::string name = probe.empty() ? std::to_string(at) : at == 0 ? probe : probe + ':' + std::to_string(at);
      out_.write(bed_place(*map.holding(low), low, high) + '\t' + name + (backward ? "_mirror" : "") + '\t' +
                 std::to_string(mismatches) + '\t' +
                 (backward ? "." : of_reverse_complement ? "-" : "+") + '\n');
      ++counts_.lines;
    }), counts_);
  });
}

Status PatternBedFile::commit() {
  out_.commit();
  return out_.status();
}

StatusOr<ExportCounts> write_pattern_bed(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                         const std::string& path) {
  PatternBedFile bed(path, records);
  if (Status added = bed.add(results, false); !added.ok()) return added;
  if (Status written = bed.commit(); !written.ok()) return written;
  return bed.counts();
}

StatusOr<ExportCounts> write_tandem_bedpe(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                          const std::string& path) {
  AtomicFile out(path);
  ExportCounts counts;
  if (results.request()) {
    const Store& store = *results.store();
    const bool inverted = results.request()->inverted, complement = results.request()->complement;
    const std::int32_t min_length = results.request()->min_length;
    const Rule rule = complement ? Rule::complement : Rule::plain;
    const char* const kind = repeat_kind_name(results.repeat_kind());
    // What no strand describes is ".": the complement without reversal, the reversal without complement.
    const char* const strands = inverted == complement ? (inverted ? "+\t-" : "+\t+") : "+\t.";
    const RecordMap map(records);
    // Whether the search index `index` found the copy at `at` of `length`
    // letters as the record (index, at, length, at + length).
    const auto found_from = [&](std::int32_t index, std::int32_t at, std::int32_t length) {
      if (index < 0 || std::int64_t{index} + 1 >= store.real_len) return false;
      bool found = false;
      for_each_record(read_tandem_slot(store, std::int64_t{index} + 1), [&](const RecordFields& g) {
        found = found || (g[0] == index && g[1] == at && g[2] == length && g[3] == std::int64_t{at} + length);
      });
      return found;
    };
    const Status walked = for_each_record_of(results, out, [&](const RecordFields& f) {
      const std::int32_t first = f[0], from = f[1], length = f[2], to = f[3];
      // Found from both copies: the line is the lower copy's.
      if (from < first && found_from(from, first, length)) {
        ++counts.listed_once;
        return;
      }
      const std::array<Copy, 2> copies = {Copy{first, 1}, inverted ? Copy{std::int64_t{to} - 1, -1} : Copy{from, 1}};
      count_place(map.place(copies, length, min_length, [&](std::int64_t k0, std::int64_t k1) {
        int mismatches = 0;
        for (std::int64_t k = k0; k < k1; ++k) {
          const std::uint8_t second = store.xrom[static_cast<std::size_t>(copies[1].origin + k * copies[1].direction)];
          mismatches += target_of(rule, store.xrom[static_cast<std::size_t>(first + k)]) != second;
        }
        const std::int64_t low = inverted ? to - k1 : from + k0, high = inverted ? to - k0 : from + k1;
        out.write(bed_place(*map.holding(first + k0), first + k0, first + k1) + '\t' +
                  bed_place(*map.holding(low), low, high) + '\t' + kind + '\t' + std::to_string(mismatches) + '\t' +
                  strands + '\n');
        ++counts.lines;
      }), counts);
    });
    if (!walked.ok()) return walked;
  }
  out.commit();
  if (!out.ok()) return out.status();
  return counts;
}

}  // namespace rovalta
