// What a dot plot says about its records, and in which language: the
// window's Russian or the English of the command line's pictures, which
// go into papers and reports.
#pragma once

#include <string>
#include <vector>

namespace rovalta::plot {

enum class Language { russian, english };

struct PlotLabels {
  Language language = Language::russian;
  std::vector<std::string> files;  // the loaded files, in load order, as the title names them
  // By sequence record: the file it was loaded from, which can name it on
  // the axes (see axis_record_names); empty where not known.
  std::vector<std::string> record_files = {};
};

}  // namespace rovalta::plot
