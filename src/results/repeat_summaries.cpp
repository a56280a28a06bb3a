#include "results/repeat_summaries.h"

#include <algorithm>
#include <cstdio>

#include "kernels/letters.h"

namespace rovalta {

namespace {

// A shorter period explains an array when it divides the array's period and
// its own array covers this share of the letters.
constexpr double kExplainedShare = 0.9;

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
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

void TandemArraysFile::add(const RecordFields& record) {
  const auto [s, f2, f3, f4] = record;
  const std::int64_t period = std::int64_t{f2} - s;
  if (period < 1 || period > f3) return;  // the copies do not overlap
  const SequenceRecord* first = record_holding(records_, s);
  if (!first) return;
  // The part in each record the stretch runs through, of two copies or more.
  for (const SequenceRecord* in = first; in != records_.data() + records_.size() && in->begin < f4; ++in) {
    const TandemArray part{std::max(s, in->begin), std::min(f4, in->end), static_cast<std::int32_t>(period)};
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

std::vector<TandemArray> TandemArraysFile::smallest_periods(std::vector<TandemArray> merged) {
  std::sort(merged.begin(), merged.end(), [](const TandemArray& a, const TandemArray& b) {
    return a.start != b.start ? a.start < b.start : a.period < b.period;
  });
  std::vector<TandemArray> kept, cluster;
  // Arrays explain each other only where they overlap: one cluster of
  // overlapping arrays at a time, its shorter periods first.
  const auto settle = [&] {
    std::sort(cluster.begin(), cluster.end(),
              [](const TandemArray& a, const TandemArray& b) { return a.period < b.period; });
    const std::size_t first = kept.size();
    for (const TandemArray& a : cluster) {
      const bool explained = std::any_of(kept.begin() + static_cast<std::ptrdiff_t>(first), kept.end(),
                                         [&a](const TandemArray& b) {
                                           const std::int64_t shared = std::int64_t{std::min(a.end, b.end)} -
                                                                       std::max(a.start, b.start);
                                           return a.period % b.period == 0 &&
                                                  shared >= kExplainedShare * (a.end - a.start);
                                         });
      if (!explained) kept.push_back(a);
    }
    cluster.clear();
  };
  std::int32_t cluster_end = 0;
  for (const TandemArray& a : merged) {
    if (!cluster.empty() && a.start >= cluster_end) settle();
    cluster_end = cluster.empty() ? a.end : std::max(cluster_end, a.end);
    cluster.push_back(a);
  }
  settle();
  std::sort(kept.begin(), kept.end(), [](const TandemArray& a, const TandemArray& b) {
    return a.start != b.start ? a.start < b.start : a.period < b.period;
  });
  return kept;
}

void TandemArraysFile::close(TandemArray array) {
  const SequenceRecord* in = record_holding(records_, array.start);
  const std::uint8_t* letters = store_.xrom.data();
  // A budget forgives mismatches beside an array too: it begins where a
  // whole period of letters first equals the next one, and ends where one
  // last does.
  const std::int32_t p = array.period;
  const auto same = [&](std::int32_t i) { return letters[i] == letters[i + p] && letters[i] != 'N'; };
  for (std::int32_t i = array.start, run = 0; i + p < array.end && run < p; ++i) {
    run = same(i) ? run + 1 : 0;
    if (run == p) array.start = i - p + 1;
  }
  for (std::int32_t i = array.end - 1 - p, run = 0; i >= array.start && run < p; --i) {
    run = same(i) ? run + 1 : 0;
    if (run == p) array.end = i + 2 * p;
  }
  std::int64_t equal = 0;
  for (std::int32_t i = array.start; i < array.end - p; ++i) equal += same(i);
  const std::int32_t length = array.end - array.start;
  out_.write(in->name + '\t' + std::to_string(array.start - in->begin) + '\t' + std::to_string(array.end - in->begin) +
             '\t' + std::to_string(array.period) + '\t' + one_decimal(static_cast<double>(length) / array.period) +
             '\t');
  out_.write(std::string_view(reinterpret_cast<const char*>(letters) + array.start,
                              static_cast<std::size_t>(array.period)));
  out_.write('\t' + one_decimal(100.0 * static_cast<double>(equal) / (length - array.period)) + '\n');
  ++written_;
}

Status TandemArraysFile::commit() {
  for (const auto& [period, array] : open_) merged_.push_back(array);
  open_.clear();
  for (const TandemArray& array : smallest_periods(std::move(merged_))) close(array);
  merged_.clear();
  out_.commit();
  return out_.status();
}

bool makes_hairpins(const SearchRequest& request) {
  return request.kind == SearchKind::tandem && request.inverted && request.complement;
}

std::int32_t least_hairpin_spacer(const SearchRequest& request) { return std::min(request.gap.least.value_or(0), 0); }

HairpinsFile::HairpinsFile(const std::string& path, const Store& store, const std::vector<SequenceRecord>& records,
                           std::int32_t least_spacer)
    : out_(path), store_(store), records_(records), least_spacer_(least_spacer) {
  out_.write("#name\tstart\tend\tarm\tspacer\tmismatches\n");
}

void HairpinsFile::add(const RecordFields& record) {
  const auto [s, f2, f3, f4] = record;
  if (f4 <= s) return;  // the right arm ends before the left one: found from its left arm too
  const std::int64_t spacer = std::int64_t{f2} - s - f3;
  if (spacer < least_spacer_) return;
  const SequenceRecord* in = record_holding(records_, std::min(s, f2));
  if (!in || std::max(f4, s + f3) > in->end) return;
  // Arm letter i pairs with right-arm letter f4 - 1 - i. A budget forgives
  // mismatches at the arms' ends too: those are no part of the stem.
  const std::uint8_t* letters = store_.xrom.data();
  const auto pairs = [&](std::int32_t i) { return target_of(Rule::complement, letters[s + i]) == letters[f4 - 1 - i]; };
  std::int32_t outer = 0, inner = f3;  // the arm's letters [outer, inner) pair
  while (inner - outer > 1 && !pairs(outer)) ++outer;
  while (inner - outer > 1 && !pairs(inner - 1)) --inner;
  const std::int32_t left = s + outer, arm = inner - outer, right_end = f4 - outer;
  const std::int64_t trimmed_spacer = spacer + 2 * (f3 - inner);
  const std::uint64_t between =
      std::uint64_t{static_cast<std::uint32_t>(left + arm)} << 32 | static_cast<std::uint32_t>(right_end - arm);
  if (!spacers_.insert(between).second) return;
  std::int32_t mismatches = 0;
  for (std::int32_t i = outer; i < inner; ++i) mismatches += !pairs(i);
  out_.write(in->name + '\t' + std::to_string(std::min(left, right_end - arm) - in->begin) + '\t' +
             std::to_string(std::max(right_end, left + arm) - in->begin) + '\t' + std::to_string(arm) + '\t' +
             std::to_string(trimmed_spacer) + '\t' + std::to_string(mismatches) + '\n');
  ++written_;
}

Status HairpinsFile::commit() {
  out_.commit();
  return out_.status();
}

}  // namespace rovalta
