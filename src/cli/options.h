// Command-line options of rovalta-cli, read with CLI11 from the one table of
// option_table.cpp: --name VALUE, --name=VALUE, the short forms of the peers
// (-l, -m, -j, -o), and the subcommands merge and patterns. Numbers are
// converted as the window converts its fields, as they are read. The
// defaults are those of a search request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plot/picture_size.h"
#include "plot/plot_labels.h"
#include "records/repeat_records.h"
#include "results/export.h"
#include "run/search_request.h"

namespace rovalta::cli {

struct Options {
  std::vector<std::string> files;  // sequence files, loaded in this order
  // rovalta-cli merge SHARD...: the shard files, whose search and data are merged
  bool merge = false;
  std::vector<std::string> shards;
  std::vector<std::string> sequence_files;  // --sequence-file: loaded in place of the files the shards name
  // --shard K/N: the run does part `shard_part` (0-based) of `shard_count`
  // and saves its hits to `shard_path`
  int shard_part = 0, shard_count = 0;
  std::string shard_path;
  std::optional<SearchKind> search;
  std::string pattern_text;  // --pattern
  std::string pattern_file;  // --pattern-file: the pattern text is read from it
  // --patterns, or rovalta-cli patterns PROBES: a probe set, each probe's
  // hits whole probes
  std::string patterns_path;
  bool probe_pieces = false;  // --probe-pieces: each probe searched as --pattern searches it
  std::optional<std::int32_t> start;  // tandem only
  std::int32_t step = SearchRequest{}.step;
  std::int32_t length = SearchRequest{}.min_length;
  std::optional<std::int32_t> count;       // default: the loaded length
  std::optional<std::int32_t> mismatches;  // set: the errors mode with this budget
  bool inverted = false;    // --inverted, or --mirror and --reverse-complement
  bool complement = false;  // --complement, or --reverse-complement
  bool mirror = false;      // --mirror: inverted, never complemented
  bool reverse_complement = false;  // --reverse-complement named, which a pattern search refuses
  // The kinds of a tandem search, each searched in turn on one load and one
  // index: --kinds, or the one that the flags above name.
  std::vector<RepeatKind> kinds;
  bool both_strands = false;  // the pattern's reverse complement is searched too
  std::string region;         // --region: the tandem range as NAME:START-END
  std::optional<std::int32_t> min_gap, max_gap;  // tandem: the letters between the copies
  bool keep_duplicates = false;
  bool use_index = true;
  std::string index_path;  // --index: where the index is kept between runs
  bool force = false;  // run a tandem search whatever its estimated size
  std::string records_path;
  std::string nucleotides_path;
  std::string bed_path;    // the pattern search's hits as BED6
  std::string bedpe_path;  // the tandem search's repeats as BEDPE
  std::string tandem_arrays_path;  // a direct search's overlapping copies merged into arrays
  std::string hairpins_path;       // a reverse-complement search's arms and spacers, or alone the gapped hairpins
  std::string hairpin_settings;    // the gapped hairpins' settings, as key=value,... (cli/hairpins_command.h)
  std::string tandem_repeats_path;      // the tandem repeat finder's arrays, run alone
  std::string tandem_repeat_settings;   // its settings, as key=value,... (cli/tandem_repeats_command.h)
  std::string families_path;  // the copies of the searches' pairs, grouped into families
  std::string families_bed_path;  // the same copies as sorted BED
  std::string gff3_path;      // each copy of each pair as a GFF3 feature
  std::string summary_path;   // how much of each record the copies cover
  std::string stats_path;     // each loaded file's letters and range, as TSV
  std::string dot_plot_path;  // the records drawn, PNG or SVG
  int dot_plot_width = plot::kPictureSide, dot_plot_height = plot::kPictureSide;
  plot::Language dot_plot_language = plot::Language::english;  // read in papers and reports
  std::optional<std::pair<std::int32_t, std::int32_t>> view;  // start, count
  std::string view_region;                                    // --view NAME:START-END
  bool fasta = false;  // --view and --nucleotides as FASTA
  int threads = 1;            // set to most_workers() by the reading
  bool ignore_case = false;   // store a to z as A to Z
  bool list_records = false;  // print each record's name and range
  bool quiet = false;         // only results, warnings and errors
  bool help = false;
  bool version = false;

  // Whether the nucleotides file is FASTA: asked for, or by its name.
  bool nucleotides_as_fasta() const { return !nucleotides_path.empty() && (fasta || names_fasta(nucleotides_path)); }
  // Whether a file is asked for that takes the pairs of all the searches.
  bool saves_families() const {
    return !families_path.empty() || !families_bed_path.empty() || !gff3_path.empty() || !summary_path.empty();
  }
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line is valid
  // What the program prints instead of running: the help of the command
  // asked about, the version, or (hidden, for the build) the man page or a
  // shell's completion.
  std::string printout;
};

ParsedOptions parse_options(const std::vector<std::string>& args);

// The CPUs this process may run on (its affinity, which SLURM and taskset
// set): the most workers -j takes, and its default.
int most_workers();

}  // namespace rovalta::cli
