// The repeat families and repeat coverage windows that the results list's
// menu opens after a tandem search.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

#include "results/repeat_families.h"
#include "run/search_run.h"
#include "store/loader.h"
#include "ui/coverage_window.h"
#include "ui/families_window.h"
#include "windows_fixture.h"

using namespace rovalta;
using namespace rovalta::ui;
using namespace rovalta::ui::testing;

namespace {

const QString kFinished = QStringLiteral("Поиск повторов завершен!");
const QString kFamiliesEntry = QStringLiteral("Семейства повторов…");
const QString kCoverageEntry = QStringLiteral("Покрытие повторами…");
const QStringList kReverseComplement = {"CheckBox2", "CheckBox4"};
constexpr int kElement = 40;

std::string reverse_complement(const std::string& letters) {
  std::string turned(letters.rbegin(), letters.rend());
  for (char& x : turned) x = x == 'A' ? 'T' : x == 'T' ? 'A' : x == 'C' ? 'G' : 'C';
  return turned;
}

// Two records of random letters: one element planted at chrA:300,
// chrB:200 and chrB:1500, another at chrA:600 and, reverse complemented,
// at chrB:900. The letters beside the copies differ, so that no pair
// reaches past the planted ones.
struct Planted {
  std::string a = rovalta::testing::random_letters(1000, 21);
  std::string b = rovalta::testing::random_letters(2000, 22);
  std::string direct = rovalta::testing::random_letters(kElement, 23);
  std::string inverted = rovalta::testing::random_letters(kElement, 24);

  Planted() {
    const auto plant = [](std::string& letters, int at, const std::string& element, char left, char right) {
      letters.replace(static_cast<std::size_t>(at), element.size(), element);
      letters[static_cast<std::size_t>(at - 1)] = left;
      letters[static_cast<std::size_t>(at) + element.size()] = right;
    };
    plant(a, 300, direct, 'A', 'A');
    plant(b, 200, direct, 'C', 'C');
    plant(b, 1500, direct, 'G', 'G');
    // A flank pairs with the other copy's opposite flank, complemented.
    plant(a, 600, inverted, 'A', 'C');
    plant(b, 900, reverse_complement(inverted), 'C', 'A');
  }
  std::string fasta() const { return ">chrA\n" + a + "\n>chrB\n" + b + "\n"; }
};

// The entry of the results list's menu named `caption`, as it stands now.
QAction* entry(const QMenu& menu, const QString& caption) {
  for (QAction* action : menu.actions()) {
    if (action->text() == caption) return action;
  }
  qFatal("no entry %s", qPrintable(caption));
}

bool offered(ResultsWindow& results) {
  const std::unique_ptr<QMenu> menu(results.make_list_menu());
  const bool families = entry(*menu, kFamiliesEntry)->isEnabled();
  if (entry(*menu, kCoverageEntry)->isEnabled() != families) qFatal("the two entries disagree");
  return families;
}

void open_from_menu(ResultsWindow& results, const QString& caption) {
  const std::unique_ptr<QMenu> menu(results.make_list_menu());
  entry(*menu, caption)->trigger();
}

QStringList memo_last_lines(const QWidget& main, qsizetype count) {
  const QStringList lines = control<QPlainTextEdit>(main, "Memo3")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
  return lines.mid(std::max<qsizetype>(lines.size() - count, 0));
}

// The coverage rows of the engine's own tandem search of `request` (with
// the window's other defaults) on `fasta`.
std::vector<RepeatCoverage::Row> engine_coverage(const QString& fasta, SearchRequest request) {
  const std::unique_ptr<EngineRun> engine = run_engine(fasta, std::move(request));
  StatusOr<std::vector<RepeatPair>> pairs = pairs_of(engine->run->results(), engine->records);
  if (!pairs.ok()) qFatal("%s", pairs.status().message().c_str());
  RepeatCoverage coverage(engine->records, engine->store.c);
  for (const RepeatPair& pair : *pairs) coverage.add(pair);
  return coverage.rows();
}

}  // namespace

class FamiliesWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  const Planted planted_;

  QString planted_file() { return write_file(dir_, "planted.fa", planted_.fasta()); }

  // Loads the planted records, checks `boxes` and runs `command`'s search.
  void search(Windows& windows, const QStringList& boxes, const QString& command) {
    windows.load({planted_file()});
    for (const QString& box : boxes) click(windows.main, box);
    control<QPlainTextEdit>(windows.main, "Memo3")->setPlainText(QString::fromStdString(planted_.direct));
    click(windows.main, command);
    // The end of the run reaches the window through its event loop: until
    // then the search is running.
    QVERIFY(!offered(windows.results));
    QTRY_VERIFY(windows.dialogs.messages.contains(kFinished));
    QCOMPARE(windows.dialogs.messages, QStringList{kFinished});
  }

 private slots:
  // The entries, and the commands behind them, need a tandem search that
  // has ended.
  void entriesNeedAnEndedTandemSearch_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("families");
    QTest::newRow("before any search") << QStringList() << QString() << false;
    QTest::newRow("pattern") << QStringList() << "Button7" << false;
    QTest::newRow("direct") << QStringList() << "Button4" << true;
    QTest::newRow("reverse complement") << kReverseComplement << "Button4" << true;
  }
  void entriesNeedAnEndedTandemSearch() {
    QFETCH(QStringList, boxes);
    QFETCH(QString, command);
    QFETCH(bool, families);
    Windows windows;
    if (command.isEmpty())
      windows.load({planted_file()});
    else
      search(windows, boxes, command);
    QCOMPARE(offered(windows.results), families);
    windows.main.show_families();
    windows.main.show_coverage();
    QCOMPARE(windows.main.findChild<FamiliesWindow*>() != nullptr, families);
    QCOMPARE(windows.main.findChild<CoverageWindow*>() != nullptr, families);
  }

  // An open families window shows the next tandem search's families when
  // it ends, and goes after a pattern search.
  void openWindowFollowsTheNextSearch() {
    Windows windows;
    search(windows, {}, "Button4");
    open_from_menu(windows.results, kFamiliesEntry);
    auto* window = windows.main.findChild<FamiliesWindow*>();
    auto* tree = window->findChild<QTreeWidget*>("FamilyTree");
    QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("3"));
    for (const QString& box : kReverseComplement) click(windows.main, box);
    click(windows.main, "Button4");
    QTRY_COMPARE(windows.dialogs.messages.size(), 2);
    QVERIFY(window->isVisible());
    QCOMPARE(tree->topLevelItem(0)->text(3), QStringLiteral("reverse-complement"));
    QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("2"));
    click(windows.main, "Button7");
    QTRY_COMPARE(windows.dialogs.messages.size(), 3);
    QVERIFY(!window->isVisible());
  }

  // The family of the planted copies, in the records' own coordinates as
  // the families file gives them; a click on a copy, or Enter on one,
  // fetches its letters into the viewer under a line that says which copy
  // they are, those of a copy on the - strand reverse complemented.
  void familyListsThePlantedCopies_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("family");
    QTest::addColumn<QStringList>("copies");  // record, start, end, strand, length
    QTest::addColumn<QStringList>("letters");
    QTest::addColumn<QStringList>("headers");
    const std::string direct = planted_.direct, inverted = planted_.inverted;
    QTest::newRow("direct, three copies")
        << QStringList() << QStringList{"1", "3", "40", "direct"}
        << QStringList{"chrA 300 340 + 40", "chrB 200 240 + 40", "chrB 1500 1540 + 40"}
        << QStringList{QString::fromStdString(direct), QString::fromStdString(direct), QString::fromStdString(direct)}
        << QStringList{"Семейство 1, копия 300–340 записи 1, с позиции 300 в памяти, 40 букв, + цепь:",
                       "Семейство 1, копия 200–240 записи 2, с позиции 1200 в памяти, 40 букв, + цепь:"};
    // Both copies read alike: the one on the - strand as that strand reads it.
    QTest::newRow("reverse complement, other strand")
        << kReverseComplement << QStringList{"1", "2", "40", "reverse-complement"}
        << QStringList{"chrA 600 640 + 40", "chrB 900 940 - 40"}
        << QStringList{QString::fromStdString(inverted), QString::fromStdString(inverted)}
        << QStringList{"Семейство 1, копия 600–640 записи 1, с позиции 600 в памяти, 40 букв, + цепь:",
                       "Семейство 1, копия 900–940 записи 2, с позиции 1900 в памяти, 40 букв, "
                       "− цепь (обратно-комплементарная):"};
  }
  void familyListsThePlantedCopies() {
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, family);
    QFETCH(QStringList, copies);
    QFETCH(QStringList, letters);
    QFETCH(QStringList, headers);
    Windows windows;
    search(windows, boxes, "Button4");
    open_from_menu(windows.results, kFamiliesEntry);
    auto* window = windows.main.findChild<FamiliesWindow*>();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Семейства повторов"));
    auto* tree = window->findChild<QTreeWidget*>("FamilyTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* row = tree->topLevelItem(0);
    QCOMPARE((QStringList{row->text(0), row->text(1), row->text(2), row->text(3)}), family);
    tree->expandItem(row);
    QStringList shown;
    for (int c = 0; c < row->childCount(); ++c) {
      const QTreeWidgetItem* copy = row->child(c);
      shown << QStringList{copy->text(0), copy->text(1), copy->text(2), copy->text(3), copy->text(4)}.join(u' ');
    }
    QCOMPARE(shown, copies);
    QCOMPARE(window->findChild<QLabel*>("FamilyCount")->text(),
             QStringLiteral("Семейств: 1, копий: ") + QString::number(copies.size()));

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row->child(0)).center());
    QCOMPARE(memo_last_lines(windows.main, 2), (QStringList{headers[0], letters[0]}));
    QCOMPARE(control<QLineEdit>(windows.main, "Edit7")->text(), QStringLiteral("40"));
    const QString first_start = control<QLineEdit>(windows.main, "Edit1")->text();
    tree->setCurrentItem(row->child(1));
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(memo_last_lines(windows.main, 2), (QStringList{headers[1], letters[1]}));
    QVERIFY(control<QLineEdit>(windows.main, "Edit1")->text() != first_start);
    // A family's own row fetches nothing.
    const QString memo = control<QPlainTextEdit>(windows.main, "Memo3")->toPlainText();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
    QCOMPARE(control<QPlainTextEdit>(windows.main, "Memo3")->toPlainText(), memo);
    QVERIFY(windows.dialogs.messages == QStringList{kFinished});
  }

  // A copy longer than the field shows is shown from its start: its line
  // at the top of the field, its first letters below it.
  void longCopyIsShownFromItsStart() {
    std::string letters = rovalta::testing::random_letters(12'000, 31);
    const std::string element = letters.substr(1000, 3000);
    letters.replace(7000, element.size(), reverse_complement(element));
    // The flanks part, so that the pair is the planted copies alone.
    letters[999] = 'A', letters[4000] = 'C', letters[6999] = 'T', letters[10000] = 'A';
    Windows windows;
    windows.main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.main));
    windows.load({write_file(dir_, "long.fa", ">chrL\n" + letters + "\n")});
    for (const QString& box : kReverseComplement) click(windows.main, box);
    control<QLineEdit>(windows.main, "Edit4")->setText("1000");
    click(windows.main, "Button4");
    QTRY_COMPARE(windows.dialogs.messages, QStringList{kFinished});
    open_from_menu(windows.results, kFamiliesEntry);
    auto* tree = windows.main.findChild<FamiliesWindow*>()->findChild<QTreeWidget*>("FamilyTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    tree->expandItem(tree->topLevelItem(0));
    auto* memo = control<QPlainTextEdit>(windows.main, "Memo3");
    for (const int c : {1, 0}) {
      const QTreeWidgetItem* copy = tree->topLevelItem(0)->child(c);
      QCOMPARE(copy->text(3), QString(c == 1 ? u'-' : u'+'));
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(copy).center());
      const QStringList lines = memo_last_lines(windows.main, 2);
      QVERIFY2(lines[0].startsWith(QStringLiteral("Семейство 1, копия ") + copy->text(1)), qPrintable(lines[0]));
      QCOMPARE(lines[1], QString::fromStdString(element));  // both as the + copy reads
      const QTextBlock top = memo->cursorForPosition(QPoint(2, 2)).block();
      QCOMPARE(top.text(), lines[0]);
      QCOMPARE(top.next().text().left(20), QString::fromStdString(element.substr(0, 20)));
    }
  }

  // A search that found no pairs has no families, and says so.
  void noPairsNoFamilies() {
    Windows windows;
    control<QLineEdit>(windows.main, "Edit4")->setText("100");  // longer than any planted copy
    search(windows, {}, "Button4");
    open_from_menu(windows.results, kFamiliesEntry);
    auto* window = windows.main.findChild<FamiliesWindow*>();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->findChild<QTreeWidget*>("FamilyTree")->topLevelItemCount(), 0);
    QCOMPARE(window->findChild<QLabel*>("FamilyCount")->text(), QStringLiteral("Семейств: 0, копий: 0"));
  }

  // The table is the engine's coverage of the same search, row for row,
  // and counts the planted copies' letters.
  void coverageIsTheEngines_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("covered");
    QTest::newRow("direct") << QStringList() << 3 * kElement;
    QTest::newRow("reverse complement") << kReverseComplement << 2 * kElement;
  }
  void coverageIsTheEngines() {
    QFETCH(QStringList, boxes);
    QFETCH(int, covered);
    Windows windows;
    search(windows, boxes, "Button4");
    open_from_menu(windows.results, kCoverageEntry);
    auto* window = windows.main.findChild<CoverageWindow*>();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Покрытие повторами"));
    const auto* table = window->findChild<QTableWidget*>("CoverageTable");

    SearchRequest request;
    request.inverted = request.complement = !boxes.isEmpty();
    const std::vector<RepeatCoverage::Row> rows = engine_coverage(dir_.filePath("planted.fa"), request);
    QCOMPARE(rows.back().covered, covered);
    QCOMPARE(rows.back().longest, kElement);
    QCOMPARE(table->rowCount(), static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const RepeatCoverage::Row& row = rows[r];
      QStringList expected = {r + 1 == rows.size() ? "всего" : QString::fromStdString(row.name),
                              QString::number(row.letters), QString::number(row.covered),
                              QString::number(row.covered_percent(), 'f', 2)};
      for (const std::int64_t pairs : row.pairs) expected << QString::number(pairs);
      expected << QString::number(row.longest);
      QStringList shown;
      for (int c = 0; c < table->columnCount(); ++c) shown << table->item(static_cast<int>(r), c)->text();
      QCOMPARE(shown, expected);
    }
    QCOMPARE(table->item(table->rowCount() - 1, 3)->text(), QString::number(100.0 * covered / 3000, 'f', 2));
  }
};

ROVALTA_WINDOW_TEST_MAIN(FamiliesWindowTest)
#include "families_window_test.moc"
