// The pictures of docs/screens: the real windows, framed by a real window
// manager, opened as a user opens them on two E. coli strains, each picture
// the whole screen. scripts/screens runs it under Xvfb with openbox:
//   window_screens FOLDER STRAIN.fasta...
// It writes, with the screen's size in each name:
//   dotplot-zoomed: the dot plot of a reverse-complement search, zoomed in;
//   dotplot-new-search: the same window after a direct search;
//   results-menu: the results window with its "Результаты" menu open;
//   viewer-minus-strand: a copy on the − strand fetched from the families;
//   viewer-past-end: "Получить" at the field's default position;
//   all-windows: every window open, the gap dialog too.
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTreeWidget>

#include "ui/coverage_window.h"
#include "ui/dot_plot_window.h"
#include "ui/families_window.h"
#include "ui/gap_dialog.h"
#include "windows_fixture.h"

using namespace rovalta;
using namespace rovalta::ui;
using namespace rovalta::ui::testing;

namespace {

const QString kFinished = QStringLiteral("Поиск повторов завершен!");

QString folder;

void picture(const QString& name) {
  QTest::qWait(400);  // the window manager and the windows have drawn
  QScreen* screen = QGuiApplication::primaryScreen();
  const QString size = QStringLiteral("%1x%2").arg(screen->size().width()).arg(screen->size().height());
  const QString path = folder + u'/' + name + u'-' + size + QStringLiteral(".png");
  if (!screen->grabWindow(0).save(path)) qFatal("cannot write %s", qPrintable(path));
  qInfo("%s", qPrintable(path));
}

// The scripted answers, but each message is also shown in the real box, and
// pictured while it is up when a picture is asked for.
class PictureDialogs : public ScriptedDialogs {
 public:
  void show_message(QWidget* parent, const QString& text) override {
    ScriptedDialogs::show_message(parent, text);
    if (message_picture.isEmpty()) return;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Rovalta"), text, QMessageBox::Ok, parent);
    const QString name = std::exchange(message_picture, QString());
    QTimer::singleShot(0, &box, [&box, name] {
      picture(name);
      box.accept();
    });
    box.exec();
  }
  QString message_picture;
};

void search(PictureDialogs& dialogs, MainWindow& main) {
  const qsizetype before = dialogs.messages.size();
  click(main, named::kTandemSearch);
  if (!QTest::qWaitFor([&] { return dialogs.messages.size() > before; }, 120'000) ||
      dialogs.messages.last() != kFinished)
    qFatal("the search did not finish: %s", qPrintable(dialogs.messages.join(u'\n')));
}

void edit(const MainWindow& main, const QString& name, const QString& text) {
  control<QLineEdit>(main, name)->setText(text);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc < 3) qFatal("usage: window_screens FOLDER STRAIN.fasta...");
  folder = QString::fromLocal8Bit(argv[1]);
  PictureDialogs dialogs;
  ScriptedProcessStarter starter;
  MainWindow main(dialogs, starter);
  ResultsWindow results(&main);
  connect_windows(main, results);
  main.show();
  QTest::qWait(500);
  for (int i = 2; i < argc; ++i) dialogs.files_to_load << QString::fromLocal8Bit(argv[i]);
  click(main, named::kLoad);

  // The strains' reverse-complement copies, then a zoom into the dot plot.
  const auto reverse_complement_search = [&] {
    for (const QString& box : {named::kInverted, named::kComplement, named::kMismatches}) control<QCheckBox>(main, box)->setChecked(true);
    edit(main, named::kBudget, QStringLiteral("3"));
    edit(main, named::kMinLength, QStringLiteral("500"));
    search(dialogs, main);
    click(results, named::kRefresh);
  };
  reverse_complement_search();
  main.show_dot_plot();
  auto* dot_plot = main.findChild<DotPlotWindow*>();
  QTest::qWait(300);
  // DH1's first copies against K-12's second ones, 600 kb by 60 kb, along
  // the strains' long inversion.
  const double k12 = dot_plot->canvas->plot()->plane().height / 2.0;
  dot_plot->canvas->jump_to({1.0e6, 1.6e6, k12 + 2.30e6, k12 + 2.36e6});
  picture(QStringLiteral("dotplot-zoomed"));

  // A direct search, exact, which the open plot shows when it ends.
  for (const QString& box : {named::kInverted, named::kComplement, named::kMismatches}) control<QCheckBox>(main, box)->setChecked(false);
  edit(main, named::kMinLength, QStringLiteral("100"));
  search(dialogs, main);
  click(results, named::kRefresh);
  dot_plot->raise();
  picture(QStringLiteral("dotplot-new-search"));

  reverse_complement_search();
  // The results window's menu bar, with the menu of the results' windows open.
  results.raise();
  auto* bar = results.findChild<QMenuBar*>();
  for (QAction* menu : bar->actions())
    if (menu->text().remove(u'&') == QStringLiteral("Результаты")) bar->setActiveAction(menu);
  picture(QStringLiteral("results-menu"));
  if (QWidget* open = QApplication::activePopupWidget()) open->close();

  // The families, and a copy on the − strand fetched into the viewer.
  main.show_families();
  auto* families = main.findChild<FamiliesWindow*>();
  auto* tree = families->findChild<QTreeWidget*>(QStringLiteral("FamilyTree"));
  QTreeWidgetItem* minus_copy = nullptr;
  for (int f = 0; f < tree->topLevelItemCount() && !minus_copy; ++f) {
    QTreeWidgetItem* family = tree->topLevelItem(f);
    tree->expandItem(family);
    for (int c = 0; c < family->childCount() && !minus_copy; ++c)
      if (family->child(c)->text(3) == QStringLiteral("-")) minus_copy = family->child(c);
    if (!minus_copy) tree->collapseItem(family);
  }
  if (!minus_copy) qFatal("no copy on the - strand");
  tree->scrollToItem(minus_copy);
  tree->setCurrentItem(minus_copy);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(minus_copy).center());
  main.raise();
  families->raise();
  picture(QStringLiteral("viewer-minus-strand"));

  // "Получить" at the default position, past the letters of both strains.
  edit(main, named::kViewerStart, QStringLiteral("19796365"));
  edit(main, named::kViewerCount, QStringLiteral("100"));
  main.raise();
  dialogs.message_picture = QStringLiteral("viewer-past-end");
  click(main, named::kFetch);
  if (!dialogs.message_picture.isEmpty()) picture(std::exchange(dialogs.message_picture, QString()));

  // Every window at once.
  main.show_coverage();
  results.raise();
  families->raise();
  GapDialog gap_dialog({}, dialogs, &main);
  gap_dialog.show();
  picture(QStringLiteral("all-windows"));
  return 0;
}
