// The outputs of the command line, checked before any file is read: a search of hours must not end in a save that cannot be made, and
// an output must not overwrite an input or share standard output.
#pragma once

#include <string>

#include "cli/options.h"
#include "io/status.h"

namespace rovalta::cli {

// Every output can be made, none overwrites an input or another output, and
// at most one result goes to standard output, which must not have been
// closed when the program started.
Status check_outputs(const Options& o, bool standard_output_closed);

// Whether a result goes to standard output: "-", or a name of the file or
// device that standard output is (/dev/stdout).
bool is_standard_output(const std::string& path);

// Whether a saved file of `o` goes to standard output.
bool a_file_goes_to_standard_output(const Options& o);

}  // namespace rovalta::cli
