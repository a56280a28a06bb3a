/*
 * Prints the letters that --view asks for, given as a start and count or as a region, both brought
 * to one pair of start and length. load_and_view loads the files first, because a region can be
 * resolved only against the records the load returns, and hands those records on once the letters
 * are printed.
 */
#include "cli/letters_view.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "results/export.h"
#include "store/viewer.h"

namespace rovalta::cli {

Status print_view(const Store& store, const std::vector<SequenceRecord>& records, const Values& values,
                  StandardStreams& streams) {
  if (!values.view && !values.view_region) return {};
  std::pair<std::int64_t, std::int64_t> place;
  if (values.view) {
    place = {values.view->first, values.view->second};
  } else {
    StatusOr<std::pair<std::int64_t, std::int64_t>> region = resolve_region(*values.view_region, records, "--view");
    if (!region.ok()) return region.status();
    // The region comes back as a begin and an exclusive end, so 99 and 200 become start 99 and
    // length 101.
    place = {region->first, region->second - region->first};
  }
  if (values.view_as_fasta) {
    std::string entries;
    append_fasta(entries, store, records, place.first, place.first + place.second);
    streams.print(entries);
  } else {
    streams.print_line(stdout, fetch_subsequence(store, static_cast<std::int32_t>(place.first),
                                                 static_cast<std::int32_t>(place.second)));
  }
  std::fflush(stdout);
  return {};
}

StatusOr<std::vector<SequenceRecord>> load_and_view(Store& store, const Options& o, const Values& values,
                                                    ProgressLine& line, const Voice& voice, StandardStreams& streams) {
  StatusOr<std::vector<SequenceRecord>> records = load_files(store, o, line, voice, streams);
  if (!records.ok()) return records;
  if (Status viewed = print_view(store, *records, values, streams); !viewed.ok()) return viewed;
  return records;
}

}  // namespace rovalta::cli
