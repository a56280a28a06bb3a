#include "results/repeat_summaries.h"

#include <algorithm>

#include "kernels/letters.h"

namespace rovalta {

namespace {

// Whether a record is one a self search writes: its second copy [start,
// end) of `length` letters inside the buffer. Records merged from shard
// files come from outside.
bool well_formed(const RepeatRecord& record) {
  return record.search_index >= 0 && record.start >= 0 && record.length >= 1 &&
         std::int64_t{record.start} + record.length == record.end;
}

}  // namespace

bool makes_tandem_arrays(const SearchRequest& request) {
  return request.kind == SearchKind::tandem && !request.inverted && !request.complement;
}

TandemArraysFile::TandemArraysFile(const std::string& path, const Store& store,
                                   const std::vector<SequenceRecord>& records)
    : out_(path), store_(store), records_(records) {
  out_.write("#name\tstart\tend\tperiod\tcopies\tunit\tidentity\n");
}

void TandemArraysFile::add(const RepeatRecord& record) {
  if (!well_formed(record)) return;
  const std::int32_t stretch_start = record.search_index, stretch_end = record.end;
  const std::int64_t period = std::int64_t{record.start} - stretch_start;
  if (period < 1 || period > record.length) return;  // the copies do not overlap
  const SequenceRecord* first = record_holding(records_, stretch_start);
  if (!first) return;
  // The part in each record the stretch runs through, of two copies or more.
  for (const SequenceRecord* in = first; in != records_.data() + records_.size() && in->begin < stretch_end; ++in) {
    const TandemArray part{std::max(stretch_start, in->begin), std::min(stretch_end, in->end),
                           static_cast<std::int32_t>(period)};
    if (part.end - part.start < 2 * period) continue;
    const std::uint64_t key = static_cast<std::uint64_t>(in - records_.data()) << 32 | static_cast<std::uint32_t>(period);
    auto [open, fresh] = open_.try_emplace(key, part);
    if (fresh) continue;
    // The parts of one record and period come by ascending start: an array
    // that ends before this part starts is final.
    if (part.start < open->second.end) {
      open->second.end = std::max(open->second.end, part.end);
    } else {
      merged_.push_back(open->second);
      open->second = part;
    }
  }
}

TandemArray TandemArraysFile::trimmed(TandemArray array) const {
  const std::uint8_t* letters = store_.sequence().data;
  const std::int32_t p = array.period;
  const auto same = [&](std::int32_t i) { return letters[i] == letters[i + p] && letters[i] != 'N'; };
  // It begins where a whole period of letters, and at least kSureRun,
  // first equals the next one, and ends where such a run last does; an
  // array without one is kept as it is.
  constexpr std::int32_t kSureRun = 4;
  const std::int32_t run_needed = std::max(p, kSureRun);
  for (std::int32_t i = array.start, run = 0; i + p < array.end && run < run_needed; ++i) {
    run = same(i) ? run + 1 : 0;
    if (run == run_needed) array.start = i - run_needed + 1;
  }
  for (std::int32_t i = array.end - 1 - p, run = 0; i >= array.start && run < run_needed; --i) {
    run = same(i) ? run + 1 : 0;
    if (run == run_needed) array.end = i + run_needed + p;
  }
  std::int64_t equal = 0;
  for (std::int32_t i = array.start; i < array.end - p; ++i) equal += same(i);
  array.identity = 100.0 * static_cast<double>(equal) / (array.end - array.start - p);
  return array;
}

namespace {

// Letters that arrays of shorter periods dividing a's, in `shorter`, cover
// of it, counting only those about as alike as a: a looser array (its
// period one of a longer unit's letters, where the unit is exact) does not
// stand for it.
std::int64_t covered_by_divisors(const TandemArray& a, const std::vector<TandemArray>& shorter) {
  constexpr double kIdentitySlack = 1.0;  // per cent
  std::vector<std::pair<std::int32_t, std::int32_t>> parts;
  for (const TandemArray& b : shorter) {
    if (a.period % b.period != 0 || b.identity < a.identity - kIdentitySlack) continue;
    const std::int32_t from = std::max(a.start, b.start), to = std::min(a.end, b.end);
    if (from < to) parts.emplace_back(from, to);
  }
  std::sort(parts.begin(), parts.end());
  std::int64_t covered = 0;
  std::int32_t reached = a.start;
  for (const auto& [from, to] : parts) {
    covered += std::max(0, to - std::max(from, reached));
    reached = std::max(reached, to);
  }
  return covered;
}

// The arrays that remain with their smallest periods, by start and then period.
std::vector<TandemArray> smallest_periods(std::vector<TandemArray> arrays) {
  constexpr double kExplainedShare = 0.9;
  const auto by_start = [](const TandemArray& a, const TandemArray& b) {
    return a.start != b.start ? a.start < b.start : a.period < b.period;
  };
  std::sort(arrays.begin(), arrays.end(), by_start);
  std::vector<TandemArray> kept, cluster, settled;
  // Arrays explain each other only where they overlap: one cluster of
  // overlapping arrays at a time, its shorter periods first.
  const auto settle = [&] {
    std::sort(cluster.begin(), cluster.end(),
              [](const TandemArray& a, const TandemArray& b) { return a.period < b.period; });
    settled.clear();
    for (const TandemArray& a : cluster) {
      if (covered_by_divisors(a, settled) < kExplainedShare * (a.end - a.start)) settled.push_back(a);
    }
    kept.insert(kept.end(), settled.begin(), settled.end());
    cluster.clear();
  };
  std::int32_t cluster_end = 0;
  for (const TandemArray& a : arrays) {
    if (!cluster.empty() && a.start >= cluster_end) settle();
    cluster_end = cluster.empty() ? a.end : std::max(cluster_end, a.end);
    cluster.push_back(a);
  }
  settle();
  std::sort(kept.begin(), kept.end(), by_start);
  return kept;
}

}  // namespace

void TandemArraysFile::write(const TandemArray& array) {
  const SequenceRecord* in = record_holding(records_, array.start);
  const std::int32_t length = array.end - array.start;
  const double copies = static_cast<double>(length) / array.period;
  out_.write(in->name + '\t' + std::to_string(array.start - in->begin) + '\t' + std::to_string(array.end - in->begin) +
             '\t' + std::to_string(array.period) + '\t' + with_decimals(copies, 1) + '\t');
  std::string unit(reinterpret_cast<const char*>(store_.sequence().data) + array.start,
                   static_cast<std::size_t>(array.period));
  for (char& x : unit)
    if (static_cast<unsigned char>(x) < 0x20 || x == 0x7f) x = '?';
  out_.write(unit);
  out_.write('\t' + with_decimals(array.identity, 1) + '\n');
  ++written_;
}

Status TandemArraysFile::commit() {
  for (const auto& [key, array] : open_) merged_.push_back(array);
  open_.clear();
  for (TandemArray& array : merged_) array = trimmed(array);
  for (const TandemArray& array : smallest_periods(std::move(merged_))) write(array);
  merged_.clear();
  out_.commit();
  return out_.status();
}

bool makes_hairpins(const SearchRequest& request) {
  return request.kind == SearchKind::tandem && request.inverted && request.complement;
}

HairpinsFile::HairpinsFile(const std::string& path, const Store& store, const std::vector<SequenceRecord>& records,
                           std::int32_t min_length)
    : out_(path), store_(store), records_(records), min_length_(min_length) {
  out_.write("#name\tstart\tend\tarm\tspacer\tmismatches\n");
}

void HairpinsFile::add(const RepeatRecord& record) {
  if (!well_formed(record)) return;
  // The left arm is the first copy, the right arm the second.
  const std::int32_t left_start = record.search_index, right_end = record.end;
  if (right_end <= left_start) return;  // the right arm ends before the left one: found from its left arm too
  const SequenceRecord* in = record_holding(records_, left_start);
  if (!in || right_end > in->end) return;
  // Left-arm letter left_start + i pairs with right_end - 1 - i; arms that
  // run into each other pair up to the centre.
  const std::int32_t paired =
      record.start >= std::int64_t{left_start} + record.length ? record.length : (right_end - left_start) / 2;
  const std::uint8_t* letters = store_.sequence().data;
  const auto pairs = [&](std::int32_t i) {
    return target_of(Rule::complement, letters[left_start + i]) == letters[right_end - 1 - i];
  };
  std::int32_t outer = 0, inner = paired;  // the arm's letters [outer, inner) pair
  while (inner - outer > 1 && !pairs(outer)) ++outer;
  // Each inner letter cut widens the spacer by two.
  const auto spacer_if_cut = [&](std::int32_t cut_to) { return std::int64_t{right_end} - left_start - 2 * cut_to; };
  while (inner - outer > 1 && !pairs(inner - 1) && (!most_spacer_ || spacer_if_cut(inner - 1) <= *most_spacer_))
    --inner;
  const std::int32_t left = left_start + outer, arm = inner - outer;
  const std::int32_t right = right_end - inner;  // the right arm's start
  if (arm < min_length_) return;
  const std::uint64_t between = std::uint64_t{static_cast<std::uint32_t>(left + arm)} << 32 |
                                static_cast<std::uint32_t>(right);
  if (!spacers_.insert(between).second) return;
  std::int32_t mismatches = 0;
  for (std::int32_t i = outer; i < inner; ++i) mismatches += !pairs(i);
  out_.write(in->name + '\t' + std::to_string(left - in->begin) + '\t' + std::to_string(right + arm - in->begin) +
             '\t' + std::to_string(arm) + '\t' + std::to_string(right - left - arm) + '\t' +
             std::to_string(mismatches) + '\n');
  ++written_;
}

Status HairpinsFile::commit() {
  out_.commit();
  return out_.status();
}

}  // namespace rovalta
