// The searches as the windows run them: start, progress, completion, the
// results window with its saved files, and closing during a run.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "store/conversion.h"
#include "windows_fixture.h"

using namespace rovalta::ui;
using namespace rovalta::ui::testing;

namespace {

const QString kFinished = QStringLiteral("Поиск повторов завершен!");
// Letters enough for a run that builds the index first, and for long enough
// (some tenths of a second) to be seen.
constexpr std::int32_t kLongGenome = 20'000'000;

// 400 random letters in which the 30 at 50 come again at 250.
std::string repeat_fixture() {
  std::string letters = random_letters(400, 1);
  letters.replace(250, 30, letters.substr(50, 30));
  return letters;
}

QStringList memo_lines(const QPlainTextEdit* memo) {
  QStringList lines = memo->toPlainText().split(u'\n');
  if (lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Lines of a saved file: each ends with CR LF.
QList<QByteArray> file_lines(const QByteArray& bytes) {
  QList<QByteArray> lines = bytes.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QByteArray& line : lines) {
    if (!line.endsWith('\r')) qFatal("line without CR LF: %s", line.constData());
    line.chop(1);
  }
  return lines;
}

}  // namespace

class SearchTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  void wait_for_completion(Windows& windows) { QTRY_VERIFY(windows.dialogs.messages.contains(kFinished)); }

  // The window at rest: after a run, or loaded and with no run started.
  void verify_idle(const MainWindow& form) {
    QVERIFY(control(form, named::kLoad)->isEnabled());
    QVERIFY(control(form, named::kTandemSearch)->isEnabled());
    QVERIFY(control(form, named::kPatternSearch)->isEnabled());
    QVERIFY(!control<QTimer>(form, named::kProgressTimer)->isActive());
    QCOMPARE(control<QProgressBar>(form, named::kProgressBar)->value(), 0);
    QVERIFY(control<QLabel>(form, named::kProcessed)->text().isEmpty());
  }

 private slots:
  // Load, search, refresh, save: every view of the results agrees.
  void tandemSearchFromLoadToSavedFiles() {
    Windows windows;
    MainWindow& form = windows.main;
    const std::string letters = repeat_fixture();
    windows.load({write_file(dir_, "repeat.fa", ">fixture\n" + letters + "\n")});
    click(form, named::kTandemSearch);

    QVERIFY(!control(form, named::kLoad)->isEnabled());
    QVERIFY(!control(form, named::kTandemSearch)->isEnabled());
    QVERIFY(!control(form, named::kPatternSearch)->isEnabled());
    QVERIFY(control<QTimer>(form, named::kProgressTimer)->isActive());
    QVERIFY(control(form, named::kProgressBar)->isVisibleTo(&form));
    QCOMPARE(control<QProgressBar>(form, named::kProgressBar)->maximum(), 0);  // busy
    QVERIFY(windows.results.isVisible());
    wait_for_completion(windows);
    verify_idle(form);
    QCOMPARE(control<QProgressBar>(form, named::kProgressBar)->maximum(), 400);
    QCOMPARE(windows.dialogs.messages, QStringList{kFinished});

    click(windows.results, named::kRefresh);
    const QStringList listed = memo_lines(control<QPlainTextEdit>(windows.results, named::kResultsList));
    QVERIFY(!listed.isEmpty());
    QCOMPARE(control<QLabel>(form, named::kFound)->text(), "Найдено повторов: " + QString::number(listed.size()));

    windows.dialogs.file_to_save = dir_.filePath("records.txt");
    click(windows.results, named::kSaveRecords);
    const QList<QByteArray> records = file_lines(read_file(windows.dialogs.file_to_save));
    QCOMPARE(records.size(), listed.size());
    windows.dialogs.file_to_save = dir_.filePath("nucleotides.txt");
    click(windows.results, named::kSaveNucleotides);
    const QList<QByteArray> nucleotides = file_lines(read_file(windows.dialogs.file_to_save));
    QCOMPARE(nucleotides.size(), listed.size());

    for (qsizetype i = 0; i < records.size(); ++i) {
      // The list shows a slot's records separated by blanks instead of CR.
      QCOMPARE(listed[i], QString::fromLatin1(records[i]).replace(u'\r', u' ').trimmed());
      const QList<QByteArray> first = records[i].split('\r').first().split('/');
      const std::string expected = letters.substr(first[0].toULongLong(), first[2].toULongLong());
      QCOMPARE(nucleotides[i].toStdString(), expected);
    }
    QCOMPARE(windows.dialogs.messages.size(), 1);

    // A cancelled save writes nothing.
    const QStringList files_before = QDir(dir_.path()).entryList(QDir::Files);
    windows.dialogs.file_to_save.clear();
    click(windows.results, named::kSaveRecords);
    click(windows.results, named::kSaveNucleotides);
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), files_before);
  }

  // Closing the results window hides it; the next run shows it again with
  // an empty list. It opens off the main window's first panels.
  void everyRunShowsTheResultsWindow() {
    Windows windows;
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", repeat_fixture())});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    click(form, named::kTandemSearch);
    const QWidget* load_panel = control(form, "Panel3");
    const QRect first_panel(load_panel->mapToGlobal(QPoint(0, 0)), load_panel->size());
    QVERIFY(!windows.results.frameGeometry().intersects(first_panel));
    wait_for_completion(windows);
    click(windows.results, named::kRefresh);
    QVERIFY(!control<QPlainTextEdit>(windows.results, named::kResultsList)->toPlainText().isEmpty());
    windows.results.close();
    QVERIFY(!windows.results.isVisible());

    click(form, named::kTandemSearch);
    QVERIFY(windows.results.isVisible());
    QVERIFY(control<QPlainTextEdit>(windows.results, named::kResultsList)->toPlainText().isEmpty());
    windows.dialogs.messages.clear();
    wait_for_completion(windows);
  }

  // A search that would compare more than 5 * 10^10 pairs of copies asks first:
  // No leaves the window idle, Yes starts it.
  void searchBeyondTheBoundAsksFirst() {
    for (const bool yes : {false, true}) {
      Windows windows;
      MainWindow& form = windows.main;
      windows.load({write_file(dir_, "poly-a.fa", ">a\n" + std::string(150'000, 'A') + "\n")});
      windows.dialogs.messages.clear();
      windows.dialogs.confirm_answer = yes;
      click(form, named::kTandemSearch);
      QTRY_COMPARE(windows.dialogs.questions.size(), 1);
      QVERIFY(windows.dialogs.questions[0].startsWith("This search would compare about "));
      QVERIFY(windows.dialogs.messages.isEmpty());
      // Yes runs it at once (the window stops it when it closes); No does nothing.
      QCOMPARE(control<QTimer>(form, named::kProgressTimer)->isActive(), yes);
      if (!yes) verify_idle(form);
    }
  }

  void refusedStartChangesNothing_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const auto not_a_number = [](const char* text) {
      return QString::fromStdString(rovalta::invalid_integer_message(text));
    };
    QTest::newRow("step not a number") << named::kStep
                                       << "x" << not_a_number("x");
    QTest::newRow("disabled budget still read") << named::kBudget
                                                << "" << not_a_number("");
    QTest::newRow("count too large for 32 bits") << named::kRangeEnd
                                                 << "2147483648" << not_a_number("2147483648");
    QTest::newRow("step of 0") << named::kStep
                               << "0"
                               << "Floating point division by zero";
  }
  void refusedStartChangesNothing() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Windows windows;
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", repeat_fixture())});
    control<QLineEdit>(form, field)->setText(text);
    click(form, named::kTandemSearch);

    QCOMPARE(windows.dialogs.messages, QStringList{message});
    QVERIFY(!windows.results.isVisible());
    QVERIFY(!control(form, named::kProgressBar)->isVisibleTo(&form));
    QVERIFY(control<QLabel>(form, named::kFound)->text().isEmpty());
    verify_idle(form);
  }

  // A search that the memory left cannot hold is refused before it starts,
  // saying what it needs; with the memory, the same search runs.
  void searchBeyondTheMemoryLeftIsRefused() {
    std::size_t left = 1 << 20;
    Windows windows(1'000'000, [&left] { return std::optional<std::size_t>(left); });
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", repeat_fixture())});
    click(form, named::kTandemSearch);
    QCOMPARE(windows.dialogs.messages.size(), 1);
    QVERIFY2(windows.dialogs.messages[0].startsWith(QStringLiteral("Для этого поиска нужно около ")) &&
                 windows.dialogs.messages[0].contains(QStringLiteral("а свободно лишь 0.0 ГБ: поиск не начат")),
             qPrintable(windows.dialogs.messages[0]));
    QVERIFY(!windows.results.isVisible());
    QVERIFY(control<QLabel>(form, named::kFound)->text().isEmpty());
    verify_idle(form);

    left = std::size_t{1} << 40;
    windows.dialogs.messages.clear();
    click(form, named::kTandemSearch);
    wait_for_completion(windows);
    QCOMPARE(windows.dialogs.messages, QStringList{kFinished});
  }

  // Records far more than a window can show (duplicates kept on a run of
  // one letter) are listed up to a bound, in order, with a message that says
  // so; the save still writes them all.
  void aListPastTheBoundShowsItsFirstRecordsAndSaysSo() {
    Windows windows;
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "run.fa", ">a\n" + std::string(1'600, 'A') + "\n")});
    control<QCheckBox>(form, named::kExcludeDuplicates)->setChecked(false);
    click(form, named::kTandemSearch);
    wait_for_completion(windows);
    windows.dialogs.messages.clear();

    click(windows.results, named::kRefresh);
    QCOMPARE(windows.dialogs.messages.size(), 1);
    QVERIFY2(windows.dialogs.messages[0].startsWith(QStringLiteral("Список показан не целиком: в окне ")) &&
                 windows.dialogs.messages[0].endsWith(QStringLiteral("кнопка «Сохранить в файл повторы».")),
             qPrintable(windows.dialogs.messages[0]));
    const QString shown = control<QPlainTextEdit>(windows.results, named::kResultsList)->toPlainText();
    QVERIFY(shown.size() <= 4 << 20);
    windows.dialogs.file_to_save = dir_.filePath("all.txt");
    click(windows.results, named::kSaveRecords);
    const QList<QByteArray> records = file_lines(read_file(windows.dialogs.file_to_save));
    const QStringList listed = memo_lines(control<QPlainTextEdit>(windows.results, named::kResultsList));
    QVERIFY(listed.size() < records.size());
    // Whole records in the order of the file: every line but the last is a
    // whole slot, the last the first records of its slot.
    for (qsizetype i = 0; i + 1 < listed.size(); ++i)
      QCOMPARE(listed[i], QString::fromLatin1(records[i]).replace(u'\r', u' ').trimmed());
    const QString last = QString::fromLatin1(records[listed.size() - 1]).replace(u'\r', u' ').trimmed();
    QVERIFY(last.startsWith(listed.last()));
    QVERIFY(windows.dialogs.messages[0].contains(QStringLiteral(" из %1 строк").arg(records.size())));
  }

  // A range beyond the loaded letters is cut to what fits, and the run goes
  // on; the exact mode still searches the range as typed.
  void rangeMessageCutsTheCount_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("processed");
    QTest::newRow("count too large") << "1"
                                     << "1000" << 400 << 380;
    // 67 iterations, not the 44 of the cut count
    QTest::newRow("step of 3") << "3"
                               << "200" << 133 << 68;
    // no iteration, where the cut count would give one
    QTest::newRow("negative step") << "-1"
                                   << "5" << -400 << 0;
  }
  void rangeMessageCutsTheCount() {
    QFETCH(QString, step);
    QFETCH(QString, count);
    QFETCH(int, maximum);
    QFETCH(int, processed);
    Windows windows;
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", repeat_fixture())});
    control<QLineEdit>(form, named::kStep)->setText(step);
    control<QLineEdit>(form, named::kRangeEnd)->setText(count);
    click(form, named::kTandemSearch);

    const QString range =
        "Диапазон проверки больше чем загруженная последовательность! Максимум:" + QString::number(maximum);
    QCOMPARE(windows.dialogs.messages, QStringList{range});
    QCOMPARE(control<QLineEdit>(form, named::kRangeEnd)->text(), QString::number(maximum));
    wait_for_completion(windows);
    verify_idle(form);
    form.show_progress();
    QCOMPARE(control<QLabel>(form, named::kProcessed)->text(), QString::number(processed));
  }

  // The bar, busy until the first count, then runs to the range's end; it
  // stops at its maximum while Label12 shows the count itself.
  void progressShowsTheStoreCounts() {
    Windows windows;
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", repeat_fixture())});
    control<QLineEdit>(form, named::kRangeEnd)->setText("2");  // three iterations, at 0, 1 and 2
    click(form, named::kTandemSearch);
    QCOMPARE(control<QProgressBar>(form, named::kProgressBar)->maximum(), 0);
    wait_for_completion(windows);
    QCOMPARE(control<QProgressBar>(form, named::kProgressBar)->maximum(), 2);
    QCOMPARE(control<QLabel>(form, named::kFound)->text(), QStringLiteral("Найдено повторов: 0"));

    form.show_progress();
    QCOMPARE(control<QProgressBar>(form, named::kProgressBar)->value(), 2);
    QCOMPARE(control<QLabel>(form, named::kProcessed)->text(), QStringLiteral("3"));
    form.show_progress();
    QCOMPARE(control<QLabel>(form, named::kProcessed)->text(), QStringLiteral("3"));
  }

  // The bar and the number beside it say in their tooltip how many
  // positions of how many are processed, and what share: from the start,
  // with each count, and after the end, when the number is gone, the last
  // search's.
  void progressTipGivesTheTotalAndShare_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("first_tip");
    QTest::addColumn<QString>("last_tip");
    // The last 20 positions start no stretch of the minimum length.
    QTest::newRow("whole range") << "1" << "400" << "обработано 0 из 400 позиций (0 %)"
                                 << "Последний поиск: обработано 380 из 400 позиций (95 %)";
    QTest::newRow("21, one position more") << "1" << "21" << "обработано 0 из 21 позиции (0 %)"
                                           << "Последний поиск: обработано 22 из 21 позиции (100 %)";
    QTest::newRow("11") << "1" << "11" << "обработано 0 из 11 позиций (0 %)"
                        << "Последний поиск: обработано 12 из 11 позиций (100 %)";
    QTest::newRow("no position") << "-1" << "5" << "обработано 0 из 0 позиций" << "Последний поиск: обработано 0 из 0 позиций";
  }
  void progressTipGivesTheTotalAndShare() {
    QFETCH(QString, step);
    QFETCH(QString, count);
    QFETCH(QString, first_tip);
    QFETCH(QString, last_tip);
    Windows windows;
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", repeat_fixture())});
    control<QLineEdit>(form, named::kStep)->setText(step);
    control<QLineEdit>(form, named::kRangeEnd)->setText(count);
    click(form, named::kTandemSearch);
    const auto* bar = control<QProgressBar>(form, named::kProgressBar);
    const auto* processed = control<QLabel>(form, named::kProcessed);
    QCOMPARE(bar->toolTip(), first_tip);
    wait_for_completion(windows);
    QCOMPARE(bar->toolTip(), last_tip);
    QCOMPARE(processed->toolTip(), last_tip);
    QVERIFY(processed->text().isEmpty());
  }

  // In the middle of a run the share stays below 100 % and agrees with the
  // number beside the bar.
  void progressTipDuringARun() {
    Windows windows(300'000);
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "long.fa", random_letters(300'000, 3))});
    click(form, named::kMismatches);  // errors mode: seconds of work per thousand indices
    control<QLineEdit>(form, named::kBudget)->setText("3");
    click(form, named::kTandemSearch);
    const auto* processed = control<QLabel>(form, named::kProcessed);
    bool counted = false;
    QTRY_VERIFY((form.show_progress(), processed->text().toLongLong(&counted) > 0 && counted));
    const std::int64_t done = processed->text().toLongLong();
    QVERIFY(done < 300'000);
    const long share = std::min(std::lround(done / 3000.0), 99L);
    QCOMPARE(control<QProgressBar>(form, named::kProgressBar)->toolTip(),
             QStringLiteral("обработано %1 из 300000 позиций (%2 %)").arg(done).arg(share));
    form.close();
  }

  // A stretch fetched into the pattern field is found where it repeats.
  void patternSearchTakesMemo3() {
    Windows windows;
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", ">fixture\n" + repeat_fixture())});
    control<QPlainTextEdit>(form, named::kViewerText)->setPlainText("acgt N 12\n");  // no capital A, C, G or T
    control<QLineEdit>(form, named::kViewerStart)->setText("50");
    control<QLineEdit>(form, named::kViewerCount)->setText("30");
    click(form, named::kFetch);
    click(form, named::kPatternSearch);
    QVERIFY(windows.results.isVisible());
    wait_for_completion(windows);
    verify_idle(form);
    click(windows.results, named::kRefresh);
    const QStringList listed = memo_lines(control<QPlainTextEdit>(windows.results, named::kResultsList));
    QVERIFY(!listed.isEmpty());
    QVERIFY(listed.first().startsWith("0/"));
    QCOMPARE(control<QLabel>(form, named::kFound)->text(), "Найдено повторов: " + QString::number(listed.size()));
  }

  // Before any load the pattern search runs on the empty store, and its
  // completion enables the tandem search as well.
  void patternSearchBeforeAnyLoad() {
    Windows windows;
    MainWindow& form = windows.main;
    control<QPlainTextEdit>(form, named::kViewerText)->setPlainText("ACGTACGTACGTACGTACGTACGT");
    click(form, named::kPatternSearch);
    wait_for_completion(windows);
    verify_idle(form);
    QCOMPARE(control<QLabel>(form, named::kFound)->text(), QStringLiteral("Найдено повторов: 0"));
  }

  // A whole-genome search builds the index first. From the click on the bar
  // is busy, and the number beside it says "Индекс…" while the index is
  // built, before the first count; the end shows the counts as before.
  void longSearchShowsTheIndexBuildAtOnce() {
    Windows windows(kLongGenome);
    MainWindow& form = windows.main;
    windows.load({write_file(dir_, "genome.fa", random_letters(kLongGenome, 8))});
    click(form, named::kTandemSearch);
    const auto* bar = control<QProgressBar>(form, named::kProgressBar);
    QCOMPARE(bar->maximum(), 0);
    bool shown = false;
    // Until the first count gives the bar its range.
    while (bar->maximum() == 0) {
      shown = shown || control<QLabel>(form, named::kProcessed)->text() == QStringLiteral("Индекс…");
      QTest::qWait(5);
    }
    QVERIFY(shown);
    wait_for_completion(windows);
    verify_idle(form);
    QCOMPARE(bar->maximum(), kLongGenome);
    click(windows.results, named::kRefresh);
    const QStringList found = memo_lines(control<QPlainTextEdit>(windows.results, named::kResultsList));
    QCOMPARE(control<QLabel>(form, named::kFound)->text(), QStringLiteral("Найдено повторов: %1").arg(found.size()));
  }

  // Refreshing and saving again and again while a run appends records: each
  // list and each file holds whole records only, and the last ones agree.
  void refreshAndSaveDuringARun() {
    Windows windows(400'000);
    MainWindow& form = windows.main;
    std::string letters = random_letters(200'000, 5);
    for (std::size_t at = 0; at + 1'000 < letters.size(); at += 5'000) letters.replace(at + 2'500, 40, letters.substr(at, 40));
    windows.load({write_file(dir_, "repeats.fa", letters)});
    click(form, named::kMismatches);  // errors mode: slow enough to be caught in the middle
    control<QLineEdit>(form, named::kBudget)->setText("2");
    click(form, named::kTandemSearch);
    windows.dialogs.file_to_save = dir_.filePath("during.txt");
    const auto whole_records = [](const QByteArray& line) {
      for (const QByteArray& record : line.split('\r'))
        if (!record.isEmpty() && record.count('/') != 3) return false;
      return true;
    };
    int saves = 0;
    while (!windows.dialogs.messages.contains(kFinished)) {
      click(windows.results, named::kRefresh);
      click(windows.results, named::kSaveRecords);
      ++saves;
      for (const QByteArray& line : file_lines(read_file(windows.dialogs.file_to_save))) QVERIFY(whole_records(line));
      QTest::qWait(5);
    }
    QVERIFY(saves > 1);
    verify_idle(form);
    click(windows.results, named::kRefresh);
    click(windows.results, named::kSaveRecords);
    QCOMPARE(file_lines(read_file(windows.dialogs.file_to_save)).size(),
             memo_lines(control<QPlainTextEdit>(windows.results, named::kResultsList)).size());
  }

  // Closing the main window stops a long run before the store goes: no
  // position is processed after the close, no completion comes, and the
  // window can be destroyed.
  void closeDuringRunStopsIt() {
    auto windows = std::make_unique<Windows>(300'000);
    MainWindow& form = windows->main;
    windows->load({write_file(dir_, "long.fa", random_letters(300'000, 3))});
    click(form, named::kMismatches);  // errors mode: seconds of work per thousand indices
    control<QLineEdit>(form, named::kBudget)->setText("3");
    click(form, named::kTandemSearch);
    QVERIFY(!control(form, named::kTandemSearch)->isEnabled());

    form.close();
    QVERIFY(!control<QTimer>(form, named::kProgressTimer)->isActive());
    form.show_progress();
    const QString processed_at_close = control<QLabel>(form, named::kProcessed)->text();
    QTest::qWait(100);
    form.show_progress();
    QCOMPARE(control<QLabel>(form, named::kProcessed)->text(), processed_at_close);
    QVERIFY(windows->dialogs.messages.isEmpty());
    windows.reset();
  }
};

ROVALTA_WINDOW_TEST_MAIN(SearchTest)
#include "search_test.moc"
