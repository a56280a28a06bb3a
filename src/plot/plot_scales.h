// The dot plot's arithmetic, apart from its painting: the unit and ticks of
// an axis of positions, which labels of a row fit, and the classes that the
// shading (records per pixel) and the mismatch colours stand for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/loader.h"

namespace rovalta::plot {

// Positions shown as letters, thousands or millions of them.
enum class PositionUnit { bp, kb, Mb };

struct AxisTick {
  double position;  // on the axis, in the buffer's positions
  double value;     // in the axis's unit, counted from the start of its sequence record
};

struct AxisTicks {
  PositionUnit unit = PositionUnit::bp;
  int decimals = 0;  // of the values' text: as many as the step needs
  std::vector<AxisTick> ticks;
};

// Ticks a round step apart (1, 2 or 5 times a power of ten), about
// `wanted` over [low, high], in `unit` or, without one, in the unit that
// keeps their text to one decimal at most. With sequence records, each
// record has ticks in its own coordinates from its start, the step set by
// the longest part of a record in view; without, the axis counts from 0.
AxisTicks axis_ticks(double low, double high, double wanted, std::span<const SequenceRecord> records,
                     std::optional<PositionUnit> unit = std::nullopt);

// The text of a tick's value.
std::string tick_text(const AxisTick& tick, int decimals);

// The lengths that a histogram of repeat lengths low to high marks:
// `low` alone when it is all; else, where each length has a bar of its
// own, the ticks of about `wanted` round steps from `low` on; else 1, 2 and
// 5 times the powers of ten, as its bins then grow by ratio.
std::vector<std::int64_t> length_ticks(std::int64_t low, std::int64_t high, bool bar_per_length, double wanted);

// A label along an axis, from `low` to `high` pixels.
struct LabelSpan {
  double low, high;
};
// Which labels to draw: those that lie within [first, last] and keep `gap`
// pixels from every other one drawn, taken in order, the `preferred` ones
// (a record's start, say) before all others.
std::vector<bool> fitting_labels(std::span<const LabelSpan> labels, double first, double last, double gap,
                                 const std::vector<bool>& preferred = {});

// Records per pixel are shaded by classes of their count, the same at
// every zoom: a lone record has the first class, whatever else is in view.
inline constexpr std::uint32_t kDensityStarts[] = {1, 2, 4, 10};
inline constexpr int kDensityClasses = 4;
int density_class(std::uint32_t records);

// A search that forgives mismatches extends each record until its budget
// is spent, so most records hold the most it forgives: the picture colours
// by identity, the share of a record's letters that match, instead. The
// classes are exact copies, then identities of at least 99, 98 and 95 %
// where some record is below them, and the rest; each class is given by
// the least identity it holds (1 for exact copies, 0 for the rest).
std::vector<double> identity_classes(double least_identity);
int identity_class(std::span<const double> classes, std::int32_t mismatches, std::int32_t length);
// "100", "≥99", "<95": the class's identities in percent.
std::string identity_class_text(std::span<const double> classes, int k);

// The name of a sequence record as an axis shows it: the first word of its
// header, and of an NCBI-style "gi|…|ref|NC_000913.3|" its last field.
std::string short_record_name(const std::string& header);

// A file's name without its folder and extensions: "DH1" of
// "/data/DH1.fasta.gz".
std::string file_stem(const std::string& path);

// The names the axes give the records, by record. Where the records come
// from two or more files, one that is the only record of its file is named
// by the file's stem, as strains are told apart by their files; every other
// record, and a file whose stem another file shares, by short_record_name.
// `record_files` holds each record's file, or is empty where not known.
std::vector<std::string> axis_record_names(std::span<const SequenceRecord> records,
                                           std::span<const std::string> record_files);

}  // namespace rovalta::plot
