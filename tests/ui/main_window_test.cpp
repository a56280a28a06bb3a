// The main window without searches: its state at start, the layout's
// captions, loading files and the stretch viewer.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTimer>

#include "store/conversion.h"
#include "store/loader.h"
#include "ui/controls.h"
#include "windows_fixture.h"

using namespace rovalta::ui;
using namespace rovalta::ui::testing;

namespace {

// Where a control's caption is drawn, in its parent's coordinates.
QRect caption_extent(QWidget* widget) {
  // The text is taken to start at the label's top left corner, so the rectangle follows the font's
  // metrics for the current text and not the label's own size, which may be wider or narrower.
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    const int width = label->fontMetrics().horizontalAdvance(label->text());
    return {label->x(), label->y(), width, label->fontMetrics().height()};
  }
  // From here on the widget has to be some kind of button: the cast gives null for anything else,
  // and the next line uses the result at once. captionsFitTheirControls keeps to this by passing
  // labels and buttons alone.
  auto* button = qobject_cast<QAbstractButton*>(widget);
  const int width = button->fontMetrics().horizontalAdvance(button->text());
  // A check box is a QAbstractButton too, so it has to be picked out before the centring below.
  // Its text starts where the style puts the contents, beside the indicator; that rectangle is
  // relative to the box, hence the added box->x().
  if (auto* box = qobject_cast<QCheckBox*>(button)) {
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    return {box->x() + contents.x(), box->y(), width, box->height()};
  }
  // Centred, with room for the button's bevel on either side.
  constexpr int kBevel = 4;
  // With x 10, a width of 75 and a text 41 wide, left is 10 + 34 / 2 = 27; the bevel then makes
  // the rectangle start at 23 and span 49.
  const int left = button->x() + (button->width() - width) / 2;
  return {left - kBevel, button->y(), width + 2 * kBevel, button->height()};
}

// The rows of `image` within `box` that hold ink.
int inked_rows(const QImage& image, const QRect& box) {
  // A row counts once however many dark pixels it has: the inner loop stops at the first one with
  // a grey value below 128, and the bool adds 0 or 1. QRect's bottom() and right() are the last
  // pixels inside, hence the <= in both loops. The box has to lie within the image, as pixel()
  // needs valid coordinates.
  int rows = 0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    bool ink = false;
    for (int x = box.left(); x <= box.right() && !ink; ++x) ink = qGray(image.pixel(x, y)) < 128;
    rows += ink;
  }
  return rows;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table
// whose rows the slot of the same name fetches one at a time. The tests of the window each build
// their own Windows, so a load, a click or a recorded message in one test or row does not reach
// the next. Files go in through windows.load(), and what the program tells the user is read back
// from windows.dialogs.messages.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Shared by all tests and removed with the test object, so files of earlier tests and rows are
  // still there. No test may write "missing.fa", since unreadableFileStopsTheLoad relies on its
  // absence.
  QTemporaryDir dir_;

 private slots:
  // Pins the state before any load. Viewing a stretch and the tandem search are off until a load
  // brings letters, while loading and the pattern search are on from the start.
  void startsIdle() {
    Windows windows;
    MainWindow& form = windows.main;
    QCOMPARE(form.windowTitle(), QStringLiteral("Rovalta v. 1.5p  rovalta.example"));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(form.minimumSize(), QSize(620, 592));
    QCOMPARE(form.maximumSize(), QSize(620, 592));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));

    QVERIFY(!control(form, named::kFetch)->isEnabled());
    QVERIFY(!control(form, named::kTandemSearch)->isEnabled());
    QVERIFY(control(form, named::kLoad)->isEnabled());
    QVERIFY(control(form, named::kPatternSearch)->isEnabled());
    QVERIFY(!control(form, named::kBudget)->isEnabled());
    QVERIFY(control<QCheckBox>(form, named::kExcludeDuplicates)->isChecked());
    // isVisibleTo() asks whether the control would show if the form did, so the answer does not
    // depend on the form being on screen; isVisible() would be false for every child of a form not
    // yet shown.
    QVERIFY(!control(form, named::kProgressBar)->isVisibleTo(&form));
    QVERIFY(!control<QTimer>(form, named::kProgressTimer)->isActive());
    QCOMPARE(control<QTimer>(form, named::kProgressTimer)->interval(), 5000);
    // These controls exist but stay hidden. ListBox1 is still filled by a load, and the load tests
    // read the file names from it.
    for (const char* hidden : {"Button2", "Button5", "Button6", "ListBox1"})
      QVERIFY2(!control(form, hidden)->isVisibleTo(&form), hidden);
    for (const QString& empty : {named::kFound, named::kProcessed, named::kCharacterCount})
      QVERIFY2(control<QLabel>(form, empty)->text().isEmpty(), qPrintable(empty));
    QVERIFY(!windows.results.isVisible());
    QCOMPARE(windows.results.windowTitle(), QStringLiteral("Список найденных повторов"));
  }

  // Each row is a sequence of clicks on check boxes. Two clicks on the mismatch box cancel out, so
  // the field must go back to disabled, and no click on another box may switch it either way.
  void budgetFollowsTheMismatchBox_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("edit5_enabled");
    QTest::newRow("errors allowed") << QStringList{named::kMismatches} << true;
    QTest::newRow("errors allowed, then not") << QStringList{named::kMismatches, named::kMismatches} << false;
    QTest::newRow("duplicates box alone") << QStringList{named::kExcludeDuplicates} << false;
    QTest::newRow("complement box alone") << QStringList{named::kComplement, named::kComplement, named::kComplement} << false;
    QTest::newRow("other boxes after errors") << QStringList{named::kMismatches, named::kExcludeDuplicates, named::kComplement} << true;
  }
  void budgetFollowsTheMismatchBox() {
    QFETCH(QStringList, clicks);
    QFETCH(bool, edit5_enabled);
    Windows windows;
    MainWindow& form = windows.main;
    // The text is set while the field is still disabled; enabling or disabling it later must leave
    // the typed budget as it was.
    control<QLineEdit>(form, named::kBudget)->setText(QStringLiteral("3"));
    for (const QString& name : clicks) click(form, name);
    QCOMPARE(control(form, named::kBudget)->isEnabled(), edit5_enabled);
    QCOMPARE(control<QLineEdit>(form, named::kBudget)->text(), QStringLiteral("3"));
  }

  // Each caption lies inside its control and clear of the controls beside
  // it, also the captions that the commands set.
  void captionsFitTheirControls() {
    Windows windows;
    MainWindow& form = windows.main;
    // Nine-digit numbers stand in for the widest captions that a large load or search would set.
    // Without them the labels that start out empty would have no width to check.
    set_caption(control<QLabel>(form, named::kFound), QStringLiteral("Найдено повторов: 340000000"));
    set_caption(control<QLabel>(form, named::kProcessed), QStringLiteral("340000000"));
    set_caption(control<QLabel>(form, named::kCharacterCount), QStringLiteral("Символов: 340000000"));
    // Hidden at start, and the loop below skips hidden siblings; shown here so that a caption
    // running under the bar is caught.
    control<QProgressBar>(form, named::kProgressBar)->show();
    for (QWidget* window : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&windows.results)}) {
      const QList<QWidget*> controls = window->findChildren<QWidget*>();
      // Inside this loop the name control means the widget and hides the fixture's control()
      // helper. findChildren() goes down through the panels, so nested controls are checked as
      // well, each against its own parent.
      for (QWidget* control : controls) {
        if (!control->isVisibleTo(window) ||
            !(qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control)))
          continue;
        const QRect caption = caption_extent(control);
        // A control without an object name is reported by its text, so that a failure still says
        // which one it is.
        const QString name =
            control->objectName().isEmpty() ? control->property("text").toString() : control->objectName();
        // Labels are left out of this check: their rectangle is measured from the text alone. They
        // still have to end inside the parent and stay clear of their neighbours.
        if (!qobject_cast<QLabel*>(control)) QVERIFY2(control->geometry().contains(caption), qPrintable(name));
        // right() is the last column inside the rectangle, so in a parent 100 wide a caption may
        // end at 99 and no further.
        QVERIFY2(caption.right() < control->parentWidget()->width(), qPrintable(name));
        // Children of one parent share a coordinate system, so geometry() can be compared with the
        // caption directly. children() also holds objects that are no widgets, such as timers and
        // layouts, which the cast filters out.
        for (QObject* sibling_object : control->parentWidget()->children()) {
          auto* sibling = qobject_cast<QWidget*>(sibling_object);
          if (!sibling || sibling == control || !sibling->isVisibleTo(window)) continue;
          // The sibling's whole geometry counts, not just its caption: an empty part of a
          // neighbour lying over the text is a failure too.
          QVERIFY2(!sibling->geometry().intersects(caption),
                   qPrintable(name + " under " + sibling->property("text").toString()));
        }
      }
    }
  }

  // "Найдено повторов" keeps its place, 3 pixels above the top of its
  // panel, and its text shows whole: the panel cuts off no row of it.
  void foundCountShowsWhole() {
    Windows windows;
    auto* found = control<QLabel>(windows.main, named::kFound);
    set_caption(found, QStringLiteral("Найдено повторов: 340000000"));
    // The label starts 3 pixels above the panel's top edge, so its upper rows are cut off. The
    // test holds as long as those rows are blank.
    QCOMPARE(found->pos(), QPoint(347, -3));
    // Grabbing the panel draws its children clipped to it, as on the screen, whereas the
    // parentless label below with the same text and font has nothing to clip it and gives the full
    // count to compare with.
    const QImage panel = control(windows.main, "Panel3")->grab().toImage();
    QLabel alone(found->text());
    alone.setFont(found->font());
    alone.adjustSize();
    const QImage whole = alone.grab().toImage();
    const int rows = inked_rows(whole, whole.rect());
    // Guards the comparison that follows: two blank images would agree at 0 rows and prove
    // nothing.
    QVERIFY(rows >= 8);
    // The box starts at the panel's row 0 and ends at the label's bottom. For a label 16 high at y
    // -3 that is -3 + 16 = 13 rows, 0 to 12; any ink in the three rows above would make the count
    // fall short.
    QCOMPARE(inked_rows(panel, QRect(found->x(), 0, found->width(), found->y() + found->height())), rows);
  }

  // A field that holds no integer: the conversion's message, then the field
  // has the focus with its text selected, to be typed over; nothing starts.
  void refusedFieldTakesTheFocus_data() {
    // The rows cover the ways a text fails to be an integer: letters, a digit string with a letter
    // on either side, a lone sign, a fraction, an empty field, and 9999999999, which is all digits
    // but above 2147483647, the largest signed 32-bit value. Each field that a command reads is
    // tried with that command.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("view, start") << named::kFetch << named::kViewerStart << "x";
    QTest::newRow("view, count") << named::kFetch << named::kViewerCount << "12a";
    QTest::newRow("tandem, budget") << named::kTandemSearch << named::kBudget << "one";
    QTest::newRow("tandem, start") << named::kTandemSearch << named::kStart << "-";
    QTest::newRow("tandem, step") << named::kTandemSearch << named::kStep << "1.5";
    QTest::newRow("tandem, length") << named::kTandemSearch << named::kMinLength << "20x";
    QTest::newRow("tandem, count") << named::kTandemSearch << named::kRangeEnd << "";
    QTest::newRow("pattern, budget") << named::kPatternSearch << named::kBudget << "?";
    QTest::newRow("pattern, length") << named::kPatternSearch << named::kMinLength << "x20";
    QTest::newRow("pattern, count") << named::kPatternSearch << named::kRangeEnd << "9999999999";
  }
  void refusedFieldTakesTheFocus() {
    QFETCH(QString, command);
    QFETCH(QString, field);
    QFETCH(QString, text);
    Windows windows;
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "viewer.fa", "ACGTNacgt")});
    windows.dialogs.messages.clear();  // the load's note on the lower case
    click(form, named::kMismatches);  // the budget's field takes the focus only when enabled
    // The field's text before the command, to show afterwards that a refused command added
    // nothing, not even an empty line.
    const QString memo = control<QPlainTextEdit>(form, named::kViewerText)->toPlainText();
    auto* refused = control<QLineEdit>(form, field);
    refused->setText(text);
    // Puts the focus elsewhere first, so that finding it in the refused field can only be the
    // command's doing.
    control(form, named::kLoad)->setFocus();
    click(form, command);
    QCOMPARE(windows.dialogs.messages, QStringList{QString::fromStdString(rovalta::invalid_integer_message(text.toStdString()))});
    // focusWidget() gives the form's own focus child, which is known even while the form is not
    // the active window.
    QCOMPARE(form.focusWidget(), refused);
    QCOMPARE(refused->selectedText(), text);
    QCOMPARE(control<QPlainTextEdit>(form, named::kViewerText)->toPlainText(), memo);
    QVERIFY(!windows.results.isVisible());
  }

  void loadShowsHeadersStatisticsAndTotal() {
    Windows windows;
    MainWindow& form = windows.main;
    // The two files differ on purpose: one has CR LF line ends, a > header and Ns, the other LF, a
    // ; header, lower case letters and no final line break. Each holds 6 letters, since line ends
    // and headers do not count as sequence.
    const QString first = write_file(dir_, "first.fa", ">chr1\r\nACGTNN\r\n");
    const QString second = write_file(dir_, "second.fa", ";two\nacgtAC");
    windows.load({first, second});

    QVERIFY(control(form, named::kFetch)->isEnabled());
    QVERIFY(control(form, named::kTandemSearch)->isEnabled());
    QCOMPARE(control<QListWidget>(form, "ListBox1")->count(), 2);
    QCOMPARE(control<QListWidget>(form, "ListBox1")->item(1)->text(), second);
    // The end of the range is set to the number of letters in the store, 6 + 6, and not to the
    // size of the last file.
    QCOMPARE(control<QLineEdit>(form, named::kRangeEnd)->text(), QStringLiteral("12"));
    // The CR of a CR LF header line stays a character of its own.
    QCOMPARE(control<QPlainTextEdit>(form, named::kViewerText)->toPlainText(), QStringLiteral(">chr1\u240D\n;two\n"));
    // Counts the viewer's text: ">chr1" with its CR sign is 6 characters, ";two" is 4, and the two
    // line breaks count 2 each, 6 + 4 + 4 = 14.
    QCOMPARE(control<QLabel>(form, named::kCharacterCount)->text(), QStringLiteral("Символов: 14"));
    // The N line is expected only for the file that has Ns. Of "acgtAC" just the capitals A and C
    // are counted, though all 6 letters take up positions. A range's end is one past its last
    // letter, so the second file starts at the 6 where the first ends.
    const QString statistics = first +
                               ":\nКоличество нуклеотидов С-1\nКоличество нуклеотидов G-1\n"
                               "Количество нуклеотидов A-1\nКоличество нуклеотидов T-1\nКоличество N-2\n"
                               "Хромосома в диапазоне: 0 и 6\n" +
                               second +
                               ":\nКоличество нуклеотидов С-1\nКоличество нуклеотидов G-0\n"
                               "Количество нуклеотидов A-1\nКоличество нуклеотидов T-0\n"
                               "Хромосома в диапазоне: 6 и 12\n";
    QCOMPARE(control<QPlainTextEdit>(form, named::kStatistics)->toPlainText(), statistics);
    QCOMPARE(windows.dialogs.messages,
             QStringList{"Обратите внимание на загруженные файлы:\n\nФайл \"second.fa\" содержит 4 строчные буквы "
                         "(маскированные повторы): статистика не считает строчные буквы, а поиск сравнивает их только "
                         "со строчными."});

    // A second load appends, to the store and to both memos.
    windows.load({second});
    QCOMPARE(control<QLineEdit>(form, named::kRangeEnd)->text(), QStringLiteral("18"));
    // startsWith() against the old text shows that the earlier statistics were kept word for word;
    // the same file loaded again gets a block of its own at 12 to 18.
    QVERIFY(control<QPlainTextEdit>(form, named::kStatistics)->toPlainText().startsWith(statistics));
    QVERIFY(control<QPlainTextEdit>(form, named::kStatistics)->toPlainText().endsWith("Хромосома в диапазоне: 12 и 18\n"));
    QCOMPARE(control<QPlainTextEdit>(form, named::kViewerText)->toPlainText(), QStringLiteral(">chr1\u240D\n;two\n;two\n"));

    // The memo shows its newest line, out of sight as it would otherwise be.
    form.show();
    // The scroll bar's range depends on the field as laid out on the screen, so the window has to
    // be exposed before the load whose scrolling is checked.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    windows.load({second});
    QScrollBar* scroll = control<QPlainTextEdit>(form, named::kStatistics)->verticalScrollBar();
    // Without this the next check would pass for a field that does not scroll at all, with value
    // and maximum both 0.
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());
  }

  void cancelledLoadChangesNothing() {
    Windows windows;
    // An empty list is what a cancelled file dialog gives: the dialog was opened once, no file
    // came back, and the commands that need letters stay off.
    windows.load({});
    QCOMPARE(windows.dialogs.load_dialogs, 1);
    QVERIFY(!control(windows.main, named::kFetch)->isEnabled());
    QVERIFY(!control(windows.main, named::kTandemSearch)->isEnabled());
    QCOMPARE(control<QListWidget>(windows.main, "ListBox1")->count(), 0);
  }

  void unreadableFileStopsTheLoad() {
    Windows windows;
    MainWindow& form = windows.main;
    const QString good = write_file(dir_, "good.fa", "ACGT");
    const QString missing = dir_.filePath("missing.fa");
    // The readable file after the missing one shows that the load stops and does not skip: had the
    // third file been read, the statistics would end with 4 to 8.
    windows.load({good, missing, good});

    QCOMPARE(windows.dialogs.messages.size(), 1);
    QVERIFY(windows.dialogs.messages[0].contains(missing));
    // The first file's 4 letters are in the store, yet the end of the range keeps its 0: a load
    // that stops on an error does not update the field.
    QCOMPARE(control<QLineEdit>(form, named::kRangeEnd)->text(), QStringLiteral("0"));
    QVERIFY(control<QPlainTextEdit>(form, named::kStatistics)->toPlainText().endsWith("Хромосома в диапазоне: 0 и 4\n"));
    // The list names all the files chosen, also those that were never read.
    QCOMPARE(control<QListWidget>(form, "ListBox1")->count(), 3);
    // The file read before the error stays loaded, which is enough for a tandem search.
    QVERIFY(control(form, named::kTandemSearch)->isEnabled());
  }

  // What is odd about the loaded files comes in one box after the load,
  // which goes on as ever; a file that is clearly no FASTA sends none of its
  // "header lines" to Memo3, an ordinary one all of them.
  void loadTellsWhatIsOdd_data() {
    // One row is one load of one or more files. memo3 is the viewer's text afterwards, where
    // accepted header lines go, and edit6 is the end of the range, the number of letters stored.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("contents");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("memo3");
    QTest::addColumn<QString>("edit6");
    const QString heading = QStringLiteral("Обратите внимание на загруженные файлы:\n\n");
    // Added to a file's note when its header lines are withheld, as for the FASTQ and binary rows.
    const QString held_back =
        QStringLiteral("\nСтроки заголовков (от знака > или ; до конца строки) в поле последовательности не "
                       "добавлены.");
    const QString fastq = QStringLiteral("Файл \"reads.fq\" похож на FASTQ: строки качества загружены как "
                                         "последовательность; переведите его в FASTA.") +
                          held_back;
    const QString empty = QStringLiteral("Файл \"empty.fa\" не содержит букв последовательности.");
    const QString binary = QStringLiteral("Файл \"x.bin\" похож на двоичный файл: 112 байт из 1024 — управляющие коды, "
                                          "которых в тексте не бывает; он загружен как есть.") +
                           held_back;
    // The count comes with its noun already inflected, because the rows check the Russian forms: 1
    // and 21 take the singular, 3 another form, and 11 the plural although it ends in 1.
    const auto lower_case = [](const QString& name, const QString& letters) {
      return "Файл \"" + name + "\" содержит " + letters +
             " (маскированные повторы): статистика не считает строчные буквы, а поиск сравнивает их только со "
             "строчными.";
    };
    QByteArray every_byte;  // each byte four times over: 28 of every 256 are control codes
    // Appending a char adds exactly one byte, the zero bytes included.
    for (int i = 0; i < 1024; ++i) every_byte += static_cast<char>(i % 256);
    const QByteArray reads = "@r1\nACGT\n+\nII;>\n";  // a quality line holds markers

    QTest::newRow("plain FASTA") << QStringList{"plain.fa"} << QByteArrayList{">chr1 test\nACGTNACGT\n"}
                                 << QStringList() << ">chr1 test\n"
                                 << "9";
    QTest::newRow("FASTQ") << QStringList{"reads.fq"} << QByteArrayList{reads} << QStringList{heading + fastq} << ""
                           << "10";
    QTest::newRow("empty") << QStringList{"empty.fa"} << QByteArrayList{""} << QStringList{heading + empty} << ""
                           << "0";
    // Headers alone leave the file without letters, so it gets the note on empty files, but it is
    // still FASTA and its headers are shown.
    QTest::newRow("headers only, kept")
        << QStringList{"empty.fa"} << QByteArrayList{">a\n;b\n"} << QStringList{heading + empty} << ">a\n;b\n"
        << "0";
    // 198 letters: the first run of bytes gives 0 to 58 without LF and CR, 57. Byte 59 is ;, which
    // opens a header that lasts until the LF of the next run, so each of the three later runs
    // gives 11 to 58 without CR, 47. 57 + 3 * 47 = 198.
    QTest::newRow("binary") << QStringList{"x.bin"} << QByteArrayList{every_byte} << QStringList{heading + binary}
                            << ""
                            << "198";
    // Here CR ends the lines, so the header shows without the CR sign that a CR LF file leaves
    // behind, and AC and GT make 4 letters.
    QTest::newRow("CR line ends")
        << QStringList{"mac.fa"} << QByteArrayList{">a\rAC\rGT\r"}
        << QStringList{heading + "Файл \"mac.fa\" разбит на строки одним символом CR (текст старой Mac OS): строки "
                                 "прочитаны как обычно."}
        << ">a\n"
        << "4";
    // L four times and I, Q, E, P and F once each make the 9. M, K and V do not count as foreign,
    // being IUPAC codes for ambiguous nucleotides.
    QTest::newRow("protein") << QStringList{"protein.fa"} << QByteArrayList{">p\nMKVLAAGIVGLLLAQEPF\n"}
                             << QStringList{heading + "Файл \"protein.fa\" похож на белок: 9 букв из 18 — не коды "
                                                      "нуклеотидов; он сравнивается как обычный текст."}
                             << ">p\n"
                             << "18";
    // Four files with notes share one box, in the order of loading with a blank line between them.
    // The letters add up to 5 + 3 + 11 + 21 = 40.
    QTest::newRow("lower case, counted in Russian")
        << QStringList{"one.fa", "three.fa", "eleven.fa", "twenty-one.fa"}
        << QByteArrayList{"ACGTa", "acg", QByteArray(11, 'a'), QByteArray(21, 'c')}
        << QStringList{heading + lower_case("one.fa", "1 строчную букву") + "\n\n" +
                       lower_case("three.fa", "3 строчные буквы") + "\n\n" +
                       lower_case("eleven.fa", "11 строчных букв") + "\n\n" +
                       lower_case("twenty-one.fa", "21 строчную букву")}
        << ""
        << "40";
    // Just the plain file's header reaches the viewer, and the plain file has no note. The letters
    // are 10 + 4 + 0 + 198 = 212.
    QTest::newRow("several odd files and a plain one")
        << QStringList{"reads.fq", "plain.fa", "empty.fa", "x.bin"}
        << QByteArrayList{reads, ">chr1\nACGT\n", "", every_byte}
        << QStringList{heading + fastq + "\n\n" + empty + "\n\n" + binary} << ">chr1\n"
        << "212";
    // The read error is told first, and the box still follows for the file loaded before it. As
    // after any failed load the end of the range stays 0, although 10 letters were stored.
    QTest::newRow("a refused file after an odd one")
        << QStringList{"soft.fa", "packed.bz2"} << QByteArrayList{"ACGTacgtnn", "BZh91AY&SY"}
        << QStringList{"Cannot read file \"" + dir_.filePath("packed.bz2") +
                           "\". The file is bzip2-compressed: unpack it first (bunzip2)",
                       heading + lower_case("soft.fa", "6 строчных букв")}
        << ""
        << "0";
  }
  void loadTellsWhatIsOdd() {
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, contents);
    QFETCH(QStringList, messages);
    QFETCH(QString, memo3);
    QFETCH(QString, edit6);
    Windows windows;
    MainWindow& form = windows.main;
    QStringList paths;
    // toStdString() copies by length, so the zero bytes of the binary row reach the file.
    for (int i = 0; i < names.size(); ++i) paths << write_file(dir_, names[i], contents[i].toStdString());
    windows.load(paths);

    QCOMPARE(windows.dialogs.messages, messages);
    QCOMPARE(control<QPlainTextEdit>(form, named::kViewerText)->toPlainText(), memo3);
    QCOMPARE(control<QLineEdit>(form, named::kRangeEnd)->text(), edit6);
    // The statistics of every file loaded, odd or not.
    const QString statistics = control<QPlainTextEdit>(form, named::kStatistics)->toPlainText();
    // Every file that was read has its block, headed by its path; the refused .bz2 file must have
    // none.
    for (const QString& path : paths)
      QCOMPARE(statistics.contains(path + ":\n"), !path.endsWith(".bz2"));
  }

  void overCapacityShowsTheCapacityMessage() {
    // A store of 10 letters: the first file fits with 6, the second would make 11 and is refused,
    // so the end of the range still says 6.
    Windows windows(10);
    windows.load({write_file(dir_, "six.fa", "ACGTAC")});
    QCOMPARE(control<QLineEdit>(windows.main, named::kRangeEnd)->text(), QStringLiteral("6"));
    windows.load({write_file(dir_, "five.fa", "ACGTA")});
    QCOMPARE(windows.dialogs.messages, QStringList{QString::fromStdString(rovalta::capacity_message(10))});
    QCOMPARE(control<QLineEdit>(windows.main, named::kRangeEnd)->text(), QStringLiteral("6"));
  }

  // Between two files the window handles pending events; what comes then
  // must neither start a search on the growing store nor start a second load.
  void commandsWaitForTheLoad() {
    Windows windows;
    MainWindow& form = windows.main;
    // A timer of 0 fires as soon as events are handled, which is during the load, so the three
    // clicks land between the files.
    QTimer::singleShot(0, &form, [&form] {
      click(form, named::kTandemSearch);
      click(form, named::kPatternSearch);
      click(form, named::kLoad);
    });
    windows.load({write_file(dir_, "a.fa", std::string(30, 'A')), write_file(dir_, "c.fa", std::string(30, 'C'))});

    // The one dialog is that of the outer load, so the click on the load command was ignored; both
    // files still arrive whole, 30 + 30 letters.
    QCOMPARE(windows.dialogs.load_dialogs, 1);
    QVERIFY(!windows.results.isVisible());
    QVERIFY(!control<QTimer>(form, named::kProgressTimer)->isActive());
    QVERIFY(windows.dialogs.messages.isEmpty());
    QCOMPARE(control<QLineEdit>(form, named::kRangeEnd)->text(), QStringLiteral("60"));
  }

  void viewer_data() {
    // The stretch asked for is cut to the letters stored, positions 0 to 8 of "ACGTNacgt". From 3
    // with count 10 the six letters 3 to 8 remain; from -2 with count 5 the positions are -2 to 2,
    // which leaves ACG.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("message");
    QTest::newRow("whole") << "0"
                           << "5"
                           << "ACGTN\n"
                           << "";
    QTest::newRow("past the end") << "3"
                                  << "10"
                                  << "TNacgt\n"
                                  << "";
    QTest::newRow("before the start") << "-2"
                                      << "5"
                                      << "ACG\n"
                                      << "";
    QTest::newRow("lower case as stored") << "5"
                                          << "3"
                                          << "acg\n"
                                          << "";
    QTest::newRow("nothing asked") << "0"
                                   << "0"
                                   << "\n"
                                   << "";
    // A start the letters do not reach still adds its empty line, and says why.
    const QString past = QStringLiteral("Позиция %1 лежит за концом загруженных данных: загружено букв: 9, "
                                        "позиции от 0 до 8.");
    QTest::newRow("beyond the data") << "9"
                                     << "3"
                                     << "\n"
                                     << past.arg(9);
    QTest::newRow("the field's default") << "19796365"
                                         << "100"
                                         << "\n"
                                         << past.arg(19796365);
    QTest::newRow("the last letter") << "8"
                                     << "3"
                                     << "t\n"
                                     << "";
    // Positions -5 to -3 hold no letters, so an empty line is added. Unlike a start past the end,
    // this one brings no message.
    QTest::newRow("wholly before the start") << "-5"
                                             << "3"
                                             << "\n"
                                             << "";
    // A field that is no integer stops the command before it writes, so unlike the rows above not
    // even an empty line appears.
    QTest::newRow("start not a number") << "x"
                                        << "5"
                                        << "" << QString::fromStdString(rovalta::invalid_integer_message("x"));
    QTest::newRow("count empty") << "0"
                                 << ""
                                 << "" << QString::fromStdString(rovalta::invalid_integer_message(""));
  }
  void viewer() {
    QFETCH(QString, start);
    QFETCH(QString, count);
    QFETCH(QString, memo);
    QFETCH(QString, message);
    Windows windows;
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "viewer.fa", "ACGTNacgt")});
    windows.dialogs.messages.clear();  // the load's note on the lower case, which loadTellsWhatIsOdd looks at
    control<QLineEdit>(form, named::kViewerStart)->setText(start);
    control<QLineEdit>(form, named::kViewerCount)->setText(count);
    click(form, named::kFetch);
    QCOMPARE(control<QPlainTextEdit>(form, named::kViewerText)->toPlainText(), memo);
    QCOMPARE(windows.dialogs.messages, message.isEmpty() ? QStringList() : QStringList{message});
    // The fields keep what was typed.
    QCOMPARE(control<QLineEdit>(form, named::kViewerStart)->text(), start);
    QCOMPARE(control<QLineEdit>(form, named::kViewerCount)->text(), count);
  }

  // A line break counts as CR LF, and a line goes after a break of its own
  // when the text does not end with one.
  void applicationIconHasEverySize() {
    // The sizes alone would not show that the pictures can be read, so one is also rendered and
    // must not be null.
    const QIcon icon = application_icon();
    QCOMPARE(icon.availableSizes().size(), 6);
    QVERIFY(!icon.pixmap(32).toImage().isNull());
  }

  // Qt's own buttons speak Russian too.
  void qtSpeaksRussian() {
    // The translator has to be in place before the button box is made, since the box looks up the
    // captions of its standard buttons when it creates them.
    QVERIFY(install_qt_translation());
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
  }

  // The count field is left at its default of 100, so the first fetch gives 100 letters and a line
  // break counted as 2, 102 in all.
  void label15CountsTheMemo() {
    Windows windows;
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "long.fa", random_letters(150, 7))});
    control<QLineEdit>(form, named::kViewerStart)->setText("0");
    click(form, named::kFetch);
    QCOMPARE(control<QLabel>(form, named::kCharacterCount)->text(), QStringLiteral("Символов: 102"));

    // The text is set directly, without a command, so the label has to follow the field's own
    // changes.
    control<QPlainTextEdit>(form, named::kViewerText)->setPlainText("AC");
    QCOMPARE(control<QLabel>(form, named::kCharacterCount)->text(), QStringLiteral("Символов: 2"));
    control<QLineEdit>(form, named::kViewerCount)->setText("2");
    click(form, named::kFetch);
    click(form, named::kFetch);
    const QString first_two = QString::fromStdString(random_letters(150, 7).substr(0, 2));
    QCOMPARE(control<QPlainTextEdit>(form, named::kViewerText)->toPlainText(), "AC\n" + first_two + "\n" + first_two);
    // "AC" has no final break, so each fetched line brings one in front of it and leaves none at
    // the end: three lines of 2 letters and two breaks of 2 make 10.
    QCOMPARE(control<QLabel>(form, named::kCharacterCount)->text(), QStringLiteral("Символов: 10"));
  }
};

// The class is defined in a .cpp file, so the meta-object code that moc generates for Q_OBJECT has
// to be included after it, as the next line does; otherwise the program would not link.
ROVALTA_WINDOW_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
