/*
 * Formats the hits of a search into files by two routes. One walks the slots' text and writes a
 * line per slot; the other feeds numeric records through add to an output object and ends with
 * commit. For BED and BEDPE, RecordMap first cuts each hit to runs inside single sequence records,
 * and the lines and counts come from those runs. There begin_search must precede the records of
 * each search, because it sets the direction and minimum length they are read with. A record that
 * does not parse ends the work before commit.
 */
#include "results/export.h"

#include <algorithm>
#include <cstdio>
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
Status write_slot_lines(const SearchResults& results, const std::string& path,
                        const std::function<Status(const std::string& slot, AtomicFile& out)>& line) {
  AtomicFile out(path);
  Status failed;
  results.for_each_slot([&](std::int64_t, const std::string& slot) {
    failed = line(slot, out);
    // Returning false ends the walk, either for a line that could not be made or for a failed
    // write.
    return failed.ok() && out.ok();
  });
  // A line's own failure returns here, before commit; a write failure is left for out.status() to
  // report.
  if (!failed.ok()) return failed;
  out.commit();
  return out.status();
}

}  // namespace

std::string with_decimals(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

const SequenceRecord* record_holding(const std::vector<SequenceRecord>& records, std::int64_t p) {
  // The search finds the first record that begins after p, so only the one before it can hold p.
  // With records [0, 10) and [12, 20), p = 11 stops at the second, and the first has ended, which
  // gives null; p = 12 gives the second.
  const auto after = std::upper_bound(records.begin(), records.end(), p,
                                      [](std::int64_t q, const SequenceRecord& r) { return q < r.begin; });
  if (after == records.begin() || p >= std::prev(after)->end) return nullptr;
  return &*std::prev(after);
}

bool names_fasta(std::string_view path) {
  // Stripping .gz first lets "x.fa.gz" pass the same test as "x.fa". The comparison is
  // case-sensitive.
  if (path.ends_with(".gz")) path.remove_suffix(3);
  return path.ends_with(".fa") || path.ends_with(".fasta") || path.ends_with(".fna");
}

void append_fasta(std::string& text, const Store& store, const std::vector<SequenceRecord>& records,
                  std::int64_t from, std::int64_t to) {
  constexpr std::int64_t kLine = 60;
  const SequenceView sequence = store.sequence();
  from = std::max<std::int64_t>(from, 0);
  to = std::min<std::int64_t>(to, sequence.letter_count());
  // Searching by end rather than begin starts the loop at the record that holds `from`, or at the
  // next one when `from` lies in a gap.
  for (auto record = std::upper_bound(records.begin(), records.end(), from,
                                      [](std::int64_t p, const SequenceRecord& r) { return p < r.end; });
       record != records.end() && record->begin < to; ++record) {
    const std::int64_t begin = std::max<std::int64_t>(from, record->begin);
    const std::int64_t end = std::min<std::int64_t>(to, record->end);
    if (begin >= end) continue;  // a record without letters
    // Record [100, 250) asked for 120 to 190 is headed 21-90, and its 70 letters fill a line of 60
    // and a line of 10.
    text += '>' + record->name + ':' + std::to_string(begin - record->begin + 1) + '-' +
            std::to_string(end - record->begin) + '\n';
    for (std::int64_t line = begin; line < end; line += kLine) {
      text.append(reinterpret_cast<const char*>(sequence.data) + line,
                  static_cast<std::size_t>(std::min(kLine, end - line)));
      text += '\n';
    }
  }
}

Status write_records_file(const SearchResults& results, const std::string& path) {
  return write_slot_lines(results, path, [](const std::string& slot, AtomicFile& out) {
    // Each record in the slot already ends in a CR, so the line closes with that CR followed by CR
    // LF. RecordsFile has to produce the same bytes.
    out.write(slot);
    out.write("\r\n");
    return Status();
  });
}

namespace {

// The letters of xrom that a slot whose first record is f1/?/f3 names, and
// the line's end: only the positions inside the loaded data give letters.
void write_letters(const Store& store, std::int32_t f1, std::int32_t f3, AtomicFile& out) {
  const SequenceView sequence = store.sequence();
  const std::int64_t from = std::max<std::int64_t>(f1, 0);
  // The sum is taken in 64 bits because f1 + f3 can pass the 32-bit range.
  const std::int64_t to = std::min<std::int64_t>(std::int64_t{f1} + f3, sequence.c);
  if (from < to)
    out.write(std::string_view(reinterpret_cast<const char*>(sequence.data) + from,
                               static_cast<std::size_t>(to - from)));
  // The line end is written even when no letter is in range, which keeps one line per filled slot.
  out.write("\r\n");
}

}  // namespace

Status write_nucleotides_file(const SearchResults& results, const std::string& path) {
  return write_slot_lines(results, path, [store = results.store()](const std::string& slot, AtomicFile& out) {
    std::string_view rest = slot;
    const std::string_view f1 = next_field(rest);
    next_field(rest);
    const std::string_view f3 = next_field(rest);
    const std::optional<std::int32_t> i1 = str_to_int(f1);
    const std::optional<std::int32_t> i2 = str_to_int(f3);
    // When both fields are bad, the message names the first one.
    if (!i1 || !i2) return Status::bad_value(invalid_integer_message(i1 ? f3 : f1));
    write_letters(*store, *i1, *i2, out);
    return Status();
  });
}

Status add_slots(const SearchResults& results, RecordOutput& output) {
  Status failed;
  results.for_each_slot([&](std::int64_t, const std::string& slot) {
    // Records ahead of a bad field have already been added when the failure shows; write_slots
    // then returns without committing them. A failed output is noticed only after the whole slot
    // has been fed.
    failed = for_each_record(slot, [&output](const RepeatRecord& record) { output.add(record); });
    return failed.ok() && output.status().ok();
  });
  return failed.ok() ? output.status() : failed;
}

Status write_slots(const SearchResults& results, RecordOutput& output) {
  // Returning before commit is what keeps a partly fed output from becoming the file.
  if (Status added = add_slots(results, output); !added.ok()) return added;
  return output.commit();
}

void RecordsFile::add(const RepeatRecord& record) {
  const auto [f1, f2, f3, f4] = record;
  // A slot's line is closed when a record with another search index arrives, so records of one
  // index must come together. Indices 4, 4, 9 give both records of 4, CR LF, then the record of 9,
  // whose CR LF waits for commit. The value -1 means that no record has come yet.
  if (f1 != slot_ && slot_ != -1) out_.write("\r\n");
  slot_ = f1;
  char text[kMaxRecordLength];
  out_.write(std::string_view(text, format_repeat_record(text, f1, f2, f3, f4)));
}

Status RecordsFile::commit() {
  // Closes the line of the last slot; with no records there is no line to close and the file stays
  // empty.
  if (slot_ != -1) out_.write("\r\n");
  out_.commit();
  return out_.status();
}

void NucleotidesFile::add(const RepeatRecord& record) {
  const std::int32_t f1 = record.search_index, f3 = record.length;
  // A slot's line is its first record's letters.
  if (f1 == slot_) return;
  slot_ = f1;
  // Without FASTA records each slot gets a line, even an empty one; with them, a slot whose
  // letters lie in no sequence record adds nothing.
  if (!fasta_records_) return write_letters(store_, f1, f3, out_);
  entries_.clear();
  append_fasta(entries_, store_, *fasta_records_, f1, std::int64_t{f1} + f3);
  out_.write(entries_);
}

Status NucleotidesFile::commit() {
  out_.commit();
  return out_.status();
}

namespace {

// One copy of a hit: letter k of it lies at origin + k * direction.
struct Copy {
  // With origin 19 and direction -1, letter 0 lies at 19 and letter 3 at 16.
  std::int64_t origin;
  int direction;  // +1 or -1
};

enum class HitPlace { whole, clipped, left_out };

// Where the letters of a hit lie among the sequence records, which are in
// buffer order and do not overlap.
class RecordMap {
 public:
  explicit RecordMap(const std::vector<SequenceRecord>& records) : records_(records) {}

  const SequenceRecord* holding(std::int64_t p) const { return record_holding(records_, p); }

  // Calls piece(k0, k1) for each longest run of offsets [k0, k1) of a hit of
  // `length` letters whose letters lie, on every copy, inside one record:
  // the whole hit when it lies so, otherwise every run of at least
  // `min_length` letters.
  template <std::size_t N, class Piece>
  HitPlace place(const std::array<Copy, N>& copies, std::int32_t length, std::int32_t min_length,
                 Piece&& piece) const {
    // Walks the offsets once. At each k the copies either all lie in a record, and the run ends
    // where the first of them reaches its record's edge, or some lie outside, and k jumps ahead.
    // With records [0, 100) and [100, 200) and forward copies at 95 and 150 of length 20, the runs
    // are [0, 5) and [5, 20); a minimum of 10 keeps only the second, and the hit counts as
    // clipped.
    bool pieces = false;
    for (std::int64_t k = 0; k < length;) {
      std::int64_t run = length - k, skip = 0;
      for (const Copy& copy : copies) {
        const std::int64_t p = copy.origin + k * copy.direction;
        if (const SequenceRecord* in = holding(p)) {
          // Going backwards the letter at p itself counts, hence the + 1.
          run = std::min(run, copy.direction > 0 ? in->end - p : p - in->begin + 1);
        } else {
          // The largest distance is taken because no earlier offset can have every copy inside a
          // record. All copies are tested again after the jump, since another may have left its
          // record meanwhile.
          skip = std::max(skip, distance_to_a_record(p, copy.direction, length - k));
        }
      }
      if (skip > 0) {
        k += skip;
        continue;
      }
      // A hit that fits unbroken is passed on without being compared with min_length.
      if (k == 0 && run == length) {
        piece(std::int64_t{0}, std::int64_t{length});
        return HitPlace::whole;
      }
      if (run >= min_length) {
        piece(k, k + run);
        pieces = true;
      }
      // Both run and skip are at least 1, so the loop ends.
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
    // The last letter of a record is at end - 1: from p = 105, a record ending at 100 is 6 steps
    // back, while one beginning at 110 is 5 steps ahead.
    if (direction > 0) return after == records_.end() ? rest : std::min(rest, after->begin - p);
    // Backwards: the record before p ends at or before p.
    return after == records_.begin() ? rest : std::min(rest, p - (std::prev(after)->end - 1));
  }

  // Held by reference, so the vector must outlive the map and stay unchanged while pointers from
  // holding are in use.
  const std::vector<SequenceRecord>& records_;
};

void count_place(HitPlace place, ExportCounts& counts) {
  // Each comparison adds 0 or 1; a whole hit changes neither count.
  counts.clipped += place == HitPlace::clipped;
  counts.left_out += place == HitPlace::left_out;
}

// The BED or BEDPE file of no search yet: an empty one.
StatusOr<ExportCounts> empty_export(const std::string& path) {
  if (Status written = write_whole_file(path, ""); !written.ok()) return written;
  return ExportCounts{};
}

// "name<TAB>start<TAB>end" of positions [low, high), in record coordinates.
std::string bed_place(const SequenceRecord& in, std::int64_t low, std::int64_t high) {
  return in.name + '\t' + std::to_string(low - in.begin) + '\t' + std::to_string(high - in.begin);
}

}  // namespace

PatternBedFile::PatternBedFile(const std::string& path, const Store& store, const std::vector<SequenceRecord>& records)
    : out_(path), store_(store), records_(records) {}

void PatternBedFile::begin_search(const SearchRequest& request, bool of_reverse_complement, std::string probe,
                                  std::string letters) {
  // Replaces all the settings of the previous search but leaves counts_ alone, so the counts run
  // over every search written to this file.
  backward_ = request.inverted;
  of_reverse_complement_ = of_reverse_complement;
  min_length_ = request.min_length;
  probe_ = std::move(probe);
  letters_ = std::move(letters);
}

void PatternBedFile::add(const RepeatRecord& record) {
  // Without letters of its own the search reads the store's query at every record, so records must
  // be added while that query is still the one searched for.
  const QueryView pattern = letters_.empty() ? store_.query()
                                             : QueryView{reinterpret_cast<const std::uint8_t*>(letters_.data()),
                                                         static_cast<std::int32_t>(letters_.size())};
  const std::uint8_t* letters = store_.sequence().data;
  const std::int32_t offset = record.search_index, from = record.start, length = record.length;
  // The match's letter k lies at from + k forwards, from - k backwards.
  const std::array<Copy, 1> match = {Copy{from, backward_ ? -1 : 1}};
  const RecordMap map(records_);
  count_place(map.place(match, length, min_length_, [&](std::int64_t k0, std::int64_t k1) {
    // Backwards the piece's last letter is its lowest position: from = 50 with offsets 2 to 5
    // covers 48, 47 and 46, so low is 46 and high is 49.
    const std::int64_t low = backward_ ? from - k1 + 1 : from + k0, high = backward_ ? from - k0 + 1 : from + k1;
    int mismatches = 0;
    // Mismatches are recounted for this piece alone. The bounds keep offset + k inside the
    // pattern, and letters beyond either end of it add nothing.
    for (std::int64_t k = std::max<std::int64_t>(k0, -std::int64_t{offset}); k < k1 && offset + k < pattern.length; ++k)
      mismatches +=
          !code_matches(pattern.data[offset + k], letters[from + k * match[0].direction]);
    // The reverse complement's offsets k0 to k1 are the given pattern's
    // letters length - k1 to length - k0, counted from its other end.
    const std::int64_t at = of_reverse_complement_ ? pattern.length - offset - k1 : offset + k0;
    // For a reverse complement of 20 letters, offset 3 and k1 = 10 give 20 - 3 - 10 = 7, so a
    // probe p is named "p:7"; at 0 it is just "p".
    const std::string name = probe_.empty() ? std::to_string(at) : at == 0 ? probe_ : probe_ + ':' + std::to_string(at);
    // place passes only pieces that lie inside one record, so holding(low) is not null here. A
    // backward hit has "." as its strand whatever of_reverse_complement_ says.
    out_.write(bed_place(*map.holding(low), low, high) + '\t' + name + (backward_ ? "_mirror" : "") + '\t' +
               std::to_string(mismatches) + '\t' + (backward_ ? "." : of_reverse_complement_ ? "-" : "+") + '\n');
    ++counts_.lines;
  }), counts_);
}

Status PatternBedFile::commit() {
  out_.commit();
  return out_.status();
}

StatusOr<ExportCounts> write_pattern_bed(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                         const std::string& path) {
  // With no request there is no direction or minimum length to read records by.
  if (!results.request()) return empty_export(path);
  PatternBedFile bed(path, *results.store(), records);
  bed.begin_search(*results.request(), false);
  if (Status written = write_slots(results, bed); !written.ok()) return written;
  return bed.counts();
}

void TandemPairs::begin_search(const SearchRequest& request) {
  inverted_ = request.inverted;
  complement_ = request.complement;
  kind_ = repeat_kind(request.inverted, request.complement);
  min_length_ = request.min_length;
  // Findings left from the previous search must go, or they could suppress pairs of the new one.
  // The counts are kept, and index_ = -1 makes the first record start a new slot.
  later_ = {};
  at_this_index_.clear();
  index_ = -1;
}

bool TandemPairs::found_from_lower(const RepeatRecord& record) {
  const std::int32_t index = record.search_index, from = record.start, length = record.length, to = record.end;
  // Relies on records arriving in ascending search index. Record 10/40/8/48 is kept as higher 40,
  // lower 10, length 8; when 40/10/8/18 arrives, that finding has moved to at_this_index_, and the
  // record is recognised as the same pair.
  if (index != index_) {
    index_ = index;
    at_this_index_.clear();
    // The queue has its smallest `higher` on top. Findings for an index already passed are
    // dropped, and those for this index are moved out so that every record of the slot can be
    // compared with them.
    while (!later_.empty() && later_.top().higher <= index) {
      if (later_.top().higher == index) at_this_index_.push_back(later_.top());
      later_.pop();
    }
  }
  // Found from the higher copy: kept for when the search reaches it, as the
  // record that the higher copy's search index would write of this pair.
  if (from > index && to == std::int64_t{from} + length) later_.push({from, index, length});
  // Only a record pointing to a lower position can repeat an earlier finding; one pointing to its
  // own index is neither kept nor matched.
  if (from >= index) return false;
  return std::any_of(at_this_index_.begin(), at_this_index_.end(),
                     [&](const Finding& f) { return f.lower == from && f.length == length; });
}

void TandemPairs::add(const RepeatRecord& record, const std::function<void(const RepeatPair&)>& each) {
  // Tested before the hit is cut, so a repeated pair adds to listed_once and not to the clipped or
  // left-out counts.
  if (found_from_lower(record)) {
    ++counts_.listed_once;
    return;
  }
  const std::int32_t first = record.search_index, from = record.start, length = record.length, to = record.end;
  const std::uint8_t* letters = store_.sequence().data;
  const Rule rule = complement_ ? Rule::complement : Rule::plain;
  const RecordMap map(records_);
  // An inverted second copy is read from its last letter down: for 10/40/8/48, letter 0 pairs
  // position 10 with 47 and letter 7 pairs 17 with 40.
  const std::array<Copy, 2> copies = {Copy{first, 1}, inverted_ ? Copy{std::int64_t{to} - 1, -1} : Copy{from, 1}};
  count_place(map.place(copies, length, min_length_, [&](std::int64_t k0, std::int64_t k1) {
    RepeatPair pair;
    for (std::int64_t k = k0; k < k1; ++k) {
      const std::uint8_t second = letters[copies[1].origin + k * copies[1].direction];
      // The record does not carry its mismatches, so they are counted again from the letters,
      // under the rule of the search and over this piece only.
      pair.mismatches += target_of(rule, letters[first + k]) != second;
    }
    pair.first = static_cast<std::int32_t>(first + k0);
    // `second` is the lowest position in either direction: inverted with to = 48, offsets 2 to 5
    // cover 45, 44 and 43, which gives 48 - 5 = 43.
    pair.second = static_cast<std::int32_t>(inverted_ ? to - k1 : from + k0);
    pair.length = static_cast<std::int32_t>(k1 - k0);
    // holding returns a pointer into records_, so subtracting its start gives the index. It is not
    // null, because the piece lies inside one record on both copies.
    pair.first_record = static_cast<std::int32_t>(map.holding(pair.first) - records_.data());
    pair.second_record = static_cast<std::int32_t>(map.holding(pair.second) - records_.data());
    pair.kind = kind_;
    ++counts_.lines;
    each(pair);
  }), counts_);
}

void TandemBedpeFile::add(const RepeatRecord& record) {
  pairs_.add(record, [this](const RepeatPair& pair) {
    // What no strand describes is ".": the complement without reversal, the reversal without complement.
    const char* const strands = pair.kind == RepeatKind::direct               ? "+\t+"
                                : pair.kind == RepeatKind::reverse_complement ? "+\t-"
                                                                              : "+\t.";
    // The indices hold here because the constructor gives pairs_ the same vector.
    const SequenceRecord& in_first = records_[static_cast<std::size_t>(pair.first_record)];
    const SequenceRecord& in_second = records_[static_cast<std::size_t>(pair.second_record)];
    // One record may give several lines, one for each piece, or none when its pair was listed
    // before or no piece is long enough.
    out_.write(bed_place(in_first, pair.first, std::int64_t{pair.first} + pair.length) + '\t' +
               bed_place(in_second, pair.second, std::int64_t{pair.second} + pair.length) + '\t' +
               repeat_kind_name(pair.kind) + '\t' + std::to_string(pair.mismatches) + '\t' + strands + '\n');
  });
}

Status TandemBedpeFile::commit() {
  out_.commit();
  return out_.status();
}

StatusOr<ExportCounts> write_tandem_bedpe(const SearchResults& results, const std::vector<SequenceRecord>& records,
                                          const std::string& path) {
  if (!results.request()) return empty_export(path);
  TandemBedpeFile bedpe(path, *results.store(), records);
  // Must come before write_slots, which adds every record and commits; the counts are complete
  // only after it.
  bedpe.begin_search(*results.request());
  if (Status written = write_slots(results, bedpe); !written.ok()) return written;
  return bedpe.counts();
}

}  // namespace rovalta
