// Pages of a file mapped into memory fault with SIGBUS once the file is cut
// under the mapping, as when another program writes over it in place (cp
// onto it). Inside a watched mapping such a fault puts a page of zeros in
// place of the one lost and marks the mapping, so that its reader goes on
// and learns afterwards that what it read is no longer the file it checked.
#pragma once

#include <cstddef>

namespace rovalta {

// Watches [begin, begin + bytes) until unwatch_mapping; returns the watch,
// or -1 when too many mappings are watched already (a fault there then ends
// the process as it would have).
int watch_mapping(const void* begin, std::size_t bytes);
void unwatch_mapping(int watch);
// Whether a page of the watched mapping was lost since it was watched.
bool mapping_lost_pages(int watch);

}  // namespace rovalta
