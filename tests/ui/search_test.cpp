// The searches as the windows run them: start, progress, completion, the
// results window with its saved files, and closing during a run.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>

#include "store/conversion.h"
#include "windows_fixture.h"

using namespace rovalta::ui;
using namespace rovalta::ui::testing;

namespace {

const QString kFinished = QStringLiteral("Поиск повторов завершен!");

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
  void verify_idle(const TForm1& form) {
    QVERIFY(form.Button3->isEnabled());
    QVERIFY(form.Button4->isEnabled());
    QVERIFY(form.Button7->isEnabled());
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.ProgressBar1->value(), 0);
    QVERIFY(form.Label12->text().isEmpty());
  }

 private slots:
  // Load, search, refresh, save: every view of the results agrees.
  void tandemSearchFromLoadToSavedFiles() {
    Windows windows;
    TForm1& form = windows.main;
    const std::string letters = repeat_fixture();
    windows.load({write_file(dir_, "repeat.fa", ">fixture\n" + letters + "\n")});
    form.Button4->click();

    QVERIFY(!form.Button3->isEnabled());
    QVERIFY(!form.Button4->isEnabled());
    QVERIFY(!form.Button7->isEnabled());
    QVERIFY(form.Timer1->isActive());
    QVERIFY(form.ProgressBar1->isVisibleTo(&form));
    QCOMPARE(form.ProgressBar1->maximum(), 400);
    QVERIFY(windows.results.isVisible());
    wait_for_completion(windows);
    verify_idle(form);
    QCOMPARE(windows.dialogs.messages, QStringList{kFinished});

    windows.results.Button1->click();
    const QStringList listed = memo_lines(windows.results.Memo1);
    QVERIFY(!listed.isEmpty());
    QCOMPARE(form.Label3->text(), "Найдено повторов: " + QString::number(listed.size()));

    windows.dialogs.file_to_save = dir_.filePath("records.txt");
    windows.results.Button2->click();
    const QList<QByteArray> records = file_lines(read_file(windows.dialogs.file_to_save));
    QCOMPARE(records.size(), listed.size());
    windows.dialogs.file_to_save = dir_.filePath("nucleotides.txt");
    windows.results.Button3->click();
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
    windows.results.Button2->click();
    windows.results.Button3->click();
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), files_before);
  }

  // Closing the results window hides it; the next run shows it again with
  // an empty list. It opens off the main window's first panels.
  void everyRunShowsTheResultsWindow() {
    Windows windows;
    TForm1& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", repeat_fixture())});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Button4->click();
    const QRect first_panel(form.Panel3->mapToGlobal(QPoint(0, 0)), form.Panel3->size());
    QVERIFY(!windows.results.frameGeometry().intersects(first_panel));
    wait_for_completion(windows);
    windows.results.Button1->click();
    QVERIFY(!windows.results.Memo1->toPlainText().isEmpty());
    windows.results.close();
    QVERIFY(!windows.results.isVisible());

    form.Button4->click();
    QVERIFY(windows.results.isVisible());
    QVERIFY(windows.results.Memo1->toPlainText().isEmpty());
    windows.dialogs.messages.clear();
    wait_for_completion(windows);
  }

  void refusedStartChangesNothing_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const auto not_a_number = [](const char* text) {
      return QString::fromStdString(rovalta::invalid_integer_message(text));
    };
    QTest::newRow("step not a number") << "Edit3"
                                       << "x" << not_a_number("x");
    QTest::newRow("disabled budget still read") << "Edit5"
                                                << "" << not_a_number("");
    QTest::newRow("count too large for 32 bits") << "Edit6"
                                                 << "2147483648" << not_a_number("2147483648");
    QTest::newRow("step of 0") << "Edit3"
                               << "0"
                               << "Floating point division by zero";
  }
  void refusedStartChangesNothing() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Windows windows;
    TForm1& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", repeat_fixture())});
    const QMap<QString, QLineEdit*> edits{{"Edit3", form.Edit3}, {"Edit5", form.Edit5}, {"Edit6", form.Edit6}};
    edits[field]->setText(text);
    form.Button4->click();

    QCOMPARE(windows.dialogs.messages, QStringList{message});
    QVERIFY(!windows.results.isVisible());
    QVERIFY(!form.ProgressBar1->isVisibleTo(&form));
    QVERIFY(form.Label3->text().isEmpty());
    verify_idle(form);
  }

  // A range beyond the loaded letters is cut to what fits, and the run goes on.
  void rangeMessageCutsTheCount_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("maximum");
    QTest::newRow("count too large") << "1"
                                     << "1000" << 400;
    QTest::newRow("step of 3") << "3"
                               << "200" << 133;
    QTest::newRow("negative step") << "-1"
                                   << "5" << -400;
  }
  void rangeMessageCutsTheCount() {
    QFETCH(QString, step);
    QFETCH(QString, count);
    QFETCH(int, maximum);
    Windows windows;
    TForm1& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", repeat_fixture())});
    form.Edit3->setText(step);
    form.Edit6->setText(count);
    form.Button4->click();

    const QString range =
        "Диапазон проверки больше чем загруженная последовательность! Максимум:" + QString::number(maximum);
    QCOMPARE(windows.dialogs.messages, QStringList{range});
    QCOMPARE(form.Edit6->text(), QString::number(maximum));
    wait_for_completion(windows);
    verify_idle(form);
  }

  // The bar stops at its maximum while Label12 shows the count itself.
  void progressShowsTheStoreCounts() {
    Windows windows;
    TForm1& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", repeat_fixture())});
    form.Edit6->setText("2");  // three iterations, at 0, 1 and 2
    form.Button4->click();
    QCOMPARE(form.ProgressBar1->maximum(), 2);
    wait_for_completion(windows);
    QCOMPARE(form.Label3->text(), QStringLiteral("Найдено повторов: 0"));

    form.Timer1Timer();
    QCOMPARE(form.ProgressBar1->value(), 2);
    QCOMPARE(form.Label12->text(), QStringLiteral("3"));
    form.Timer1Timer();
    QCOMPARE(form.Label12->text(), QStringLiteral("3"));
  }

  // A stretch fetched into the pattern field is found where it repeats.
  void patternSearchTakesMemo3() {
    Windows windows;
    TForm1& form = windows.main;
    windows.load({write_file(dir_, "repeat.fa", ">fixture\n" + repeat_fixture())});
    form.Memo3->setPlainText("acgt N 12\n");  // no capital A, C, G or T
    form.Edit1->setText("50");
    form.Edit7->setText("30");
    form.Button1->click();
    form.Button7->click();
    QVERIFY(windows.results.isVisible());
    wait_for_completion(windows);
    verify_idle(form);
    windows.results.Button1->click();
    const QStringList listed = memo_lines(windows.results.Memo1);
    QVERIFY(!listed.isEmpty());
    QVERIFY(listed.first().startsWith("0/"));
    QCOMPARE(form.Label3->text(), "Найдено повторов: " + QString::number(listed.size()));
  }

  // Before any load the pattern search runs on the empty store, and its
  // completion enables the tandem search as well.
  void patternSearchBeforeAnyLoad() {
    Windows windows;
    TForm1& form = windows.main;
    form.Memo3->setPlainText("ACGTACGTACGTACGTACGTACGT");
    form.Button7->click();
    wait_for_completion(windows);
    verify_idle(form);
    QCOMPARE(form.Label3->text(), QStringLiteral("Найдено повторов: 0"));
  }

  // A whole-genome search builds the index first, and the number beside the
  // bar says so until the first search index is done.
  void longSearchShowsTheIndexBuild() {
    Windows windows(3'000'000);
    TForm1& form = windows.main;
    windows.load({write_file(dir_, "genome.fa", random_letters(3'000'000, 8))});
    form.Button4->click();
    bool shown = false;
    for (int tick = 0; tick < 2000 && !shown && !windows.dialogs.messages.contains(kFinished); ++tick) {
      form.Timer1Timer();
      shown = form.Label12->text() == QStringLiteral("Индекс…");
      QTest::qWait(1);
    }
    QVERIFY(shown);
    wait_for_completion(windows);
    verify_idle(form);
  }

  // Refreshing and saving again and again while a run appends records: each
  // list and each file holds whole records only, and the last ones agree.
  void refreshAndSaveDuringARun() {
    Windows windows(400'000);
    TForm1& form = windows.main;
    std::string letters = random_letters(200'000, 5);
    for (std::size_t at = 0; at + 1'000 < letters.size(); at += 5'000) letters.replace(at + 2'500, 40, letters.substr(at, 40));
    windows.load({write_file(dir_, "repeats.fa", letters)});
    form.CheckBox1->click();  // errors mode: slow enough to be caught in the middle
    form.Edit5->setText("2");
    form.Button4->click();
    windows.dialogs.file_to_save = dir_.filePath("during.txt");
    const auto whole_records = [](const QByteArray& line) {
      for (const QByteArray& record : line.split('\r'))
        if (!record.isEmpty() && record.count('/') != 3) return false;
      return true;
    };
    int saves = 0;
    while (!windows.dialogs.messages.contains(kFinished)) {
      windows.results.Button1->click();
      windows.results.Button2->click();
      ++saves;
      for (const QByteArray& line : file_lines(read_file(windows.dialogs.file_to_save))) QVERIFY(whole_records(line));
      QTest::qWait(5);
    }
    QVERIFY(saves > 1);
    verify_idle(form);
    windows.results.Button1->click();
    windows.results.Button2->click();
    QCOMPARE(file_lines(read_file(windows.dialogs.file_to_save)).size(), memo_lines(windows.results.Memo1).size());
  }

  // Closing the main window stops a long run before the store goes: no
  // position is processed after the close, no completion comes, and the
  // window can be destroyed.
  void closeDuringRunStopsIt() {
    auto windows = std::make_unique<Windows>(300'000);
    TForm1& form = windows->main;
    windows->load({write_file(dir_, "long.fa", random_letters(300'000, 3))});
    form.CheckBox1->click();  // errors mode: seconds of work per thousand indices
    form.Edit5->setText("3");
    form.Button4->click();
    QVERIFY(!form.Button4->isEnabled());

    form.close();
    QVERIFY(!form.Timer1->isActive());
    form.Timer1Timer();
    const QString processed_at_close = form.Label12->text();
    QTest::qWait(100);
    form.Timer1Timer();
    QCOMPARE(form.Label12->text(), processed_at_close);
    QVERIFY(windows->dialogs.messages.isEmpty());
    windows.reset();
  }
};

ROVALTA_WINDOW_TEST_MAIN(SearchTest)
#include "search_test.moc"
