// The modal dialogs that the windows open. They sit behind an interface so
// that tests can answer them without a user.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

#include "run/search_request.h"

class QWidget;

namespace rovalta::ui {

// A picture's file as the save dialogs leave it: the name typed, the filter
// chosen, one of kPictureFilters, and the size in pixels.
struct PictureToSave {
  QString path;
  QString filter;
  QSize size;
};

// The filters the picture's save dialog offers, ";;" between them.
inline const QString kPictureFilters = QStringLiteral("PNG (*.png);;SVG (*.svg)");

// The file to write the picture to: the name as typed when it ends in .png
// or .svg, else with the chosen filter's suffix added.
QString picture_path(const PictureToSave& chosen);

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A message box with one OK button; returns when the user has closed it.
  virtual void show_message(QWidget* parent, const QString& text) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool confirm(QWidget* parent, const QString& question) = 0;
  // The files chosen for loading, in the dialog's order; empty when cancelled.
  virtual QStringList choose_files_to_load(QWidget* parent) = 0;
  // The file to save to; empty when cancelled. An existing file is replaced
  // without a question.
  virtual QString choose_file_to_save(QWidget* parent) = 0;
  // The file to save a picture to, PNG or SVG, and its size, starting from
  // `size` (see PictureSizeDialog); an empty path when cancelled.
  virtual PictureToSave choose_picture_to_save(QWidget* parent, QSize size) = 0;
  // The bounds on the distance between copies, starting from `current`
  // (see GapDialog); nothing when cancelled.
  virtual std::optional<GapBounds> choose_gap_bounds(QWidget* parent, const GapBounds& current) = 0;
};

// The real dialogs of the desktop.
class SystemDialogs final : public Dialogs {
 public:
  void show_message(QWidget* parent, const QString& text) override;
  bool confirm(QWidget* parent, const QString& question) override;
  QStringList choose_files_to_load(QWidget* parent) override;
  QString choose_file_to_save(QWidget* parent) override;
  PictureToSave choose_picture_to_save(QWidget* parent, QSize size) override;
  std::optional<GapBounds> choose_gap_bounds(QWidget* parent, const GapBounds& current) override;
};

}  // namespace rovalta::ui
