/*
 * Turns per-record lists of tandem repeats into one text file, as a table or as a GFF3 track. The
 * path's ending alone picks the format, and a track's record names are checked before the output
 * is opened. Both writers stream lines into the same AtomicFile without looking at single writes,
 * so its status, read after the commit, is the result.
 */
#include "results/tandem_repeat_files.h"

#include <algorithm>
#include <cctype>

#include "io/atomic_file.h"
#include "results/repeat_families.h"

namespace rovalta {

namespace {

void write_table(AtomicFile& out, const std::vector<std::vector<TandemRepeat>>& arrays,
                 const std::vector<SequenceRecord>& records, const std::vector<std::string_view>* letters) {
  out.write(std::string("#record\tstart\tend\tperiod\tcopies\tunit\tidentity\tindels\tscore") +
            (letters ? "\tletters\n" : "\n"));
  // The shorter of the two lists ends the loop, so a record without an entry in arrays gets no
  // line.
  for (std::size_t r = 0; r < records.size() && r < arrays.size(); ++r) {
    for (const TandemRepeat& array : arrays[r]) {
      std::string line = records[r].name + '\t' + std::to_string(array.start) + '\t' + std::to_string(array.end) +
                         '\t' + std::to_string(array.period) + '\t' + with_decimals(array.copies(), 1) + '\t' +
                         array.unit + '\t' + with_decimals(array.identity(), 1) + '\t' +
                         with_decimals(array.indel_share(), 1) + '\t' + std::to_string(array.score);
      if (letters) {
        line += '\t';
        // Start counts from the record's first letter, so letters needs an entry for each record
        // that has arrays.
        line += (*letters)[r].substr(static_cast<std::size_t>(array.start), static_cast<std::size_t>(array.length()));
      }
      line += '\n';
      out.write(line);
    }
  }
}

void write_track(AtomicFile& out, const std::vector<std::vector<TandemRepeat>>& arrays,
                 const std::vector<SequenceRecord>& records) {
  out.write("##gff-version 3\n");
  std::vector<std::string> ids;
  for (const SequenceRecord& record : records) ids.push_back(sequence_id_of(record.name));
  for (std::size_t r = 0; r < records.size(); ++r) {
    // An empty record gets no region line, since its range would run from 1 to 0.
    if (records[r].end > records[r].begin)
      out.write("##sequence-region " + ids[r] + " 1 " + std::to_string(records[r].end - records[r].begin) + '\n');
  }
  // Counts on across records, which keeps each ID unique in the file.
  std::size_t number = 0;
  for (std::size_t r = 0; r < records.size() && r < arrays.size(); ++r) {
    for (const TandemRepeat& array : arrays[r]) {
      // Only the start shifts: 0-based 10 to 25, end exclusive, becomes 11 to 25 inclusive.
      out.write(ids[r] + "\trovalta\ttandem_repeat\t" + std::to_string(array.start + 1) + '\t' +
                std::to_string(array.end) + '\t' + std::to_string(array.score) + "\t.\t.\tID=tandem" +
                std::to_string(++number) + ";period=" + std::to_string(array.period) +
                ";copies=" + with_decimals(array.copies(), 1) + ";consensus=" + array.unit +
                ";identity=" + with_decimals(array.identity(), 1) + '\n');
    }
  }
}

}  // namespace

bool names_gff3(const std::string& path) {
  constexpr std::string_view kEnding = ".gff3";
  // Without this, a shorter path would put the iterator below before its beginning.
  if (path.size() < kEnding.size()) return false;
  // Only the path's letter is lowered, as kEnding is lower case already; tolower needs the
  // unsigned cast for bytes above 127.
  return std::equal(kEnding.begin(), kEnding.end(), path.end() - static_cast<std::ptrdiff_t>(kEnding.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

Status write_tandem_repeats(const std::string& path, const std::vector<std::vector<TandemRepeat>>& arrays,
                            const std::vector<SequenceRecord>& records, const std::vector<std::string_view>* letters) {
  const bool track = names_gff3(path);
  if (track) {
    if (Status named = check_track_names(records); !named.ok()) return named;
  }
  AtomicFile out(path);
  if (track)
    write_track(out, arrays, records);
  else
    write_table(out, arrays, records, letters);
  out.commit();
  return out.status();
}

}  // namespace rovalta
