// A digest of the loaded letters, for what is saved of them and read back
// by another process (shard files, the saved index): what was made of other
// data is told apart from what was made of these.
#pragma once

#include <cstdint>

#include "store/sequence_view.h"

namespace rovalta {

// Of data[0 .. c) and c, not of real_len; found on `workers` threads.
std::uint64_t letters_fingerprint(const SequenceView& sequence, int workers);

}  // namespace rovalta
