// rovalta-cli merge [OUTPUT OPTIONS] SHARD...: loads the sequence files the
// shards were made of, checks that the shards are the parts of one search
// of those letters, and saves the files that the whole search saves.
#pragma once

#include "cli/options.h"
#include "cli/standard_streams.h"
#include "io/status.h"

namespace rovalta::cli {

Status merge_command(const Options& o, StandardStreams& streams);

}  // namespace rovalta::cli
