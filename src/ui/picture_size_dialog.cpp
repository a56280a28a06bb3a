/*
 * Two spin boxes start from a given size and are read back as they stand. OK and Cancel only end
 * the dialog as accepted or rejected, so a caller has to look at that result before it uses the
 * size.
 */
#include "ui/picture_size_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "plot/picture_size.h"
#include "ui/controls.h"
#include "ui/window_placement.h"

namespace rovalta::ui {

namespace {

// The range goes in before the value: a new spin box stops at 99, so 600 set first would be cut to
// 99. A value outside the limits becomes the nearest one.
QSpinBox* make_side(QWidget* parent, int value) {
  auto* edit = new QSpinBox(parent);
  edit->setRange(plot::kLeastPictureSide, plot::kMostPictureSide);
  edit->setValue(value);
  edit->setSuffix(QStringLiteral(" пикс."));
  return edit;
}

}  // namespace

PictureSizeDialog::PictureSizeDialog(QSize current, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Размер рисунка"));
  setFont(window_font());
  auto* layout = new QGridLayout(this);
  width_edit_ = named("WidthEdit", make_side(this, current.width()));
  height_edit_ = named("HeightEdit", make_side(this, current.height()));
  auto* width_caption = new QLabel(QStringLiteral("Ширина"), this);
  width_caption->setBuddy(width_edit_);
  auto* height_caption = new QLabel(QStringLiteral("Высота"), this);
  height_caption->setBuddy(height_edit_);
  layout->addWidget(width_caption, 0, 0);
  layout->addWidget(width_edit_, 0, 1);
  layout->addWidget(height_caption, 1, 0);
  layout->addWidget(height_edit_, 1, 1);
  auto* buttons = named("Buttons", new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this));
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  layout->addWidget(buttons, 2, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &PictureSizeDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &PictureSizeDialog::reject);
  // Last, as the placement reads the size hint, which must already count every row. The parent may
  // be a child widget, hence its window().
  if (parent) place_before_first_show(*this, *parent->window(), Placement::over);
}

QSize PictureSizeDialog::picture_size() const { return {width_edit_->value(), height_edit_->value()}; }

}  // namespace rovalta::ui
