// Real genomes for the benchmarks, from Debian's example packages, unpacked
// once into a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "store/loader.h"
#include "store/store.h"

namespace rovalta::bench {

// Ends the benchmark program with `message`, for a set-up that failed.
[[noreturn]] void fail(const std::string& message);

// E. coli K-12 MG1655, 4.6 Mbp (package ragout-examples).
std::string ecoli_path();
// Human chromosome 20, 63 Mbp (package vt-examples).
std::string chr20_path();

// Loads `path` into `store` (allocated here if needed) and returns its
// sequence records; aborts the benchmark program with a message when the
// file cannot be loaded.
std::vector<SequenceRecord> load_genome(Store& store, const std::string& path);

}  // namespace rovalta::bench
