// The message box that tells, after a load, what is odd about its files:
// the loader's findings, in the window's words.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "store/loader.h"

namespace rovalta::ui {

// One loaded file with what the loader found odd about it.
struct FileFindings {
  std::string path;  // as the loader was given it
  std::vector<FileFinding> findings;
};

// One sentence per finding, naming the file; the files in the order of the
// load, a blank line between them, under a line that asks for attention.
QString load_findings_message(const std::vector<FileFindings>& files);

}  // namespace rovalta::ui
