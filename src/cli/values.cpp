/*
 * Converts the options into a search request and the values around it, in two stages. What the
 * options alone decide is converted and checked before the load; the end of the range and the
 * place of a region wait for the records, and set_range fills them in afterwards. The list
 * splitter serves the parsing of settings.
 */
#include "cli/values.h"

#include <algorithm>
#include <string>

#include "cli/load.h"
#include "cli/output_checks.h"
#include "cli/pattern_text.h"
#include "store/conversion.h"

namespace rovalta::cli {

namespace {

// The tandem range of a region: its search indices at the step, as the
// exact mode counts them from the start, or as the errors mode places them
// at the multiples of the step.
Status set_tandem_range(SearchRequest& request, const Region& region, const std::vector<SequenceRecord>& records) {
  // Example: begin 10, end 21 and step 5. The exact mode gets start 10 and range_end 10 + 10 / 5 *
  // 5 = 20, both positions. The errors mode gets start 14 / 5 = 2 and range_end 20 / 5 - 1 = 3, so
  // its iterations 2 to 4 stand for positions 10 to 20.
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
  values.workers = o.threads;
  values.view = o.view;
  SearchRequest request;
  request.budget = o.mismatches;
  if (o.search == SearchKind::tandem && o.start) request.start = *o.start;
  request.step = o.step;
  request.min_length = o.length;
  if (o.count) request.range_end = *o.count;
  request.gap = {o.min_gap, o.max_gap};
  if (o.search) {
    request.kind = *o.search;
    // The pattern, the strand choices and the duplicates setting are filled in further down, so
    // this check does not see them.
    if (Status invalid = request.validate(option_words); !invalid.ok()) return invalid;
  }
  if (!o.region.empty()) {
    // set_tandem_range divides by the step, so zero has to be refused here.
    if (request.step < 1) return Status::bad_value("--region: the step of a region is 1 or more");
    values.region = *parse_region(o.region, "--region");  // its form was checked with the options
  }
  if (!o.view_region.empty()) values.view_region = *parse_region(o.view_region, "--view");
  values.view_as_fasta = o.fasta;
  values.dot_plot_width = o.dot_plot_width;
  values.dot_plot_height = o.dot_plot_height;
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
  // The conversion comes first, so a bad value is reported ahead of a bad output or input.
  if (Status outputs = check_outputs(o, streams.output_was_closed()); !outputs.ok()) return outputs;
  if (Status input = check_standard_input(o, streams); !input.ok()) return input;
  return values;
}

Status set_range(SearchRequest& request, const Options& o, const Values& values, const Store& store,
                 const std::vector<SequenceRecord>& records) {
  // A region then replaces both ends, whether the end came from the count or from the loaded
  // length.
  if (!o.count) request.range_end = store.sequence().letter_count();
  if (values.region) return set_tandem_range(request, *values.region, records);
  return {};
}

std::vector<std::string_view> split_list(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  // The bound includes the text's size, so a closing separator yields a last empty part: "a,"
  // gives "a" and "". An empty text gives one empty part, never an empty list.
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t at = std::min(text.find(separator, from), text.size());
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  return parts;
}

}  // namespace rovalta::cli
