/*
 * Asks for an optional lower and an optional upper limit on the distance between copies. Each
 * limit pairs a check box with a number field, and the box decides both whether the field can be
 * edited and whether its number counts. The widgets are the only state: bounds() reads them
 * afresh, and accept() tests that same reading before it lets the dialog close.
 */
#include "ui/gap_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <limits>

#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/window_placement.h"

namespace rovalta::ui {

GapDialog::GapDialog(const GapBounds& current, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
  setWindowTitle(QStringLiteral("Расстояние между копиями"));
  setFont(window_font());
  auto* layout = new QGridLayout(this);
  auto* note = new QLabel(QStringLiteral("Букв от конца первой копии до начала второй, у инвертированных\n"
                                         "повторов — между плечами; меньше 0, где копии перекрываются.\n"
                                         "Действует на следующие тандемные поиски."),
                          this);
  layout->addWidget(note, 0, 0, 1, 2);
  least_ = make_bound(layout, 1, QStringLiteral("Не меньше"), current.least, "LeastCheck", "LeastEdit");
  most_ = make_bound(layout, 2, QStringLiteral("Не больше"), current.most, "MostCheck", "MostEdit");
  auto* buttons = named("Buttons", new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this));
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  layout->addWidget(buttons, 3, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &GapDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &GapDialog::reject);
  // Without a parent there is no window to place the dialog over.
  if (parent) place_before_first_show(*this, *parent->window(), Placement::over);
}

GapDialog::BoundField GapDialog::make_bound(QGridLayout* layout, int row, const QString& caption,
                                            std::optional<std::int32_t> value, const char* check_name,
                                            const char* edit_name) {
  auto* check = named(check_name, new QCheckBox(caption, this));
  check->setChecked(value.has_value());
  auto* edit = named(edit_name, new QSpinBox(this));
  // Set before the value, because a spin box starts with the range 0 to 99 and would cut 250 to
  // 99. Negative numbers stand for overlapping copies.
  edit->setRange(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
  edit->setValue(value.value_or(0));
  // Set by hand once, since the box was checked before its signal was connected.
  edit->setEnabled(check->isChecked());
  connect(check, &QCheckBox::toggled, edit, &QSpinBox::setEnabled);
  layout->addWidget(check, row, 0);
  layout->addWidget(edit, row, 1);
  return {check, edit};
}

std::optional<std::int32_t> GapDialog::BoundField::value() const {
  // The number stays in the field while the box is off, so checking it again restores the limit.
  if (!check->isChecked()) return std::nullopt;
  return edit->value();
}

GapBounds GapDialog::bounds() const { return {least_.value(), most_.value()}; }

void GapDialog::accept() {
  const GapBounds chosen = bounds();
  // Two limits are needed for a conflict, and equal ones pass: 5 and 5 is accepted, 6 and 5
  // refused.
  if (chosen.least && chosen.most && *chosen.least > *chosen.most) {
    dialogs_.show_message(this, QStringLiteral("Нижняя граница расстояния (%1) больше верхней (%2)!")
                                    .arg(*chosen.least)
                                    .arg(*chosen.most));
    return;
  }
  QDialog::accept();
}

}  // namespace rovalta::ui
