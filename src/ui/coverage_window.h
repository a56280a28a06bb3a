// The repeat coverage window: how much of each sequence record the copies
// of the last tandem search's pairs cover, as the CLI's summary file says.
#pragma once

#include <QWidget>
#include <vector>

#include "results/repeat_families.h"

class QTableWidget;

namespace rovalta::ui {

class CoverageWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CoverageWindow(QWidget* owner = nullptr);

  // One row per entry of `rows`, the last one, the total, named "всего":
  // letters, covered letters, their share in per cent, the pairs of each
  // kind and the longest pair.
  void show_rows(const std::vector<RepeatCoverage::Row>& rows);

 private:
  QTableWidget* table_;
};

}  // namespace rovalta::ui
