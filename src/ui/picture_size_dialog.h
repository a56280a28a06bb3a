// The dialog that sets the size in pixels of a picture to be saved:
// "Ширина" and "Высота", from 16 to 16384 as the command line's
// --dotplot-size takes them.
#pragma once

#include <QDialog>
#include <QSize>

class QSpinBox;

namespace rovalta::ui {

class PictureSizeDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows `current`, placed over `parent` when there is one.
  explicit PictureSizeDialog(QSize current, QWidget* parent = nullptr);

  // The size as the fields stand.
  QSize picture_size() const;

 private:
  QSpinBox* width_edit_;
  QSpinBox* height_edit_;
};

}  // namespace rovalta::ui
