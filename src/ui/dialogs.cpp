#include "ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "ui/gap_dialog.h"

namespace rovalta::ui {

QString picture_path(const PictureToSave& chosen) {
  for (const char* suffix : {".png", ".svg"})
    if (chosen.path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) return chosen.path;
  // "SVG (*.svg)": the suffix is what follows the "*".
  const qsizetype star = chosen.filter.indexOf(u'*');
  const qsizetype close = chosen.filter.indexOf(u')', star);
  if (star < 0 || close < 0) return chosen.path;
  return chosen.path + chosen.filter.mid(star + 1, close - star - 1);
}

void SystemDialogs::show_message(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Rovalta"), text, QMessageBox::Ok, parent);
  box.exec();
}

bool SystemDialogs::confirm(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Rovalta"), question, QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QStringList SystemDialogs::choose_files_to_load(QWidget* parent) { return QFileDialog::getOpenFileNames(parent); }

QString SystemDialogs::choose_file_to_save(QWidget* parent) {
  return QFileDialog::getSaveFileName(parent, QString(), QString(), QString(), nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

PictureToSave SystemDialogs::choose_picture_to_save(QWidget* parent) {
  PictureToSave chosen;
  chosen.path = QFileDialog::getSaveFileName(parent, QString(), QString(), kPictureFilters, &chosen.filter);
  return chosen;
}

std::optional<GapBounds> SystemDialogs::choose_gap_bounds(QWidget* parent, const GapBounds& current) {
  GapDialog dialog(current, *this, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.bounds();
}

}  // namespace rovalta::ui
