// What both windows build their controls from: the font, the factories that
// place a control at its layout position, and the few behaviours that the
// windows expect of a label or a memo and that Qt's widgets lack.
#pragma once

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <initializer_list>
#include <string_view>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace rovalta::ui {

// Every control uses this font. Liberation Sans has Cyrillic and, at 11
// pixels, the widths the layout was drawn for, so each caption fits.
QFont window_font();

// A panel with a raised one-pixel bevel and no caption.
QFrame* make_panel(QWidget* parent, const QRect& geometry);
QPushButton* make_button(QWidget* parent, const QRect& geometry, const QString& caption);
QLineEdit* make_edit(QWidget* parent, const QRect& geometry, const QString& text);
QCheckBox* make_check_box(QWidget* parent, const QRect& geometry, const QString& caption);
// A label at `position`, as wide and high as its caption.
QLabel* make_label(QWidget* parent, const QPoint& position, const QString& caption);
// A memo that wraps its lines and leaves the Tab key to focus changes.
QPlainTextEdit* make_memo(QWidget* parent);

// Gives `control` its designer name as its object name, by which the tests
// find it, and returns it.
template <class Control>
Control* named(const char* name, Control* control) {
  control->setObjectName(QLatin1String(name));
  return control;
}

// Labels keep fitting their caption as it changes.
void set_caption(QLabel* label, const QString& caption);

// Adds `line` as a new last line of `memo`: when the text is empty or ends
// with a line break, the line and then a line break go at the end;
// otherwise a line break and then the line.
void append_memo_line(QPlainTextEdit* memo, const QString& line);

// The memo's length in characters, each line break counted as the two
// characters CR LF that it stands for.
qsizetype memo_length(const QPlainTextEdit* memo);

// Bytes of the store or of a sequence file as text: each byte is the
// character with the same code. A lone CR would break the line in a memo,
// so it shows as the symbol U+240D, one character as well.
QString bytes_as_line(std::string_view bytes);

// Chains the Tab key through `widgets` in the given order.
void set_tab_order(std::initializer_list<QWidget*> widgets);

// Qt's own dialogs and buttons in Russian, like the rest of the windows,
// where Qt's translations are installed; false when they are not.
bool install_qt_translation();

// The application's icon: the four letters' colours twice over, a tandem
// repeat, drawn at each size the desktop asks for.
QIcon application_icon();

}  // namespace rovalta::ui
