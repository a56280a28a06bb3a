/*
 * Turns ranges, counts and names into what a plot prints: axis_ticks picks a step, a unit and
 * decimals, tick_text words each value with those decimals, and fitting_labels thins a row until
 * nothing collides. The identity functions share one descending list of floors, built by
 * identity_classes and passed back in, so an index means the same in colour and text. Nothing here
 * keeps state between calls.
 */
#include "plot/plot_scales.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>

namespace rovalta::plot {

namespace {

// A step that puts about `wanted` ticks over `span`: 1, 2 or 5 times a power of ten.
double tick_step(double span, double wanted) {
  // `span` has to be positive for the logarithm. A span of 4300 with 5 wanted gives raw 860, power
  // 100 and norm 8.6, so the step is 1000.
  const double raw = span / std::max(wanted, 1.0);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / power;
  return (norm < 1.5 ? 1 : norm < 3.5 ? 2 : norm < 7.5 ? 5 : 10) * power;
}

double unit_size(PositionUnit unit) {
  switch (unit) {
    case PositionUnit::bp:
      return 1;
    case PositionUnit::kb:
      return 1e3;
    case PositionUnit::Mb:
      return 1e6;
  }
  return 1;
}

}  // namespace

AxisTicks axis_ticks(double low, double high, double wanted, std::span<const SequenceRecord> records,
                     std::optional<PositionUnit> unit) {
  AxisTicks axis;
  const double span = std::max(high - low, 1.0);
  // With records this starts at 0 and grows to the longest part in view; a record outside the view
  // gives a negative length and loses. That record then gets its share of `wanted`, which
  // tick_step raises to one at least: of 5 ticks over 10000, a longest part of 1000 earns half a
  // tick, so the step is 1000, not 2000.
  double longest = records.empty() ? span : 0;
  for (const SequenceRecord& record : records)
    longest = std::max(longest, std::min<double>(record.end, high) - std::max<double>(record.begin, low));
  longest = std::max(longest, 1.0);
  // Positions are whole letters: no step below one.
  const double step = std::max(tick_step(longest, wanted * longest / span), 1.0);
  // The thresholds lie at a tenth of the larger unit, so a chosen unit needs one decimal at most:
  // a step of 200 is 0.2 kb. A unit forced by the caller may need more, as a step of 50 in kb
  // takes two.
  axis.unit = unit ? *unit : step >= 1e5 ? PositionUnit::Mb : step >= 100 ? PositionUnit::kb : PositionUnit::bp;
  const double size = unit_size(axis.unit);
  // A step of one, two or five times a power of ten needs as many decimals
  // as the power lies below the unit.
  axis.decimals = step >= size ? 0 : static_cast<int>(std::ceil(std::log10(size / step) - 1e-9));
  // The ticks origin + k * step in [from, to], to excluded when `open`.
  const auto add = [&](double origin, double from, double to, bool open) {
    // The first k is the least whose tick is not left of `from`: origin 1000, from 1450 and step
    // 200 give k = 3, position 1600. The 1e-9 keeps a tick on the edge that rounding put just past
    // it.
    for (double k = std::ceil((from - origin) / step - 1e-9);; ++k) {
      const double at = origin + k * step;
      if (at > to + 1e-9 || (open && at >= to)) break;
      axis.ticks.push_back({at, k * step / size});
    }
  };
  if (records.empty()) {
    add(0, low, high, false);
    return axis;
  }
  for (const SequenceRecord& record : records) {
    const double from = std::max<double>(record.begin, low), to = std::min<double>(record.end, high);
    // A record's end is where the next one starts, and counts from 0 there.
    if (from <= to) add(record.begin, from, to, &record != &records.back());
  }
  return axis;
}

std::vector<std::int64_t> length_ticks(std::int64_t low, std::int64_t high, bool bar_per_length, double wanted) {
  std::vector<std::int64_t> ticks;
  if (low == high) {
    ticks.push_back(low);
  } else if (bar_per_length) {
    // The step is never below one, so rounding cannot merge two ticks into one length.
    const AxisTicks round = axis_ticks(static_cast<double>(low), static_cast<double>(high), wanted, {});
    for (const AxisTick& t : round.ticks)
      if (t.position >= low) ticks.push_back(static_cast<std::int64_t>(std::llround(t.position)));
  } else {
    // Lengths 30 to 700 give 50, 100, 200 and 500; a narrow range such as 21 to 49 gives none.
    for (double power = 1; power <= high; power *= 10)
      for (const int m : {1, 2, 5})
        if (m * power >= low && m * power <= high) ticks.push_back(static_cast<std::int64_t>(m * power));
  }
  return ticks;
}

std::string tick_text(const AxisTick& tick, int decimals) {
  // Zero is written without decimals, whatever the step.
  if (std::abs(tick.value) < 1e-9) return "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, tick.value);
  return text;
}

std::vector<bool> fitting_labels(std::span<const LabelSpan> labels, double first, double last, double gap,
                                 const std::vector<bool>& preferred) {
  std::vector<bool> drawn(labels.size(), false);
  std::vector<LabelSpan> taken;
  // Draws label i unless it leaves the range or comes nearer than `gap` to one already taken. With
  // a gap of 10, labels at 0-20, 25-45 and 50-70 leave the first and third.
  const auto place = [&](std::size_t i) {
    const LabelSpan& label = labels[i];
    if (label.low < first || label.high > last) return;
    for (const LabelSpan& other : taken)
      if (label.low < other.high + gap && other.low < label.high + gap) return;
    drawn[i] = true;
    taken.push_back(label);
  };
  for (const bool pass_of_preferred : {true, false})
    for (std::size_t i = 0; i < labels.size(); ++i)
      if ((i < preferred.size() && preferred[i]) == pass_of_preferred) place(i);
  return drawn;
}

int density_class(std::uint32_t records) {
  // Finds the first start above the count and steps back one: 5 records stop at 10, so the class
  // is 2. A count of 0 is clamped to class 0.
  const auto* past = std::upper_bound(std::begin(kDensityStarts), std::end(kDensityStarts), records);
  return static_cast<int>(std::max<std::ptrdiff_t>(past - std::begin(kDensityStarts) - 1, 0));
}

std::vector<double> identity_classes(double least_identity) {
  // Floors descend from 1 to 0, so a search from the front meets the tightest class first. A least
  // identity of 0.97 gives 1, 0.99, 0.98, 0.
  std::vector<double> classes{1.0};
  for (const double floor : {0.99, 0.98, 0.95})
    if (least_identity < floor) classes.push_back(floor);
  classes.push_back(0.0);  // what lies below the last floor
  return classes;
}

int identity_class(std::span<const double> classes, std::int32_t mismatches, std::int32_t length) {
  // Class 0 is decided by the mismatch count, not by the ratio, so one mismatch in a very long
  // record still leaves it. With floors 1, 0.99, 0.98, 0, 3 mismatches in 200 letters are 0.985,
  // class 2.
  if (mismatches <= 0) return 0;
  const double identity = 1.0 - static_cast<double>(mismatches) / std::max(length, 1);
  for (std::size_t k = 1; k < classes.size(); ++k)
    if (identity >= classes[k]) return static_cast<int>(k);
  return static_cast<int>(classes.size()) - 1;
}

std::string identity_class_text(std::span<const double> classes, int k) {
  if (k == 0) return "100";
  // The last class has no floor worth printing, so it is named by the one before it. Rounding
  // matters, as a floor times 100 may fall just under the whole number.
  const bool rest = static_cast<std::size_t>(k) + 1 == classes.size();
  std::string text = rest ? "<" : "\u2265";
  text += std::to_string(static_cast<int>(std::lround(classes[static_cast<std::size_t>(rest ? k - 1 : k)] * 100)));
  return text;
}

std::string short_record_name(const std::string& header) {
  const std::size_t begin = header.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  const std::string word = header.substr(begin, header.find_first_of(" \t", begin) - begin);
  std::string field;
  for (std::size_t from = 0; from <= word.size();) {
    const std::size_t bar = std::min(word.find('|', from), word.size());
    // Empty fields are passed over, so a closing bar does not wipe out the name before it.
    if (bar > from) field = word.substr(from, bar - from);
    from = bar + 1;
  }
  return field;
}

std::string file_stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  // A compression's suffix, then the format's.
  for (const char* packed : {".gz", ".bz2", ".xz", ".zst"}) {
    const std::string suffix = packed;
    // A name that is nothing but the suffix is kept, and so, below, is one whose only dot comes
    // first.
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      name.resize(name.size() - suffix.size());
      break;
    }
  }
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::vector<std::string> axis_record_names(std::span<const SequenceRecord> records,
                                           std::span<const std::string> record_files) {
  std::vector<std::string> names;
  for (const SequenceRecord& record : records) names.push_back(short_record_name(record.name));
  if (record_files.size() != records.size()) return names;
  std::map<std::string, int> records_of_file;
  for (const std::string& file : record_files) ++records_of_file[file];
  if (records_of_file.size() < 2) return names;
  std::map<std::string, int> files_of_stem;
  // Counts distinct files, not records, for each stem: DH1.fasta in two folders makes 2, and
  // neither file may lend its stem.
  for (const auto& [file, count] : records_of_file) ++files_of_stem[file_stem(file)];
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::string stem = file_stem(record_files[r]);
    if (records_of_file[record_files[r]] == 1 && files_of_stem[stem] == 1 && !stem.empty()) names[r] = stem;
  }
  return names;
}

}  // namespace rovalta::plot
