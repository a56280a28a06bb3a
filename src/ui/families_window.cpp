#include "ui/families_window.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "plot/russian_words.h"
#include "ui/controls.h"

namespace rovalta::ui {

namespace {

// A copy's row keeps its place among its family's copies; a family's row
// keeps none.
constexpr int kCopyRole = Qt::UserRole;

}  // namespace

FamiliesWindow::FamiliesWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("Семейства повторов"));
  setFont(window_font());
  resize(620, 420);

  tree_ = named("FamilyTree", new QTreeWidget(this));
  tree_->setHeaderLabels({QStringLiteral("Семейство / запись"), QStringLiteral("Копий / начало"),
                          QStringLiteral("Медиана длины / конец"), QStringLiteral("Виды пар / цепь"),
                          QStringLiteral("Длина")});
  tree_->header()->resizeSections(QHeaderView::ResizeToContents);  // each column as wide as its caption
  tree_->setUniformRowHeights(true);
  tree_->installEventFilter(this);
  count_label_ = named("FamilyCount", new QLabel(this));
  count_label_->setToolTip(QString::fromUtf8(plot::russian::kFamiliesTip));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_, 1);
  layout->addWidget(count_label_);

  // Not itemActivated: a double click, or a style that activates on one
  // click, would fetch the letters a second time.
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { choose(item); });
  connect(tree_, &QTreeWidget::itemExpanded, this, &FamiliesWindow::list_copies);
}

void FamiliesWindow::show_families(const RepeatFamilies& found, const std::vector<SequenceRecord>& records) {
  tree_->clear();
  families_ = found.families;
  records_ = records;
  QList<QTreeWidgetItem*> rows;
  std::size_t copies = 0;
  for (const RepeatFamily& family : families_) {
    auto* row = new QTreeWidgetItem({QString::number(family.id), QString::number(family.copies.size()),
                                     QString::number(family.median_length),
                                     QString::fromStdString(plot::russian::kinds_text(family.kinds))});
    // The copies are listed when the family is first expanded: listing
    // them all at once takes seconds for a few hundred thousand families.
    row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    copies += family.copies.size();
    rows.append(row);
  }
  tree_->addTopLevelItems(rows);
  tree_->resizeColumnToContents(3);  // the kinds, "обратно-комплементарные" among them
  count_label_->setText(QStringLiteral("%1: %2, %3: %4")
                            .arg(QString::fromUtf8(plot::russian::kFamilies))
                            .arg(families_.size())
                            .arg(QString::fromUtf8(plot::russian::kCopies))
                            .arg(copies));
}

void FamiliesWindow::list_copies(QTreeWidgetItem* row) {
  if (row->parent() || row->childCount() > 0) return;
  const RepeatFamily& family = families_[static_cast<std::size_t>(tree_->indexOfTopLevelItem(row))];
  for (std::size_t c = 0; c < family.copies.size(); ++c) {
    const FamilyCopy& copy = family.copies[c];
    const SequenceRecord& in = records_[static_cast<std::size_t>(copy.record)];
    auto* child = new QTreeWidgetItem(row, {QString::fromStdString(in.name), QString::number(copy.start - in.begin),
                                            QString::number(copy.end - in.begin), QString(QChar(copy.strand)),
                                            QString::number(copy.end - copy.start)});
    child->setData(0, kCopyRole, static_cast<qulonglong>(c));
  }
  tree_->resizeColumnToContents(0);  // the record names, indented below their family
}

bool FamiliesWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) choose(tree_->currentItem());
  }
  return QWidget::eventFilter(watched, event);
}

void FamiliesWindow::choose(const QTreeWidgetItem* item) {
  if (!item || !item->data(0, kCopyRole).isValid()) return;  // a family's row
  const RepeatFamily& family = families_[static_cast<std::size_t>(tree_->indexOfTopLevelItem(item->parent()))];
  emit copy_chosen(family.id, family.copies[item->data(0, kCopyRole).toULongLong()]);
}

}  // namespace rovalta::ui
