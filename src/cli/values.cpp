#include "cli/values.h"

#include <string>

#include "cli/load.h"
#include "cli/output_checks.h"
#include "cli/pattern_text.h"
#include "io/atomic_file.h"
#include "plot/picture_size.h"
#include "store/conversion.h"

namespace rovalta::cli {

namespace {

// The tandem range of a region: its search indices at the step, as the
// exact mode counts them from the start, or as the errors mode places them
// at the multiples of the step.
Status set_tandem_range(SearchRequest& request, const Region& region, const std::vector<SequenceRecord>& records) {
  const StatusOr<std::pair<std::int64_t, std::int64_t>> place = resolve_region(region, records, "--region");
  if (!place.ok()) return place.status();
  const auto [begin, end] = *place;
  const std::int64_t step = request.step;
  if (!request.budget) {
    request.start = static_cast<std::int32_t>(begin);
    request.range_end = static_cast<std::int32_t>(begin + (end - 1 - begin) / step * step);
    return {};
  }
  // The errors mode runs iterations start to range_end + 1 over positions iteration * step.
  request.start = static_cast<std::int32_t>((begin + step - 1) / step);
  request.range_end = static_cast<std::int32_t>((end - 1) / step - 1);
  if (request.range_end < 0)
    return Status::bad_value("--region: with --mismatches a region that ends at the buffer's first position holds "
                             "no search index");
  return {};
}

}  // namespace

StatusOr<Values> convert_values(const Options& o) {
  Values values;
  const std::optional<std::int32_t> workers = str_to_int(o.threads);
  if (!workers || *workers < 1 || *workers > kMaxWorkers)
    return Status::bad_value("--threads takes a whole number from 1 to " + std::to_string(kMaxWorkers));
  values.workers = *workers;
  // The .gz outputs are compressed on as many threads as the search has.
  AtomicFile::set_compression_threads(values.workers);
  Status bad;
  const auto convert = [&bad](const char* option, const std::string& text) {
    const std::optional<std::int32_t> value = str_to_int(text);
    if (!value && bad.ok()) bad = Status::bad_value(std::string(option) + ": " + invalid_integer_message(text));
    return value.value_or(0);
  };
  SearchRequest request;
  if (o.mismatches) request.budget = convert("--mismatches", *o.mismatches);
  if (o.search == SearchKind::tandem) request.start = convert("--start", o.start);
  request.step = convert("--step", o.step);
  request.min_length = convert("--length", o.length);
  if (o.count) request.range_end = convert("--count", *o.count);
  if (o.view) values.view.emplace(convert("--view", o.view->first), convert("--view", o.view->second));
  if (o.min_gap) request.gap.least = convert("--min-gap", *o.min_gap);
  if (o.max_gap) request.gap.most = convert("--max-gap", *o.max_gap);
  if (!bad.ok()) return bad;
  if (o.search) {
    request.kind = *o.search;
    if (Status invalid = request.check_values(); !invalid.ok()) return invalid;
  }
  if (!o.region.empty()) {
    if (request.step < 1) return Status::bad_value("--region: the step of a region is 1 or more");
    values.region = *parse_region(o.region, "--region");  // its form was checked with the options
  }
  if (!o.view_region.empty()) values.view_region = *parse_region(o.view_region, "--view");
  values.view_as_fasta = o.fasta;
  if (!o.dot_plot_path.empty()) {
    const auto side = [](const std::string& text) {
      const std::optional<std::int32_t> value = str_to_int(text);
      return value && *value >= plot::kLeastPictureSide && *value <= plot::kMostPictureSide ? *value : 0;
    };
    values.dot_plot_width = side(o.dot_plot_size.first);
    values.dot_plot_height = side(o.dot_plot_size.second);
    if (!values.dot_plot_width || !values.dot_plot_height)
      return Status::bad_value("--dotplot-size: the width and the height are whole numbers from 16 to 16384");
  }
  if (o.search) {
    request.inverted = o.inverted;
    request.complement = o.complement;
    request.exclude_duplicates = !o.keep_duplicates;
    PatternText pattern(false, o.ignore_case);
    pattern.feed(o.pattern_text);
    request.pattern = pattern.letters();
    values.pattern_dropped = pattern.dropped();
    values.search = std::move(request);
  }
  return values;
}

StatusOr<Values> checked_values(const Options& o, const StandardStreams& streams) {
  StatusOr<Values> values = convert_values(o);
  if (!values.ok()) return values.status();
  if (Status outputs = check_outputs(o, streams.output_was_closed()); !outputs.ok()) return outputs;
  if (Status input = check_standard_input(o, streams); !input.ok()) return input;
  return values;
}

Status set_range(SearchRequest& request, const Options& o, const Values& values, const Store& store,
                 const std::vector<SequenceRecord>& records) {
  if (!o.count) request.range_end = store.sequence().letter_count();
  if (values.region) return set_tandem_range(request, *values.region, records);
  return {};
}

}  // namespace rovalta::cli
