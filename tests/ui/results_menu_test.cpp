// The results window's menus beyond the dot plot: the bounds on the distance
// between copies that the next tandem searches take, the tandem arrays and
// hairpins saved from the results, the menu bar that holds them as the
// list's context menu does, and starting over.
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

#include "results/export.h"
#include "results/repeat_summaries.h"
#include "results/gapped_hairpin_files.h"
#include "results/tandem_repeat_files.h"
#include "run/search_run.h"
#include "store/loader.h"
#include "store/viewer.h"
#include "ui/dot_plot_window.h"
#include "windows_fixture.h"

Q_DECLARE_METATYPE(rovalta::GapBounds)

using namespace rovalta;
using namespace rovalta::ui;
using namespace rovalta::ui::testing;

namespace {

const QString kFinished = QStringLiteral("Поиск повторов завершен!");
const QString kGapEntry = QStringLiteral("Расстояние между копиями");
const QString kTandemArraysEntry = QStringLiteral("Сохранить тандемные массивы…");
const QString kHairpinsEntry = QStringLiteral("Сохранить шпильки…");
const QString kTandemRepeatsEntry = QStringLiteral("Сохранить тандемные повторы (как TRF)…");
const QString kGappedHairpinsEntry = QStringLiteral("Сохранить шпильки с пропусками (как einverted)…");
const QString kStartOverEntry = QStringLiteral("Начать заново…");
const QStringList kReverseComplement = {named::kInverted, named::kComplement};

std::string reverse_complement(const std::string& letters) {
  std::string turned(letters.rbegin(), letters.rend());
  for (char& x : turned) x = x == 'A' ? 'T' : x == 'T' ? 'A' : x == 'C' ? 'G' : 'C';
  return turned;
}

// Random letters with copies 10, 270 and 870 letters after their first
// copy, a tandem array of period 7, a hairpin whose arms have 6 letters
// between them, and a palindrome, a hairpin whose arms overlap wholly.
std::string planted_letters() {
  std::string letters = random_letters(3000, 11);
  letters.replace(140, 30, letters.substr(100, 30));
  letters.replace(900, 30, letters.substr(600, 30));
  letters.replace(2400, 30, letters.substr(1500, 30));
  letters.replace(1031, 25, reverse_complement(letters.substr(1000, 25)));
  letters.replace(1215, 15, reverse_complement(letters.substr(1200, 15)));
  for (int copy = 0; copy < 8; ++copy) letters.replace(2600 + 7 * copy, 7, "ACGTTGC");
  return letters;
}

QString text(const GapBounds& gap) {
  const auto bound = [](std::optional<std::int32_t> value) { return value ? QString::number(*value) : "-"; };
  return bound(gap.least) + ".." + bound(gap.most);
}

// How the engine saves what a search found.
using Save = std::function<Status(const Store&, const SearchResults&, const std::vector<SequenceRecord>&,
                                  const std::string& path)>;

Status save_records(const Store&, const SearchResults& results, const std::vector<SequenceRecord>&,
                    const std::string& path) {
  return write_records_file(results, path);
}

// What `save` writes of the engine's own run of `request` (with the window's
// other defaults) on the letters of `fasta`.
QByteArray engine_file(const QString& fasta, SearchRequest request, const Save& save, const QString& path) {
  const std::unique_ptr<EngineRun> engine = run_engine(fasta, std::move(request));
  if (!save(engine->store, engine->run->results(), engine->records, path.toStdString()).ok())
    qFatal("the engine's file was not saved");
  return read_file(path);
}

SearchRequest tandem_request(const QStringList& boxes, const GapBounds& gap) {
  SearchRequest request;
  request.inverted = boxes.contains(named::kInverted);
  request.complement = boxes.contains(named::kComplement);
  request.gap = gap;
  return request;
}

// The entry of the results list's menu that begins with `caption`, as the
// menu would show it now.
struct MenuEntry {
  QString text;
  bool enabled = false;
};
QAction* find_entry(const QList<QAction*>& actions, const QString& caption) {
  for (QAction* action : actions)
    if (!action->isSeparator() && action->text().startsWith(caption)) return action;
  return nullptr;
}

// The entry of the menu bar's menus that begins with `caption`.
QAction* bar_entry(const ResultsWindow& results, const QString& caption) {
  for (const QMenu* menu : results.findChild<QMenuBar*>("MenuBar")->findChildren<QMenu*>())
    if (QAction* action = find_entry(menu->actions(), caption)) return action;
  return nullptr;
}

// The entry as the list's context menu shows it, which must be the menu
// bar's own, enabled alike.
MenuEntry menu_entry(ResultsWindow& results, const QString& caption, bool trigger = false) {
  const std::unique_ptr<QMenu> menu(results.make_list_menu());
  QAction* action = find_entry(menu->actions(), caption);
  if (!action) qFatal("no entry %s", qPrintable(caption));
  if (action != bar_entry(results, caption)) qFatal("the menu bar has no entry %s", qPrintable(caption));
  if (trigger) action->trigger();
  return {action->text(), action->isEnabled()};
}

// The gap dialog through the menu, left with `answer` (none: cancelled).
void choose_bounds(Windows& windows, std::optional<GapBounds> answer) {
  windows.dialogs.gap_answer = answer;
  menu_entry(windows.results, kGapEntry, true);
  windows.dialogs.gap_answer.reset();
}

}  // namespace

class ResultsMenuTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  QString planted_file() { return write_file(dir_, "planted.fa", ">chrG\n" + planted_letters() + "\n"); }

  // Loads `fasta`, checks `boxes` and runs a tandem search with `gap`,
  // setting `meanwhile` while it runs.
  void search_with_bounds(Windows& windows, const QString& fasta, const QStringList& boxes, const GapBounds& gap,
                          const GapBounds& meanwhile) {
    windows.load({fasta});
    for (const QString& box : boxes) click(windows.main, box);
    choose_bounds(windows, gap);
    click(windows.main, named::kTandemSearch);
    choose_bounds(windows, meanwhile);
    QTRY_VERIFY(windows.dialogs.messages.contains(kFinished));
  }

  void run_search(Windows& windows, const QString& command) {
    windows.dialogs.messages.clear();
    click(windows.main, command);
    QTRY_VERIFY(windows.dialogs.messages.contains(kFinished));
    QCOMPARE(windows.dialogs.messages, QStringList{kFinished});
  }

  QByteArray saved_records(Windows& windows) {
    windows.dialogs.file_to_save = dir_.filePath("window.txt");
    click(windows.results, named::kSaveRecords);
    return read_file(windows.dialogs.file_to_save);
  }

 private slots:
  // The window's tandem search finds what the engine finds with the same
  // bounds, which leave records out; bounds set while it runs wait for the
  // next search.
  void tandemSearchTakesTheBounds_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<GapBounds>("gap");
    QTest::newRow("at least 100") << QStringList() << GapBounds{100, std::nullopt};
    QTest::newRow("at most 300") << QStringList() << GapBounds{std::nullopt, 300};
    QTest::newRow("0 to 300") << QStringList() << GapBounds{0, 300};
    QTest::newRow("reverse complement, 0 to 10") << kReverseComplement << GapBounds{0, 10};
  }
  void tandemSearchTakesTheBounds() {
    QFETCH(QStringList, boxes);
    QFETCH(GapBounds, gap);
    Windows windows;
    const QString fasta = planted_file();
    search_with_bounds(windows, fasta, boxes, gap, GapBounds{});

    const QByteArray bounded = engine_file(fasta, tandem_request(boxes, gap), save_records, dir_.filePath("engine.txt"));
    const QByteArray unbounded =
        engine_file(fasta, tandem_request(boxes, {}), save_records, dir_.filePath("engine.txt"));
    QVERIFY(!bounded.isEmpty());
    QVERIFY(bounded != unbounded);
    QCOMPARE(saved_records(windows), bounded);

    run_search(windows, named::kTandemSearch);
    QCOMPARE(saved_records(windows), unbounded);
  }

  // A pattern search finds its copies wherever they lie, bounds or not.
  void patternSearchIgnoresTheBounds() {
    Windows windows;
    const QString fasta = planted_file();
    windows.load({fasta});
    choose_bounds(windows, GapBounds{100, 200});
    const std::string pattern = planted_letters().substr(600, 30);
    control<QPlainTextEdit>(windows.main, named::kViewerText)->setPlainText(QString::fromStdString(pattern));
    run_search(windows, named::kPatternSearch);
    SearchRequest request;
    request.kind = SearchKind::pattern;
    request.pattern = pattern;
    const QByteArray expected = engine_file(fasta, request, save_records, dir_.filePath("engine.txt"));
    QVERIFY(expected.contains("0/900/30/"));  // the copy 270 letters after the one at 600
    QCOMPARE(saved_records(windows), expected);
  }

  // The bounds set are those the entry names and the dialog shows next;
  // Cancel keeps them.
  void boundsShowInTheMenuAndTheDialog_data() {
    QTest::addColumn<GapBounds>("gap");
    QTest::addColumn<QString>("caption");
    constexpr std::int32_t kLeast = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
    QTest::newRow("none") << GapBounds{} << "Расстояние между копиями…";
    QTest::newRow("least") << GapBounds{5, std::nullopt} << "Расстояние между копиями: от 5…";
    QTest::newRow("most") << GapBounds{std::nullopt, 100} << "Расстояние между копиями: до 100…";
    QTest::newRow("overlapping copies") << GapBounds{-30, 100} << "Расстояние между копиями: от -30 до 100…";
    QTest::newRow("one distance") << GapBounds{7, 7} << "Расстояние между копиями: от 7 до 7…";
    QTest::newRow("ends of 32 bits") << GapBounds{kLeast, kMost}
                                     << "Расстояние между копиями: от -2147483648 до 2147483647…";
  }
  void boundsShowInTheMenuAndTheDialog() {
    QFETCH(GapBounds, gap);
    QFETCH(QString, caption);
    Windows windows;
    choose_bounds(windows, GapBounds{1, 2});
    choose_bounds(windows, gap);
    QCOMPARE(menu_entry(windows.results, kGapEntry).text, caption);
    choose_bounds(windows, std::nullopt);
    QCOMPARE(text(windows.dialogs.gap_shown), text(gap));
    QCOMPARE(menu_entry(windows.results, kGapEntry).text, caption);
    QVERIFY(windows.dialogs.messages.isEmpty());
  }

  void leastAboveMostIsRefused() {
    Windows windows;
    choose_bounds(windows, GapBounds{0, 100});
    choose_bounds(windows, GapBounds{200, 100});
    QCOMPARE(windows.dialogs.messages, QStringList{"Нижняя граница расстояния (200) больше верхней (100)!"});
    QCOMPARE(menu_entry(windows.results, kGapEntry).text, QStringLiteral("Расстояние между копиями: от 0 до 100…"));
    choose_bounds(windows, std::nullopt);
    QCOMPARE(text(windows.dialogs.gap_shown), QStringLiteral("0..100"));
  }

  // Tandem arrays come from direct copies, hairpins from reverse-complement
  // ones; the entries and the commands behind them offer nothing else.
  void summariesFollowTheSearchKind_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("tandem_arrays");
    QTest::addColumn<bool>("hairpins");
    QTest::addColumn<bool>("tandem_repeats");  // of the loaded records, whatever the search
    QTest::newRow("before any search") << QStringList() << QString() << false << false << false;
    QTest::newRow("direct") << QStringList() << named::kTandemSearch << true << false << true;
    QTest::newRow("complement") << QStringList{named::kComplement} << named::kTandemSearch << false << false << true;
    QTest::newRow("mirror") << QStringList{named::kInverted} << named::kTandemSearch << false << false << true;
    QTest::newRow("reverse complement") << kReverseComplement << named::kTandemSearch << false << true << true;
    QTest::newRow("pattern, both boxes checked")
        << kReverseComplement << named::kPatternSearch << false << false << true;
  }
  void summariesFollowTheSearchKind() {
    QFETCH(QStringList, boxes);
    QFETCH(QString, command);
    QFETCH(bool, tandem_arrays);
    QFETCH(bool, hairpins);
    QFETCH(bool, tandem_repeats);
    Windows windows;
    windows.load({planted_file()});
    for (const QString& box : boxes) click(windows.main, box);
    if (!command.isEmpty()) run_search(windows, command);
    QCOMPARE(menu_entry(windows.results, kTandemArraysEntry).enabled, tandem_arrays);
    QCOMPARE(menu_entry(windows.results, kHairpinsEntry).enabled, hairpins);
    QCOMPARE(menu_entry(windows.results, kTandemRepeatsEntry).enabled, tandem_repeats);
    QCOMPARE(menu_entry(windows.results, kGappedHairpinsEntry).enabled, tandem_repeats);

    const std::pair<void (MainWindow::*)(), bool> saves[] = {{&MainWindow::save_tandem_arrays, tandem_arrays},
                                                             {&MainWindow::save_hairpins, hairpins}};
    for (const auto& [save, offered] : saves) {
      QTemporaryDir out;
      windows.dialogs.file_to_save = out.filePath("summary.tsv");
      (windows.main.*save)();
      QCOMPARE(QFile::exists(windows.dialogs.file_to_save), offered);
    }
  }

  // The saved summary is what the engine's file writes of the same search:
  // hairpins with the overlapping arms its own bound let through, although
  // the bounds changed while it ran. A save that fails says why.
  void savedSummaryIsTheEngines_data() {
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<GapBounds>("gap");
    QTest::addColumn<QString>("entry");
    QTest::newRow("tandem arrays") << QStringList() << GapBounds{} << kTandemArraysEntry;
    QTest::newRow("hairpins") << kReverseComplement << GapBounds{} << kHairpinsEntry;
    QTest::newRow("hairpins, a negative least gap") << kReverseComplement << GapBounds{-40, std::nullopt}
                                                << kHairpinsEntry;
    QTest::newRow("tandem repeats") << QStringList() << GapBounds{} << kTandemRepeatsEntry;
    QTest::newRow("gapped hairpins") << QStringList() << GapBounds{} << kGappedHairpinsEntry;
  }
  void savedSummaryIsTheEngines() {
    QFETCH(QStringList, boxes);
    QFETCH(GapBounds, gap);
    QFETCH(QString, entry);
    Windows windows;
    const QString fasta = planted_file();
    search_with_bounds(windows, fasta, boxes, gap, GapBounds{0, std::nullopt});
    windows.dialogs.messages.clear();

    const Save summary = [&entry, &gap, &boxes](const Store& store, const SearchResults& results,
                                        const std::vector<SequenceRecord>& records, const std::string& path) {
      if (entry == kGappedHairpinsEntry) {
        const std::vector<std::string_view> letters = letters_of_records(store.sequence(), records);
        return write_gapped_hairpins(path, find_gapped_hairpins(letters, {}, 1), records);
      }
      if (entry == kTandemRepeatsEntry) {
        const std::vector<std::string_view> letters = letters_of_records(store.sequence(), records);
        return write_tandem_repeats(path, find_tandem_repeats(letters, {}, 1), records);
      }
      if (entry == kTandemArraysEntry) {
        TandemArraysFile arrays(path, store, records);
        if (Status added = add_slots(results, arrays); !added.ok()) return added;
        return arrays.commit();
      }
      HairpinsFile hairpins(path, store, records, tandem_request(boxes, gap).min_length);
      if (Status added = add_slots(results, hairpins); !added.ok()) return added;
      return hairpins.commit();
    };
    const QByteArray expected = engine_file(fasta, tandem_request(boxes, gap), summary, dir_.filePath("engine.tsv"));
    QVERIFY(expected.count('\n') > 1);  // more than the header line
    windows.dialogs.file_to_save = dir_.filePath("window.tsv");
    menu_entry(windows.results, entry, true);
    QCOMPARE(read_file(windows.dialogs.file_to_save), expected);
    QVERIFY(windows.dialogs.messages.isEmpty());

    windows.dialogs.file_to_save = dir_.filePath("no-such-folder/window.tsv");
    menu_entry(windows.results, entry, true);
    QCOMPARE(windows.dialogs.messages.size(), 1);
    QVERIFY(windows.dialogs.messages[0].startsWith("Cannot create file"));
    QVERIFY(windows.dialogs.messages[0].contains(windows.dialogs.file_to_save));
  }

  // The menu bar lies above the list and the buttons, which keep the 668 x
  // 212 of their layout: the list fills what the button panel leaves.
  void menuBarLiesAboveTheLayout() {
    Windows windows;
    ResultsWindow& results = windows.results;
    results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    const auto* bar = results.findChild<QMenuBar*>("MenuBar");
    QCOMPARE(bar->geometry(), QRect(0, 0, 668, bar->height()));
    QVERIFY(bar->height() > 0);
    QCOMPARE(results.size(), QSize(668, bar->height() + 212));
    QCOMPARE(control(results, "Memo1")->geometry(), QRect(0, bar->height(), 668, 153));
    QCOMPARE(control(results, "Panel1")->geometry(), QRect(0, bar->height() + 153, 668, 59));
    QCOMPARE(control(results, "Button1")->geometry(), QRect(80, 16, 75, 25));
    QCOMPARE(control(results, "Button2")->geometry(), QRect(208, 16, 170, 25));
    QCOMPARE(control(results, "Button3")->geometry(), QRect(416, 16, 233, 25));
    QStringList titles;
    for (const QAction* menu : bar->actions()) titles << menu->text();
    QCOMPARE(titles, (QStringList{"&Файл", "&Результаты", "&Поиск"}));
  }

  // Each command of the list's context menu is in the menu bar, the same
  // action; "Начать заново…" is in the menu bar only.
  void menuBarHoldsTheListsCommands_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<bool>("in_list_menu");
    QTest::newRow("tandem arrays") << kTandemArraysEntry << "FileMenu" << true;
    QTest::newRow("hairpins") << kHairpinsEntry << "FileMenu" << true;
    QTest::newRow("tandem repeats") << kTandemRepeatsEntry << "FileMenu" << true;
    QTest::newRow("gapped hairpins") << kGappedHairpinsEntry << "FileMenu" << true;
    QTest::newRow("start over") << kStartOverEntry << "FileMenu" << false;
    QTest::newRow("dot plot") << QStringLiteral("Показать точечную диаграмму") << "ResultsMenu" << true;
    QTest::newRow("families") << QStringLiteral("Семейства повторов…") << "ResultsMenu" << true;
    QTest::newRow("coverage") << QStringLiteral("Покрытие повторами…") << "ResultsMenu" << true;
    QTest::newRow("gap bounds") << kGapEntry << "SearchMenu" << true;
  }
  void menuBarHoldsTheListsCommands() {
    QFETCH(QString, caption);
    QFETCH(QString, menu);
    QFETCH(bool, in_list_menu);
    Windows windows;
    const auto* bar_menu = windows.results.findChild<QMenuBar*>("MenuBar")->findChild<QMenu*>(menu);
    QAction* in_bar = find_entry(bar_menu->actions(), caption);
    QVERIFY(in_bar);
    const std::unique_ptr<QMenu> list_menu(windows.results.make_list_menu());
    QCOMPARE(find_entry(list_menu->actions(), caption), in_list_menu ? in_bar : nullptr);
  }

  // A person's clicks: on "Результаты" in the menu bar, then on the entry in
  // the menu that opens, show the dot plot.
  void clicksOnTheMenuBarOpenTheDotPlot() {
    Windows windows;
    windows.results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&windows.results));
    auto* bar = windows.results.findChild<QMenuBar*>("MenuBar");
    auto* menu = bar->findChild<QMenu*>("ResultsMenu");
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    QAction* entry = find_entry(menu->actions(), QStringLiteral("Показать точечную диаграмму"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    QTRY_VERIFY(!menu->isVisible());
    auto* plot = windows.main.findChild<DotPlotWindow*>();
    QVERIFY(plot && plot->isVisible());
  }

  // "Начать заново…" starts a new window process and closes this one, whose
  // buffer is never emptied; it asks first when a search runs or its
  // results hold records, and closes nothing when No is answered or the new
  // process does not start.
  void startOverStartsAFreshWindow_data() {
    QTest::addColumn<QString>("before");  // what the window did first
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("question");  // its start; empty: none asked
    QTest::addColumn<bool>("closed");
    const QString question = QStringLiteral("Начать заново? Откроется новое окно с пустой памятью");
    const QString during = QStringLiteral("Поиск ещё идёт и будет остановлен. ") + question;
    QTest::newRow("nothing loaded") << "" << false << true << "" << true;
    QTest::newRow("loaded, no search") << "load" << false << true << "" << true;
    QTest::newRow("a search that found nothing") << "nothing found" << false << true << "" << true;
    QTest::newRow("records, yes") << "records" << true << true << question << true;
    QTest::newRow("records, no") << "records" << false << true << question << false;
    QTest::newRow("running, yes") << "running" << true << true << during << true;
    QTest::newRow("running, no") << "running" << false << true << during << false;
    QTest::newRow("no new process") << "records" << true << false << question << false;
  }
  void startOverStartsAFreshWindow() {
    QFETCH(QString, before);
    QFETCH(bool, answer);
    QFETCH(bool, starts);
    QFETCH(QString, question);
    QFETCH(bool, closed);
    Windows windows(300'000);
    MainWindow& form = windows.main;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    if (before == "running") {
      windows.load({write_file(dir_, "long.fa", random_letters(300'000, 3))});
      click(form, named::kMismatches);  // errors mode: seconds of work per thousand indices
      control<QLineEdit>(form, named::kBudget)->setText("3");
      click(form, named::kTandemSearch);
    } else if (!before.isEmpty()) {
      windows.load({planted_file()});
      if (before == "nothing found") control<QLineEdit>(form, named::kMinLength)->setText("100");
      if (before != "load") run_search(windows, named::kTandemSearch);
    }
    windows.dialogs.messages.clear();
    windows.dialogs.confirm_answer = answer;
    windows.starter.starts = starts;

    bar_entry(windows.results, kStartOverEntry)->trigger();
    QCOMPARE(windows.dialogs.questions.size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty()) QVERIFY(windows.dialogs.questions[0].startsWith(question));
    const bool asked_for_start = question.isEmpty() || answer;
    QCOMPARE(windows.starter.started, asked_for_start ? 1 : 0);
    QCOMPARE(!form.isVisible(), closed);
    QCOMPARE(windows.dialogs.messages.size(), asked_for_start && !starts ? 1 : 0);
    if (!starts) QVERIFY(windows.dialogs.messages[0].startsWith(QStringLiteral("Не удалось запустить новое окно: ")));
    // A closed window stops its search; one left open goes on searching.
    if (before == "running") QCOMPARE(control<QTimer>(form, named::kProgressTimer)->isActive(), !closed);
  }

  // During a load the command does nothing, as the window's other commands.
  void startOverWaitsForTheLoad() {
    Windows windows;
    QTimer::singleShot(0, &windows.main, [&windows] { bar_entry(windows.results, kStartOverEntry)->trigger(); });
    windows.load({write_file(dir_, "a.fa", std::string(30, 'A')), write_file(dir_, "c.fa", std::string(30, 'C'))});
    QCOMPARE(windows.starter.started, 0);
    QVERIFY(windows.dialogs.questions.isEmpty());
  }
};

ROVALTA_WINDOW_TEST_MAIN(ResultsMenuTest)
#include "results_menu_test.moc"
