#include "ui/coverage_window.h"

#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "plot/russian_words.h"
#include "ui/controls.h"

namespace rovalta::ui {

namespace {

// The record's name, its letters, those covered and their share come first.
constexpr int kFirstPairsColumn = 4;

}  // namespace

CoverageWindow::CoverageWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("Покрытие повторами"));
  setFont(window_font());
  resize(760, 220);

  table_ = named("CoverageTable", new QTableWidget(this));
  // The pairs of each kind in the order of RepeatKind, as the rows count them.
  QStringList headers = {QStringLiteral("Запись"), QStringLiteral("Букв"), QStringLiteral("Покрыто"),
                         QStringLiteral("Доля, %")};
  // The unit on a line of its own keeps the columns as narrow as the kinds.
  for (const char* kind : plot::russian::kKinds)
    headers << QString::fromUtf8(kind) + QStringLiteral(",\n") + QString::fromUtf8(plot::russian::kPairs);
  headers << QStringLiteral("Самая длинная пара");
  table_->setColumnCount(static_cast<int>(headers.size()));
  table_->setHorizontalHeaderLabels(headers);
  for (int k = 0; k < kRepeatKinds; ++k)
    table_->horizontalHeaderItem(kFirstPairsColumn + k)->setToolTip(QString::fromUtf8(plot::russian::kPairsTip));
  table_->verticalHeader()->hide();
  table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);  // its hint: all its columns
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_);
}

void CoverageWindow::show_rows(const std::vector<RepeatCoverage::Row>& rows) {
  table_->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const RepeatCoverage::Row& row = rows[r];
    QStringList cells = {r + 1 == rows.size() ? QStringLiteral("всего") : QString::fromStdString(row.name),
                         QString::number(row.letters), QString::number(row.covered),
                         QString::number(row.covered_percent(), 'f', 2)};
    for (const std::int64_t pairs : row.pairs) cells << QString::number(pairs);
    cells << QString::number(row.longest);
    for (int column = 0; column < cells.size(); ++column) {
      auto* cell = new QTableWidgetItem(cells[column]);
      if (column > 0) cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table_->setItem(static_cast<int>(r), column, cell);
    }
  }
  table_->resizeColumnsToContents();
  // As wide as every column needs, as far as the screen has room.
  const int frame = frameGeometry().width() - width();
  const int room = std::max(screen()->availableGeometry().width() - frame, width());
  resize(std::clamp(sizeHint().width(), width(), room), height());
}

}  // namespace rovalta::ui
