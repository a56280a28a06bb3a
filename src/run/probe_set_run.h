// A probe set's run: many short patterns searched on one load, the probes
// of all of them spread over one pool of workers. A hit is a whole probe
// matched at one place within the budget. With `pieces`, each probe is
// searched as a pattern run searches its pattern instead (every offset,
// duplicates excluded from one offset to the next). The records come probe
// after probe, each probe's (then its reverse complement's) in the order a
// pattern run of it alone writes them.
//
// A probe's letters are IUPAC codes: A, C, G and T meet themselves, R, Y,
// S, W, K, M, B, D, H and V every letter they stand for, at no cost, and N
// meets no letter, so that it costs a mismatch (nucleotide_set).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/sequence_index.h"
#include "io/status.h"
#include "records/repeat_records.h"
#include "run/search_run.h"
#include "store/loader.h"
#include "store/store.h"

namespace rovalta {

struct ProbeSet {
  // Capital A, C, G, T, R, Y, S, W, K, M, B, D, H, V and N.
  std::vector<std::string> probes = {};
  // Pieces of a probe, at least min_length long, match at every offset;
  // without, a hit is the whole probe.
  bool pieces = false;
  std::int32_t min_length = 20;  // of a piece's match
  std::int32_t budget = 0;       // mismatches forgiven per candidate, 0 or more (mismatches_forgiven)
  bool backward = false;         // the buffer read backwards, as a pattern run's `inverted`
  bool both_strands = false;     // each probe's reverse complement searched right after it
  bool exclude_duplicates = true;  // of pieces; whole probes have none
};

// One record of a probe set's run.
struct ProbeRecord {
  std::int32_t probe = 0;     // its index in ProbeSet::probes
  bool other_strand = false;  // found by the probe's reverse complement
  // As a pattern run's record: the offset into the probe (or its reverse
  // complement), the match's first position, its length, its last position.
  RepeatRecord fields{};
};

struct ProbeRunOptions {
  int workers = 1;  // 1 to kMostWorkers; others are brought into that range
  // Set: the run builds the index of the loaded data first (or reuses it),
  // and the index proposes every offset's candidates; null: every offset is
  // scanned.
  SequenceIndex* index = nullptr;
  // With the index: the run ends before its search, with too_much_work,
  // when it would write more records than this: when estimated_probe_records
  // says so for probes it counts, or when a pass that counts the records
  // does for those it bounds above this, a pass that costs about what the
  // search does. 0 for no bound.
  std::int64_t most_records = 0;
  // Every record, on one thread at a time, in order.
  std::function<void(const ProbeRecord&)> records = nullptr;
  // Whole probes: the loaded sequence records, in buffer order; a match that
  // does not lie inside one of them is no hit. Empty: no such bound.
  std::vector<SequenceRecord> sequence_records = {};
};

// How far a probe set's run has come; cheap enough for a timer.
struct ProbeProgress {
  bool indexing = false;      // the index is being built, before any offset
  bool counting = false;      // the records are being counted, before any is written
  std::int64_t searched = 0;  // offsets searched by the pass under way, of all probes and strands
  std::int64_t offsets = 0;   // in all
};

// The records that the run of `set` writes, as the index counts them on
// `workers` threads: for probes of A, C, G and T searched without
// mismatches exactly (but for the rare chain of duplicates that another's
// key cuts short), for the others a bound that can lie far above them.
struct ProbeRecordEstimate {
  std::int64_t records = 0;
  bool bound = false;  // some probe's records are bounded rather than counted
};
ProbeRecordEstimate estimated_probe_records(const SuffixIndex& index, const ProbeSet& set, int workers);

// The letters of the other strand: the probe's codes complemented
// (complement_code) and read backwards.
std::string reverse_complement(std::string_view letters);

class BackgroundLoop;

class ProbeSetRun {
 public:
  // Starts the probes of `set` on the store's loaded data: the previous
  // results are cleared, and the workers start. A set that names a letter
  // that is no code, or a minimum length below 1, is refused, and nothing
  // changes. Not while a load or another run works on the store.
  static StatusOr<std::unique_ptr<ProbeSetRun>> start(Store& store, ProbeSet set, ProbeRunOptions options);

  ~ProbeSetRun();  // stops the run and waits for its threads
  ProbeSetRun(const ProbeSetRun&) = delete;
  ProbeSetRun& operator=(const ProbeSetRun&) = delete;

  ProbeProgress progress() const;
  // Waits until the run has ended and returns how (stopped, when stop() came first).
  Status wait();
  // Waits at most `patience`; false while the run still works.
  bool wait_for(std::chrono::milliseconds patience);
  // Workers stop at their next offset. Safe from any thread.
  void stop();

 private:
  struct Layout;
  ProbeSetRun() = default;

  std::shared_ptr<Layout> layout_;
  const SequenceIndex* index_ = nullptr;
  std::unique_ptr<BackgroundLoop> background_;
};

}  // namespace rovalta
