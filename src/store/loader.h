// Reads sequence files and appends their sequence characters to the
// chromosome buffer, one file after another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/status.h"
#include "store/store.h"

namespace rovalta {

// How far the load has come, sent after each piece of a file is read.
struct LoadProgress {
  std::string_view path;
  std::size_t file;   // 0-based, of `files`
  std::size_t files;
  std::int64_t bytes_read;  // of the file's own bytes (compressed ones for gzip)
  std::int64_t file_bytes;  // -1 where not known, as for a pipe
};

// A sequence record as the loader reports it: the first word of its header
// line, and store positions [begin, end).
struct SequenceRecord {
  std::string name;
  std::int32_t begin, end;
};

// Something odd about a loaded file, which the front ends tell the user in
// their own words. The file is loaded all the same.
struct FileFinding {
  enum class Kind {
    // `count` of the file's `of` bytes are control codes, which no text
    // holds: a binary file. Said alone, as it makes the other findings noise.
    looks_binary,
    no_sequence_letters,    // it stored nothing: empty, or header lines only
    lines_end_in_cr_alone,  // classic Mac OS text; read line by line all the same
    // Its first byte is '@', as in FASTQ: quality lines are stored as
    // letters. The letters' findings below say nothing more then.
    begins_like_fastq,
    looks_like_protein,  // `count` of its `of` stored letters are no nucleotide code
    lower_case,          // `count` of its stored letters are a to z: soft-masked
  };
  Kind kind;
  std::int64_t count = 0;
  std::int64_t of = 0;

  bool operator==(const FileFinding&) const = default;
};

// Whether a file with this finding is clearly no FASTA, so that its "header
// lines" are scraps of other data: they are not sent to the header sink.
bool holds_back_headers(FileFinding::Kind kind);

// What one loaded file holds, sent once it has been read whole: its capital
// letters by kind (lower case, unless stored as capitals, counts in none),
// its records and the buffer positions [begin, end) of the letters it
// stored.
struct FileStatistics {
  std::string path;
  std::int32_t c_letters = 0, g_letters = 0, a_letters = 0, t_letters = 0, n_letters = 0;
  std::int64_t records = 0;  // its sequence records: the '>' header lines
  std::int32_t begin = 0, end = 0;

  bool operator==(const FileStatistics&) const = default;
};

// The lines the window's statistics panel shows for a file, UTF-8: its
// path, its C, G, A and T (and N, from two on), and its range.
std::vector<std::string> statistics_lines(const FileStatistics& file);

struct LoadSinks {
  // One header line: its bytes from the marker up to, not including, the LF;
  // each byte stands for the character with the same code (U+0000 to U+00FF).
  // A file that holds_back_headers says is no FASTA sends none. Left empty,
  // header lines are skipped and not kept.
  std::function<void(std::string_view)> header = {};
  // Each file's statistics, once the file is loaded.
  std::function<void(const FileStatistics&)> statistics = {};
  // Called after each file whose lines have all been sent.
  std::function<void()> file_finished = {};
  // What is odd about a loaded file, in the order of FileFinding::Kind,
  // before its statistics; only for a file with findings.
  std::function<void(const std::string& path, const std::vector<FileFinding>& findings)> findings = {};
  // Each sequence record of a finished file, before its statistics: the
  // first word of its ">" header line and the store positions [begin, end)
  // of its letters. Left empty, records are not kept.
  std::function<void(std::string_view name, std::int32_t begin, std::int32_t end)> record = {};
  // Left empty, no progress is sent.
  std::function<void(const LoadProgress&)> progress = {};
};

struct LoadOptions {
  // Store lower-case letters a to z as upper-case, so that soft-masked
  // sequence is searched, and counted, like the rest.
  bool upper_case = false;
};

// Loads `paths` in order. A file that cannot be read (read_failed), or that
// would bring the store past its capacity (capacity_exceeded), ends the call
// at that file: the files before it stay loaded, the failing file leaves
// nothing behind, and real_len keeps its earlier value. On success real_len
// becomes c. Messages are UTF-8.
Status load_sequence_files(Store& store, std::vector<std::string> paths, const LoadSinks& sinks,
                           LoadOptions options = {});

// "В данной версии мксимально можно загрузить <len_arr>нуклеотидов."
std::string capacity_message(std::int32_t len_arr);

}  // namespace rovalta
