// The repeat families window: the families of the last tandem search, each
// with its copies, as the CLI's families file lists them. Choosing a copy
// asks for its letters in the main window's viewer.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "results/repeat_families.h"
#include "store/loader.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace rovalta::ui {

class FamiliesWindow : public QWidget {
  Q_OBJECT

 public:
  explicit FamiliesWindow(QWidget* owner = nullptr);

  // One top-level row per family (id, copies, median length, kinds) with
  // its copies below (record name, start and end in the record's own
  // 0-based coordinates, strand, length); `records` name the copies. A
  // family's copies are listed when it is first expanded.
  void show_families(const RepeatFamilies& found, const std::vector<SequenceRecord>& records);

 signals:
  // A copy was clicked, or Enter pressed on it: the copy, of the family
  // numbered `family`.
  void copy_chosen(std::int32_t family, const FamilyCopy& copy);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void list_copies(QTreeWidgetItem* row);
  void choose(const QTreeWidgetItem* item);

  QTreeWidget* tree_;
  QLabel* count_label_;
  std::vector<RepeatFamily> families_;     // by id, as the rows list them
  std::vector<SequenceRecord> records_;  // that the copies lie in
};

}  // namespace rovalta::ui
