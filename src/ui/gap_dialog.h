// The dialog that bounds the distance between the copies of the tandem
// searches started after it: "Не меньше" and "Не больше", each a bound only
// while its box is checked.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>

#include "run/search_request.h"

class QCheckBox;
class QGridLayout;
class QSpinBox;

namespace rovalta::ui {

class Dialogs;

class GapDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows `current`; a refused OK is explained through `dialogs`.
  GapDialog(const GapBounds& current, Dialogs& dialogs, QWidget* parent = nullptr);

  // The bounds as the fields stand.
  GapBounds bounds() const;

  // Closes the dialog with its bounds, unless the least is above the most:
  // then it says so and stays open.
  void accept() override;

 private:
  // One bound: its box, and its field, enabled while the box is checked.
  struct BoundField {
    QCheckBox* check = nullptr;
    QSpinBox* edit = nullptr;
    std::optional<std::int32_t> value() const;
  };
  // The bound's box and field, on `row` of `layout`, showing `value`.
  BoundField make_bound(QGridLayout* layout, int row, const QString& caption, std::optional<std::int32_t> value,
                        const char* check_name, const char* edit_name);

  Dialogs& dialogs_;
  BoundField least_, most_;
};

}  // namespace rovalta::ui
