/*
 * Runs the desktop's modal dialogs and turns what the user did into plain values: a cancelled
 * dialog comes back as an empty path, an empty list, false or no value. Saving a picture takes two
 * dialogs in a row, the file first and then the size, and both use the suffix rule of picture_path
 * to settle the file's name.
 */
#include "ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "ui/gap_dialog.h"
#include "ui/picture_size_dialog.h"

namespace rovalta::ui {

QString picture_path(const PictureToSave& chosen) {
  for (const char* suffix : {".png", ".svg"})
    if (chosen.path.endsWith(QLatin1String(suffix), Qt::CaseInsensitive)) return chosen.path;
  // "SVG (*.svg)": the suffix is what follows the "*".
  const qsizetype star = chosen.filter.indexOf(u'*');
  const qsizetype close = chosen.filter.indexOf(u')', star);
  if (star < 0 || close < 0) return chosen.path;
  // In "SVG (*.svg)" the star is at 5 and the bracket at 10, so four characters from 6 on are
  // taken: ".svg", dot included.
  return chosen.path + chosen.filter.mid(star + 1, close - star - 1);
}

void SystemDialogs::show_message(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Rovalta"), text, QMessageBox::Ok, parent);
  box.exec();
}

bool SystemDialogs::confirm(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Rovalta"), question, QMessageBox::Yes | QMessageBox::No,
                  parent);
  // Enter pressed without a choice answers No, so a question is never confirmed by accident.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QStringList SystemDialogs::choose_files_to_load(QWidget* parent) { return QFileDialog::getOpenFileNames(parent); }

QString SystemDialogs::choose_file_to_save(QWidget* parent) {
  return QFileDialog::getSaveFileName(parent, QString(), QString(), QString(), nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

PictureToSave SystemDialogs::choose_picture_to_save(QWidget* parent, QSize size) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(kPictureFilters.split(QStringLiteral(";;")));
  // The chosen filter's suffix goes on a bare name in the dialog itself, so
  // that it asks before replacing the file that name then means.
  const auto suffix_of = [](const QString& filter) {
    // An empty path has no suffix of its own, so picture_path returns the bare ".svg", and mid(1)
    // drops the dot.
    return picture_path({QString(), filter, QSize()}).mid(1);  // "svg" of "SVG (*.svg)"
  };
  // Set once by hand, because filterSelected reports only later changes of the filter.
  dialog.setDefaultSuffix(suffix_of(dialog.selectedNameFilter()));
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog, &suffix_of](const QString& filter) { dialog.setDefaultSuffix(suffix_of(filter)); });
  // Cancelling here or in the size dialog returns an empty path, which callers must test before
  // writing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  PictureSizeDialog size_dialog(size, parent);
  if (size_dialog.exec() != QDialog::Accepted) return {};
  return {dialog.selectedFiles().front(), dialog.selectedNameFilter(), size_dialog.picture_size()};
}

std::optional<GapBounds> SystemDialogs::choose_gap_bounds(QWidget* parent, const GapBounds& current) {
  GapDialog dialog(current, *this, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.bounds();
}

}  // namespace rovalta::ui
