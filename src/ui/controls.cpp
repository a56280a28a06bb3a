/*
 * Builds widgets at fixed pixel positions and handles the text that goes into memos. Each maker
 * hands the new widget to its parent, which deletes it, so callers use the pointers without owning
 * them. Raw bytes become one line of text first, and are then appended to a memo whose length can
 * be asked for.
 */
#include "ui/controls.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTranslator>

namespace rovalta::ui {

QFont window_font() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  return font;
}

namespace {

template <class Widget>
Widget* placed(Widget* widget, const QRect& geometry) {
  widget->setGeometry(geometry);
  return widget;
}

}  // namespace

QFrame* make_panel(QWidget* parent, const QRect& geometry) {
  auto* panel = placed(new QFrame(parent), geometry);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  return panel;
}

QPushButton* make_button(QWidget* parent, const QRect& geometry, const QString& caption) {
  return placed(new QPushButton(caption, parent), geometry);
}

QLineEdit* make_edit(QWidget* parent, const QRect& geometry, const QString& text) {
  return placed(new QLineEdit(text, parent), geometry);
}

QCheckBox* make_check_box(QWidget* parent, const QRect& geometry, const QString& caption) {
  return placed(new QCheckBox(caption, parent), geometry);
}

QLabel* make_label(QWidget* parent, const QPoint& position, const QString& caption) {
  auto* label = new QLabel(parent);
  label->move(position);
  set_caption(label, caption);
  return label;
}

QPlainTextEdit* make_memo(QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  // Tab moves on to the next control instead of typing a tab character.
  memo->setTabChangesFocus(true);
  return memo;
}

void set_caption(QLabel* label, const QString& caption) {
  label->setText(caption);
  // Resizing keeps the top left corner, so a label stays where make_label moved it.
  label->adjustSize();
}

void append_memo_line(QPlainTextEdit* memo, const QString& line) {
  QTextDocument* document = memo->document();
  // An empty last block means the text is empty or ends with a line break.
  const bool at_line_start = document->lastBlock().length() == 1;
  // A cursor apart from the memo's own, so that adding a line does not drop the user's selection.
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  // Adding b to an empty memo, or after a line break, gives b and a break; after an unfinished x
  // it gives x, a break and b, with no break at the end.
  cursor.insertText(at_line_start ? line + u'\n' : u'\n' + line);
  // The newest line is the one to see.
  memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

qsizetype memo_length(const QPlainTextEdit* memo) {
  const QTextDocument* document = memo->document();
  // characterCount() holds one separator per block, the last one included.
  const qsizetype line_breaks = document->blockCount() - 1;
  // Each line break counts as two characters, as CR LF does: for ab, a break and cd,
  // characterCount() is 6, and 6 - 1 + 1 = 6.
  return document->characterCount() - 1 + line_breaks;
}

QString bytes_as_line(std::string_view bytes) {
  QString line = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // One character replaces one, so the line keeps one character per byte.
  line.replace(u'\r', QChar(0x240D));
  return line;
}

void set_tab_order(std::initializer_list<QWidget*> widgets) {
  QWidget* previous = nullptr;
  for (QWidget* widget : widgets) {
    // For a, b, c this links a to b, then b to c.
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

bool install_qt_translation() {
  static QTranslator russian;  // lives as long as the application
  if (!russian.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  return QCoreApplication::installTranslator(&russian);
}

QIcon application_icon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    QPixmap image(size, size);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // A, C, G, T, then the same four again: two rows, the second a copy.
    const QColor letters[] = {QColor(0x2e, 0x9e, 0x44), QColor(0x1f, 0x5f, 0xbf), QColor(0xe0, 0xa0, 0x10),
                              QColor(0xd0, 0x30, 0x30)};
    // At size 16 a cell is 4 wide, and the rows start at 2 and 10, each 4 high.
    const double cell = size / 4.0;
    for (int row = 0; row < 2; ++row)
      for (int k = 0; k < 4; ++k)
        painter.fillRect(QRectF(k * cell, size / 8.0 + row * size / 2.0, cell, size / 4.0), letters[k]);
    icon.addPixmap(image);
  }
  return icon;
}

}  // namespace rovalta::ui
