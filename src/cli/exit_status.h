// What the program's exit status tells the shell.
#pragma once

#include "io/status.h"

namespace rovalta::cli {

enum ExitStatus { kSuccess = 0, kFailed = 1, kBadValues = 2 };

// A value the user gave is one thing, a file or the memory another.
inline int exit_status_of(const Status& status) {
  if (status.ok()) return kSuccess;
  const bool asked_wrong = status.code() == Status::Code::bad_value || status.code() == Status::Code::too_much_work;
  return asked_wrong ? kBadValues : kFailed;
}

}  // namespace rovalta::cli
