// What the window tests share: dialogs that answer from a script, both
// windows around a small store, and sequence files in a temporary folder.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/search_run.h"
#include "store/loader.h"
#include "support/test_support.h"
#include "ui/connect_windows.h"
#include "ui/dialogs.h"
#include "ui/gap_dialog.h"
#include "ui/picture_size_dialog.h"
#include "ui/main_window.h"
#include "ui/process_starter.h"
#include "ui/results_window.h"

namespace rovalta::ui::testing {

// Answers every dialog at once from what the test set up, and records the
// messages instead of showing them.
class ScriptedDialogs : public Dialogs {
 public:
  void show_message(QWidget*, const QString& text) override { messages << text; }
  bool confirm(QWidget*, const QString& question) override {
    questions << question;
    return confirm_answer;
  }
  QStringList choose_files_to_load(QWidget*) override {
    ++load_dialogs;
    return files_to_load;
  }
  QString choose_file_to_save(QWidget*) override { return file_to_save; }
  // The file as set up, the size as the real size dialog gives it, with
  // picture_size typed into it when set; shown in picture_size_shown.
  PictureToSave choose_picture_to_save(QWidget* parent, QSize size) override {
    PictureSizeDialog dialog(size, parent);
    const auto side = [&dialog](const char* name) { return dialog.findChild<QSpinBox*>(name); };
    picture_size_shown = QSize(side("WidthEdit")->value(), side("HeightEdit")->value());
    if (picture_size) {
      side("WidthEdit")->setValue(picture_size->width());
      side("HeightEdit")->setValue(picture_size->height());
    }
    dialog.findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Ok)->click();
    if (file_to_save.isEmpty() || dialog.result() != QDialog::Accepted) return {};
    return {file_to_save, picture_filter, dialog.picture_size()};
  }
  // The real dialog as a user leaves it: what it showed goes to gap_shown;
  // with an answer, its fields take it and OK is pressed, without one Cancel.
  std::optional<GapBounds> choose_gap_bounds(QWidget* parent, const GapBounds& current) override {
    GapDialog dialog(current, *this, parent);
    gap_shown = {shown_bound(dialog, "Least"), shown_bound(dialog, "Most")};
    if (!gap_answer) return std::nullopt;
    type_bound(dialog, "Least", gap_answer->least);
    type_bound(dialog, "Most", gap_answer->most);
    dialog.findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Ok)->click();
    if (dialog.result() != QDialog::Accepted) return std::nullopt;  // refused: the user gives up
    return dialog.bounds();
  }

  QStringList files_to_load;  // empty: the user cancels
  QString file_to_save;       // empty: the user cancels
  QString picture_filter = QStringLiteral("PNG (*.png)");  // chosen with a picture's name
  std::optional<QSize> picture_size;  // typed into the size dialog; none: left as it shows
  QSize picture_size_shown;           // as the last size dialog opened
  std::optional<GapBounds> gap_answer;  // none: the user cancels
  GapBounds gap_shown;                  // as the last gap dialog opened
  QStringList messages;
  QStringList questions;
  bool confirm_answer = false;  // the answer to every question
  int load_dialogs = 0;

 private:
  // A bound's field as its box shows it: unset when unchecked (and then
  // disabled).
  static std::optional<std::int32_t> shown_bound(const GapDialog& dialog, const QString& bound) {
    const auto* check = dialog.findChild<QCheckBox*>(bound + "Check");
    const auto* edit = dialog.findChild<QSpinBox*>(bound + "Edit");
    if (edit->isEnabled() != check->isChecked()) qFatal("the %s field does not follow its box", qPrintable(bound));
    return check->isChecked() ? std::optional<std::int32_t>(edit->value()) : std::nullopt;
  }
  static void type_bound(const GapDialog& dialog, const QString& bound, std::optional<std::int32_t> value) {
    dialog.findChild<QCheckBox*>(bound + "Check")->setChecked(value.has_value());
    if (value) dialog.findChild<QSpinBox*>(bound + "Edit")->setValue(*value);
  }
};

// Counts the new window processes asked for instead of starting them.
class ScriptedProcessStarter : public ProcessStarter {
 public:
  bool start_window_process() override {
    ++started;
    return starts;
  }

  int started = 0;
  bool starts = true;  // false: the process could not be started
};

// The controls the tests use, by what they are: their designer names, which
// docs/glossary-windows.md lists, are the windows' object names.
namespace named {
// The main window.
inline const QString kLoad = QStringLiteral("Button3");
inline const QString kFetch = QStringLiteral("Button1");
inline const QString kTandemSearch = QStringLiteral("Button4");
inline const QString kPatternSearch = QStringLiteral("Button7");
inline const QString kViewerStart = QStringLiteral("Edit1");
inline const QString kViewerCount = QStringLiteral("Edit7");
inline const QString kViewerText = QStringLiteral("Memo3");
inline const QString kStatistics = QStringLiteral("Memo2");
inline const QString kStart = QStringLiteral("Edit2");
inline const QString kStep = QStringLiteral("Edit3");
inline const QString kMinLength = QStringLiteral("Edit4");
inline const QString kBudget = QStringLiteral("Edit5");
inline const QString kRangeEnd = QStringLiteral("Edit6");
inline const QString kMismatches = QStringLiteral("CheckBox1");
inline const QString kInverted = QStringLiteral("CheckBox2");
inline const QString kExcludeDuplicates = QStringLiteral("CheckBox3");
inline const QString kComplement = QStringLiteral("CheckBox4");
inline const QString kProcessed = QStringLiteral("Label12");
inline const QString kFound = QStringLiteral("Label3");
inline const QString kCharacterCount = QStringLiteral("Label15");
inline const QString kProgressBar = QStringLiteral("ProgressBar1");
inline const QString kProgressTimer = QStringLiteral("Timer1");
// The results window.
inline const QString kRefresh = QStringLiteral("Button1");
inline const QString kSaveRecords = QStringLiteral("Button2");
inline const QString kSaveNucleotides = QStringLiteral("Button3");
inline const QString kResultsList = QStringLiteral("Memo1");
}  // namespace named

// The control of `window` with the designer name `name`. The results window
// is the main window's child, so controls of windows it owns do not count.
template <class Control = QWidget>
Control* control(const QWidget& window, const QString& name) {
  for (Control* found : window.findChildren<Control*>(name)) {
    const QObject* owner = found->parent();
    while (owner != &window && owner->isWidgetType() && !static_cast<const QWidget*>(owner)->isWindow())
      owner = owner->parent();
    if (owner == &window) return found;
  }
  qFatal("no control %s", qPrintable(name));
}

inline void click(const QWidget& window, const QString& name) { control<QAbstractButton>(window, name)->click(); }

// Both windows, set up as the application sets them up.
struct Windows {
  explicit Windows(std::int32_t capacity = 1'000'000, MainWindow::MemoryLeft memory_left = memory_available)
      : main(dialogs, starter, capacity, std::move(memory_left)), results(&main) {
    connect_windows(main, results);
  }

  void load(const QStringList& paths) {
    dialogs.files_to_load = paths;
    click(main, "Button3");
  }

  ScriptedDialogs dialogs;
  ScriptedProcessStarter starter;
  MainWindow main;
  ResultsWindow results;
};

inline QString write_file(const QTemporaryDir& dir, const QString& name, const std::string& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
    qFatal("cannot write %s", qPrintable(path));
  return path;
}

inline QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The engine's own run of a request on the letters of a file, with the
// file's sequence records: what the windows' results must equal.
struct EngineRun {
  Store store{1'000'000};
  std::vector<SequenceRecord> records;
  std::unique_ptr<SearchRun> run;
};

// Runs `request` (with the window's other defaults) over all of `fasta`.
inline std::unique_ptr<EngineRun> run_engine(const QString& fasta, SearchRequest request) {
  auto engine = std::make_unique<EngineRun>();
  if (!engine->store.allocate_store().ok()) qFatal("no store");
  LoadSinks sinks{.statistics = [](const FileStatistics&) {}, .file_finished = [] {}};
  sinks.record = [&engine](std::string_view name, std::int32_t begin, std::int32_t end) {
    engine->records.push_back({std::string(name), begin, end});
  };
  if (!load_sequence_files(engine->store, {fasta.toStdString()}, sinks).ok())
    qFatal("cannot load %s", qPrintable(fasta));
  request.range_end = engine->store.sequence().c;
  StatusOr<std::unique_ptr<SearchRun>> run = SearchRun::start(engine->store, request, {.workers = 2});
  if (!run.ok() || !(*run)->wait().ok()) qFatal("the engine's run failed");
  engine->run = std::move(*run);
  return engine;
}

using rovalta::testing::random_letters;

}  // namespace rovalta::ui::testing

// Test programs run without a display unless one is asked for, also when
// ctest lists their tests.
#define ROVALTA_WINDOW_TEST_MAIN(TestClass)                                                      \
  int main(int argc, char** argv) {                                                              \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QApplication application(argc, argv);                                                        \
    TestClass test;                                                                              \
    return QTest::qExec(&test, argc, argv);                                                      \
  }
