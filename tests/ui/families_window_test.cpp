// The repeat families and repeat coverage windows that the results list's
// menu opens after a tandem search.
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolTip>
#include <QTextBlock>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <numeric>

#include "results/repeat_families.h"
#include "run/search_run.h"
#include "store/loader.h"
#include "ui/coverage_window.h"
#include "ui/dot_plot_window.h"
#include "ui/families_window.h"
#include "windows_fixture.h"

using namespace rovalta;
using namespace rovalta::ui;
using namespace rovalta::ui::testing;

namespace {

const QString kFinished = QStringLiteral("Поиск повторов завершен!");
const QString kFamiliesEntry = QStringLiteral("Семейства повторов…");
const QString kCoverageEntry = QStringLiteral("Покрытие повторами…");
const QStringList kReverseComplement = {named::kInverted, named::kComplement};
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
  const QStringList lines = control<QPlainTextEdit>(main, named::kViewerText)->toPlainText().split(u'\n', Qt::SkipEmptyParts);
  return lines.mid(std::max<qsizetype>(lines.size() - count, 0));
}

// The coverage rows of the engine's own tandem search of `request` (with
// the window's other defaults) on `fasta`.
std::vector<RepeatCoverage::Row> engine_coverage(const QString& fasta, SearchRequest request) {
  const std::unique_ptr<EngineRun> engine = run_engine(fasta, std::move(request));
  StatusOr<std::vector<RepeatPair>> pairs = pairs_of(engine->run->results(), engine->records);
  if (!pairs.ok()) qFatal("%s", pairs.status().message().c_str());
  RepeatCoverage coverage(engine->records, engine->store.sequence().c);
  for (const RepeatPair& pair : *pairs) coverage.add(pair);
  return coverage.rows();
}

// The tooltip that `widget` shows with the pointer at `at`; empty when none.
QString tooltip_at(QWidget* widget, QPoint at) {
  QToolTip::hideText();  // goes after a moment
  if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) qFatal("a tooltip stays");
  QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &help);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// What one search found, counted by the engine in each of its units.
struct EngineCounts {
  std::int64_t filled_slots = 0, records = 0, pairs = 0, copies = 0, families = 0;
};
EngineCounts engine_counts(const QString& fasta, SearchRequest request) {
  const std::unique_ptr<EngineRun> engine = run_engine(fasta, request);
  const SearchResults::Counts found = engine->run->results().counts();
  StatusOr<std::vector<RepeatPair>> pairs = pairs_of(engine->run->results(), engine->records);
  if (!pairs.ok()) qFatal("%s", pairs.status().message().c_str());
  const RepeatFamilies families = find_families(*pairs, request.min_length);
  const std::int64_t copies =
      std::accumulate(families.families.begin(), families.families.end(), std::int64_t{0},
                      [](std::int64_t sum, const RepeatFamily& family) { return sum + std::ssize(family.copies); });
  return {found.filled_slots, found.records, std::ssize(*pairs), copies, std::ssize(families.families)};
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
    control<QPlainTextEdit>(windows.main, named::kViewerText)->setPlainText(QString::fromStdString(planted_.direct));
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
    QTest::newRow("pattern") << QStringList() << named::kPatternSearch << false;
    QTest::newRow("direct") << QStringList() << named::kTandemSearch << true;
    QTest::newRow("reverse complement") << kReverseComplement << named::kTandemSearch << true;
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
    search(windows, {}, named::kTandemSearch);
    open_from_menu(windows.results, kFamiliesEntry);
    auto* window = windows.main.findChild<FamiliesWindow*>();
    auto* tree = window->findChild<QTreeWidget*>("FamilyTree");
    QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("3"));
    for (const QString& box : kReverseComplement) click(windows.main, box);
    click(windows.main, named::kTandemSearch);
    QTRY_COMPARE(windows.dialogs.messages.size(), 2);
    QVERIFY(window->isVisible());
    QCOMPARE(tree->topLevelItem(0)->text(3), QStringLiteral("обратно-комплементарные"));
    QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("2"));
    click(windows.main, named::kPatternSearch);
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
        << QStringList() << QStringList{"1", "3", "40", "прямые"}
        << QStringList{"chrA 300 340 + 40", "chrB 200 240 + 40", "chrB 1500 1540 + 40"}
        << QStringList{QString::fromStdString(direct), QString::fromStdString(direct), QString::fromStdString(direct)}
        << QStringList{"Семейство 1, копия 300–340 записи 1, с позиции 300 в памяти, 40 букв, + цепь:",
                       "Семейство 1, копия 200–240 записи 2, с позиции 1200 в памяти, 40 букв, + цепь:"};
    // Both copies read alike: the one on the - strand as that strand reads it.
    QTest::newRow("reverse complement, other strand")
        << kReverseComplement << QStringList{"1", "2", "40", "обратно-комплементарные"}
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
    search(windows, boxes, named::kTandemSearch);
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
    QCOMPARE(control<QLineEdit>(windows.main, named::kViewerCount)->text(), QStringLiteral("40"));
    const QString first_start = control<QLineEdit>(windows.main, named::kViewerStart)->text();
    tree->setCurrentItem(row->child(1));
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(memo_last_lines(windows.main, 2), (QStringList{headers[1], letters[1]}));
    QVERIFY(control<QLineEdit>(windows.main, named::kViewerStart)->text() != first_start);
    // A family's own row fetches nothing.
    const QString memo = control<QPlainTextEdit>(windows.main, named::kViewerText)->toPlainText();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
    QCOMPARE(control<QPlainTextEdit>(windows.main, named::kViewerText)->toPlainText(), memo);
    QVERIFY(windows.dialogs.messages == QStringList{kFinished});
  }

  // The families, the coverage and the dot plot call the kinds of copy by
  // the same Russian words.
  void windowsNameTheKindsAlike_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("word");
    QTest::newRow("direct") << QStringList() << 0 << QStringLiteral("прямые");
    QTest::newRow("reverse complement") << kReverseComplement << 3 << QStringLiteral("обратно-комплементарные");
  }
  void windowsNameTheKindsAlike() {
    QFETCH(QStringList, boxes);
    QFETCH(int, kind);
    QFETCH(QString, word);
    Windows windows;
    search(windows, boxes, named::kTandemSearch);
    open_from_menu(windows.results, kFamiliesEntry);
    open_from_menu(windows.results, kCoverageEntry);
    windows.main.show_dot_plot();
    const auto* tree = windows.main.findChild<FamiliesWindow*>()->findChild<QTreeWidget*>("FamilyTree");
    QCOMPARE(tree->topLevelItem(0)->text(3), word);
    const auto* table = windows.main.findChild<CoverageWindow*>()->findChild<QTableWidget*>("CoverageTable");
    QCOMPARE(table->horizontalHeaderItem(4 + kind)->text(), word + QStringLiteral(",\nпар копий"));
    const QString title = windows.main.findChild<DotPlotWindow*>()->canvas->plot()->title();
    QVERIFY2(title.contains(QStringLiteral("тандемный поиск: ") + word + QStringLiteral(" · ")), qPrintable(title));
  }

  // Each window names the unit of its count where the number stands, and
  // its tooltip says how it relates to the others: the result slots of the
  // main window, the dot plot's records, the coverage's pairs of copies,
  // the families and their copies, each the engine's count of that unit.
  void eachCountNamesWhatItCounts_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("direct") << QStringList();
    QTest::newRow("reverse complement") << kReverseComplement;
  }
  void eachCountNamesWhatItCounts() {
    QFETCH(QStringList, boxes);
    Windows windows;
    search(windows, boxes, named::kTandemSearch);
    SearchRequest request;
    request.inverted = request.complement = !boxes.isEmpty();
    const EngineCounts expected = engine_counts(dir_.filePath("planted.fa"), request);
    QVERIFY(expected.filled_slots > 0 && expected.copies > 0);
    QVERIFY(expected.filled_slots <= expected.records && expected.pairs <= expected.records);

    const auto* found = control<QLabel>(windows.main, named::kFound);
    QCOMPARE(found->text(), QStringLiteral("Найдено повторов: %1").arg(expected.filled_slots));
    QVERIFY(found->toolTip().startsWith(QStringLiteral("Ячейки результатов, в которых есть хотя бы одна запись")));

    windows.main.show_dot_plot();
    PlotCanvas& canvas = *windows.main.findChild<DotPlotWindow*>()->canvas;
    QVERIFY(QTest::qWaitForWindowExposed(canvas.window()));
    QVERIFY(canvas.plot()->title().endsWith(QStringLiteral(" · записей: %1").arg(expected.records)));
    const plot::PlotLayout parts = canvas.plot()->layout(canvas.size());
    QVERIFY(tooltip_at(&canvas, parts.title.center()).startsWith(QStringLiteral("Записи повторов")));
    QCOMPARE(tooltip_at(&canvas, parts.area.center()), QString());

    open_from_menu(windows.results, kCoverageEntry);
    const auto* table = windows.main.findChild<CoverageWindow*>()->findChild<QTableWidget*>("CoverageTable");
    std::int64_t pairs = 0;
    for (int k = 0; k < kRepeatKinds; ++k) {
      QVERIFY(table->horizontalHeaderItem(4 + k)->text().endsWith(QStringLiteral(",\nпар копий")));
      QVERIFY(table->horizontalHeaderItem(4 + k)->toolTip().startsWith(QStringLiteral("Пары копий этого вида")));
      pairs += table->item(table->rowCount() - 1, 4 + k)->text().toLongLong();
    }
    QCOMPARE(pairs, expected.pairs);

    open_from_menu(windows.results, kFamiliesEntry);
    const auto* count = windows.main.findChild<FamiliesWindow*>()->findChild<QLabel*>("FamilyCount");
    QCOMPARE(count->text(), QStringLiteral("Семейств: %1, копий: %2").arg(expected.families).arg(expected.copies));
    QVERIFY(count->toolTip().startsWith(QStringLiteral("Семейство — копии, которые пары копий связывают")));
  }

  // A long record name widens the window, as far as the screen has room,
  // rather than hide the last columns behind the scroll bar.
  void coverageWidensForItsColumns() {
    Windows windows;
    const std::string name = "chrA_Escherichia_coli_str_K-12_substr_MG1655_complete_genome";
    std::string fasta = planted_.fasta();
    fasta.replace(1, 4, name);
    windows.load({write_file(dir_, "long-name.fa", fasta)});
    click(windows.main, named::kTandemSearch);
    QTRY_VERIFY(windows.dialogs.messages.contains(kFinished));
    open_from_menu(windows.results, kCoverageEntry);
    auto* window = windows.main.findChild<CoverageWindow*>();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const auto* table = window->findChild<QTableWidget*>("CoverageTable");
    QCOMPARE(table->item(0, 0)->text(), QString::fromStdString(name));
    QVERIFY(window->width() > 760);
    QVERIFY(table->horizontalScrollBar()->maximum() == 0 ||
            window->frameGeometry().width() >= window->screen()->availableGeometry().width());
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
    control<QLineEdit>(windows.main, named::kMinLength)->setText("1000");
    click(windows.main, named::kTandemSearch);
    QTRY_COMPARE(windows.dialogs.messages, QStringList{kFinished});
    open_from_menu(windows.results, kFamiliesEntry);
    auto* tree = windows.main.findChild<FamiliesWindow*>()->findChild<QTreeWidget*>("FamilyTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    tree->expandItem(tree->topLevelItem(0));
    auto* memo = control<QPlainTextEdit>(windows.main, named::kViewerText);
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
    control<QLineEdit>(windows.main, named::kMinLength)->setText("100");  // longer than any planted copy
    search(windows, {}, named::kTandemSearch);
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
    search(windows, boxes, named::kTandemSearch);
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
    // Every column shows at once, the kinds' with their unit.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
  }
};

ROVALTA_WINDOW_TEST_MAIN(FamiliesWindowTest)
#include "families_window_test.moc"
