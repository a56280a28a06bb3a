#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "plot/russian_words.h"
#include "results/export.h"
#include "results/repeat_families.h"
#include "results/repeat_summaries.h"
#include "results/gapped_hairpin_files.h"
#include "results/tandem_repeat_files.h"
#include "run/progress.h"
#include "store/conversion.h"
#include "store/loader.h"
#include "store/viewer.h"
#include "ui/controls.h"
#include "ui/coverage_window.h"
#include "ui/dialogs.h"
#include "ui/dot_plot_window.h"
#include "ui/families_window.h"
#include "ui/load_findings.h"
#include "ui/process_starter.h"
#include "ui/results_window.h"
#include "ui/window_placement.h"

namespace rovalta::ui {

namespace {

constexpr int kProgressInterval = 5000;  // ms
// Until the first count, how often the window looks whether the index is
// being built.
constexpr int kRunStateInterval = 100;  // ms
// The window runs its searches on ten workers, whatever the machine.
constexpr int kWindowWorkers = 10;
// The run-time library's words for a store it could not allocate.
const QString kOutOfMemory = QStringLiteral("Out of memory");
const QString kFoundPrefix = QStringLiteral("Найдено повторов: ");
// Shown in place of the processed count while the index is built.
const QString kIndexing = QStringLiteral("Индекс…");
// The list shows this much of the slots' text at most: a chromosome's
// records are gigabytes, which the window would hold twice over, as text
// and as its layout; the saves write them all.
constexpr std::size_t kListedBytes = std::size_t{4} << 20;

// The first records of `slot` that fit in `room` bytes, whole.
std::string_view records_within(std::string_view slot, std::size_t room) {
  if (slot.size() <= room) return slot;
  if (room == 0) return {};
  const std::size_t last_end = slot.rfind('\r', room - 1);
  return last_end == std::string_view::npos ? std::string_view() : slot.substr(0, last_end + 1);
}

const QString kStartOverQuestion = QStringLiteral(
    "Начать заново? Откроется новое окно с пустой памятью, а это закроется вместе с загруженными "
    "последовательностями и найденными повторами.");
const QString kStartOverDuringSearch = QStringLiteral("Поиск ещё идёт и будет остановлен. ");
const QString kNotStarted = QStringLiteral("Не удалось запустить новое окно: ");

// Gives the path as bytes in the encoding the system uses for file names, which is what the loader
// and the export writers take.
std::string local_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

// "обработано 2511533 из 63025520 позиций (4 %)"; the share reaches 100 %
// only once every position is processed, and stops there as the bar does.
// A range of no position has no share.
QString progress_tip(std::int64_t processed, std::int64_t total) {
  total = std::max<std::int64_t>(total, 0);
  const bool one = total % 10 == 1 && total % 100 != 11;  // "из 21 позиции", "из 20 позиций"
  QString tip = QStringLiteral("обработано %1 из %2 ").arg(processed).arg(total) +
                (one ? QStringLiteral("позиции") : QStringLiteral("позиций"));
  if (total <= 0) return tip;
  long share = std::min(std::lround(100.0 * static_cast<double>(processed) / static_cast<double>(total)), 100L);
  if (processed < total) share = std::min(share, 99L);
  return tip + QStringLiteral(" (%1 %)").arg(share);
}

// "Получить" at a position the loaded letters do not reach.
QString past_the_letters_message(std::int32_t start, std::int32_t letters) {
  QString text =
      QStringLiteral("Позиция %1 лежит за концом загруженных данных: загружено букв: %2").arg(start).arg(letters);
  if (letters > 0) text += QStringLiteral(", позиции от 0 до %1").arg(letters - 1);
  return text + u'.';
}

// The line above a family's copy in the viewer. It names the record by its
// number, not its name: the capital A, C, G and T of a name would join the
// pattern that "Найти данную последовательность" takes from the field.
QString copy_header(std::int32_t family, const FamilyCopy& copy, const SequenceRecord& record) {
  const QString strand = copy.strand == '-'   ? QStringLiteral("− цепь (обратно-комплементарная)")
                         : copy.strand == '+' ? QStringLiteral("+ цепь")
                                              : QStringLiteral("цепь не определена, буквы + цепи");
  return QStringLiteral("Семейство %1, копия %2–%3 записи %4, с позиции %5 в памяти, %6 букв, %7:")
      .arg(family)
      .arg(copy.start - record.begin)
      .arg(copy.end - record.begin)
      .arg(copy.record + 1)
      .arg(copy.start)
      .arg(copy.end - copy.start)
      .arg(strand);
}


}  // namespace

MainWindow::MainWindow(Dialogs& dialogs, ProcessStarter& starter, std::int32_t capacity, MemoryLeft memory_left)
    : dialogs_(dialogs), starter_(starter), memory_left_(std::move(memory_left)), store_(capacity) {
  create_controls();
  allocate_store();
}

// The run goes before the store it works on; see run_.
MainWindow::~MainWindow() = default;

void MainWindow::create_controls() {
  setWindowTitle(QStringLiteral("Rovalta v. " ROVALTA_VERSION "p  rovalta.example"));
  // CustomizeWindowHint drops the default title bar buttons, so each wanted one is named. Maximize
  // is left out, in keeping with the fixed size.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(620, 592);
  setFont(window_font());

  create_load_panel();
  create_statistics_panel();
  create_viewer_panel();
  create_search_panel();
  create_hidden_carriers();
  // Both timers are only set up here; enter_running_state starts them and leave_running_state
  // stops them.
  progress_timer_ = named("Timer1", new QTimer(this));
  progress_timer_->setInterval(kProgressInterval);
  connect(progress_timer_, &QTimer::timeout, this, &MainWindow::show_progress);
  run_state_timer_ = new QTimer(this);
  run_state_timer_->setInterval(kRunStateInterval);
  connect(run_state_timer_, &QTimer::timeout, this, &MainWindow::show_index_build);

  // Has to follow the panels and the hidden carriers, since the list takes in controls from all of
  // them.
  set_tab_order({load_button_, progress_bar_, statistics_memo_, viewer_start_edit_, viewer_memo_, fetch_button_,
                 viewer_count_edit_, save_records_button_, save_nucleotides_button_, find_pattern_button_,
                 tandem_search_button_, start_edit_, step_edit_, min_length_edit_, mismatches_check_, inverted_check_,
                 range_end_edit_, mismatch_budget_edit_, exclude_duplicates_check_, complement_check_,
                 list_results_button_, loaded_files_list_});
}

void MainWindow::create_load_panel() {
  load_panel_ = named("Panel3", make_panel(this, {8, 8, 593, 41}));
  load_step_label_ = named("Label1", make_label(load_panel_, {8, 13}, QStringLiteral("1.")));
  load_button_ =
      named("Button3", make_button(load_panel_, {41, 8, 185, 25}, QStringLiteral("Выбрать файлы для загрузки")));
  processed_label_ = named("Label12", make_label(load_panel_, {232, 16}, QString()));
  progress_bar_ = named("ProgressBar1", new QProgressBar(load_panel_));
  progress_bar_->setGeometry(288, 14, 285, 17);
  progress_bar_->setTextVisible(false);
  progress_bar_->setValue(0);
  progress_bar_->hide();
  // Reaches 3 pixels above the panel, as laid out; its text starts inside
  // the panel's bevel, where the panel does not cut off its top.
  found_label_ = named("Label3", make_label(load_panel_, {347, -3}, QString()));
  found_label_->setContentsMargins(0, load_panel_->frameWidth() - found_label_->y(), 0, 0);
  found_label_->setToolTip(QString::fromUtf8(plot::russian::kSlotsTip));
  connect(load_button_, &QPushButton::clicked, this, &MainWindow::load_files);
}

void MainWindow::create_statistics_panel() {
  statistics_panel_ = named("Panel4", make_panel(this, {8, 55, 294, 204}));
  statistics_step_label_ = named("Label4", make_label(statistics_panel_, {8, 13}, QStringLiteral("2.")));
  statistics_title_label_ =
      named("Label6", make_label(statistics_panel_, {64, 16}, QStringLiteral("Статистика загрузки")));
  statistics_memo_ = named("Memo2", make_memo(statistics_panel_));
  statistics_memo_->setGeometry(14, 35, 270, 158);
  statistics_memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void MainWindow::create_viewer_panel() {
  viewer_panel_ = named("Panel1", make_panel(this, {8, 265, 593, 319}));
  viewer_title_label_ =
      named("Label2", make_label(viewer_panel_, {35, 17}, QStringLiteral("Получить последовательность из памяти ")));
  save_nucleotides_button_ = named("Button6", make_button(viewer_panel_, {296, 16, 75, 25}, QStringLiteral("Button6")));
  save_nucleotides_button_->hide();
  save_records_button_ = named("Button5", make_button(viewer_panel_, {500, 16, 75, 25}, QStringLiteral("Button5")));
  save_records_button_->hide();
  viewer_start_label_ =
      named("Label7", make_label(viewer_panel_, {16, 51}, QStringLiteral("Номер последовательности")));
  viewer_start_edit_ = named("Edit1", make_edit(viewer_panel_, {163, 48, 121, 21}, QStringLiteral("19796365")));
  viewer_count_label_ = named("Label14", make_label(viewer_panel_, {289, 51}, QStringLiteral("Количество")));
  viewer_count_edit_ = named("Edit7", make_edit(viewer_panel_, {355, 48, 42, 21}, QStringLiteral("100")));
  fetch_button_ = named("Button1", make_button(viewer_panel_, {409, 45, 75, 25}, QStringLiteral("Получить")));
  // Disabled until files have been chosen; load_files enables it.
  fetch_button_->setEnabled(false);
  viewer_memo_ = named("Memo3", make_memo(viewer_panel_));
  viewer_memo_->setGeometry(16, 75, 565, 206);
  viewer_memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewer_memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  find_pattern_button_ = named(
      "Button7", make_button(viewer_panel_, {163, 287, 265, 25}, QStringLiteral("Найти данную последовательность")));
  character_count_label_ = named("Label15", make_label(viewer_panel_, {480, 287}, QString()));

  connect(fetch_button_, &QPushButton::clicked, this, &MainWindow::fetch_stretch);
  // Catches typed text as well as lines appended by a load or a fetch, so no writer has to update
  // the count itself.
  connect(viewer_memo_, &QPlainTextEdit::textChanged, this, &MainWindow::show_character_count);
  connect(find_pattern_button_, &QPushButton::clicked, this, &MainWindow::find_pattern);
  connect(save_records_button_, &QPushButton::clicked, this, &MainWindow::save_records);
  connect(save_nucleotides_button_, &QPushButton::clicked, this, &MainWindow::save_nucleotides);
}

void MainWindow::create_search_panel() {
  // The fields start at a search request's defaults.
  const SearchRequest defaults;
  search_panel_ = named("Panel5", make_panel(this, {308, 55, 293, 204}));
  search_step_label_ = named("Label5", make_label(search_panel_, {9, 10}, QStringLiteral("3.")));
  search_title_label_ = named("Label8", make_label(search_panel_, {96, 3}, QStringLiteral("Параметры поиска")));
  inverted_check_ = named(
      "CheckBox2", make_check_box(search_panel_, {56, 17, 201, 17}, QStringLiteral("Искать инвертированные тандемы")));
  mismatches_check_ = named(
      "CheckBox1", make_check_box(search_panel_, {56, 40, 177, 17}, QStringLiteral("Допускать ошибки в цепочке")));
  mismatch_budget_edit_ = named("Edit5", make_edit(search_panel_, {225, 40, 26, 21}, QStringLiteral("1")));
  // Matches the unchecked mismatch box; enable_mismatch_budget keeps the two in step afterwards.
  mismatch_budget_edit_->setEnabled(false);
  exclude_duplicates_check_ = named(
      "CheckBox3", make_check_box(search_panel_, {56, 63, 209, 17}, QStringLiteral("Исключить дублирующися повторы")));
  exclude_duplicates_check_->setChecked(true);
  complement_check_ =
      named("CheckBox4", make_check_box(search_panel_, {56, 86, 209, 17}, QStringLiteral("Заменить A-T и C-G")));
  step_label_ = named("Label10", make_label(search_panel_, {45, 122}, QStringLiteral("Шаг")));
  step_edit_ = named("Edit3", make_edit(search_panel_, {72, 118, 41, 21}, QString::number(defaults.step)));
  min_length_label_ = named("Label11", make_label(search_panel_, {149, 122}, QStringLiteral("Длинна")));
  min_length_edit_ = named("Edit4", make_edit(search_panel_, {193, 115, 56, 21}, QString::number(defaults.min_length)));
  start_label_ = named("Label9", make_label(search_panel_, {48, 145}, QStringLiteral("C id")));
  start_edit_ = named("Edit2", make_edit(search_panel_, {72, 141, 73, 21}, QString::number(defaults.start)));
  range_end_label_ = named("Label13", make_label(search_panel_, {151, 145}, QStringLiteral("количество")));
  range_end_edit_ = named("Edit6", make_edit(search_panel_, {216, 142, 72, 21}, QString::number(defaults.range_end)));
  tandem_search_button_ =
      named("Button4", make_button(search_panel_, {89, 168, 121, 20}, QStringLiteral("Начать поиск")));
  // Enabled by the first load. The pattern button has no such lock and relies on the checks in
  // find_pattern and on the request's validation.
  tandem_search_button_->setEnabled(false);

  connect(tandem_search_button_, &QPushButton::clicked, this, &MainWindow::start_tandem_search);
  for (QCheckBox* box : {mismatches_check_, exclude_duplicates_check_, complement_check_})
    connect(box, &QCheckBox::toggled, this, &MainWindow::enable_mismatch_budget);
}

// Never shown: the list holds the files of the last load, the button lists
// the results as the results window's refresh does.
void MainWindow::create_hidden_carriers() {
  list_results_button_ = named("Button2", make_button(this, {427, 279, 75, 25}, QStringLiteral("Button2")));
  list_results_button_->hide();
  loaded_files_list_ = named("ListBox1", new QListWidget(this));
  loaded_files_list_->setGeometry(204, 196, 54, 36);
  loaded_files_list_->hide();
  connect(list_results_button_, &QPushButton::clicked, this, &MainWindow::list_results);
}

// A failure does not close the window. It is remembered, and may_change_store repeats the message
// at each later attempt to load or search.
void MainWindow::allocate_store() {
  store_allocated_ = store_.allocate_store().ok();
  if (!store_allocated_) dialogs_.show_message(this, kOutOfMemory);
}

bool MainWindow::may_change_store() {
  // Clicks that arrive while a load lets events through between its files
  // are refused: the load's list stays as it is, and no search reads a
  // buffer that is still growing.
  if (loading_) return false;
  // Unlike the refusal during a load, which is silent, this one tells the user why nothing
  // happens.
  if (!store_allocated_) dialogs_.show_message(this, kOutOfMemory);
  return store_allocated_;
}

std::optional<std::int32_t> MainWindow::field_value(QLineEdit* field) {
  const std::string text = field->text().toStdString();
  const std::optional<std::int32_t> value = str_to_int(text);
  if (!value) {
    show_message(invalid_integer_message(text));
    field->setFocus();
    field->selectAll();
  }
  return value;
}

void MainWindow::fetch_stretch() {
  const std::optional<std::int32_t> start = field_value(viewer_start_edit_);
  if (!start) return;
  const std::optional<std::int32_t> count = field_value(viewer_count_edit_);
  if (!count) return;
  append_memo_line(viewer_memo_, bytes_as_line(fetch_subsequence(store_, *start, *count)));
  // The line above is empty then: say why.
  const std::int32_t letters = store_.sequence().letter_count();
  if (*start >= letters) dialogs_.show_message(this, past_the_letters_message(*start, letters));
}

void MainWindow::fetch_copy(std::int32_t family, const FamilyCopy& copy) {
  const std::int32_t length = copy.end - copy.start;
  // The fields show the stretch, as "Получить" would fetch it on the + strand.
  viewer_start_edit_->setText(QString::number(copy.start));
  viewer_count_edit_->setText(QString::number(length));
  std::string letters = fetch_subsequence(store_, copy.start, length);
  if (copy.strand == '-') letters = reverse_complement_letters(letters);
  append_memo_line(viewer_memo_, copy_header(family, copy, records_[static_cast<std::size_t>(copy.record)]));
  // The header is the last line, or the one before an empty last one.
  const QTextBlock last = viewer_memo_->document()->lastBlock();
  const int header_block = (last.length() == 1 ? last.previous() : last).blockNumber();
  append_memo_line(viewer_memo_, bytes_as_line(letters));
  // The copy is read from its start: the cursor on its header scrolls that
  // line up to the top of the field.
  viewer_memo_->setTextCursor(QTextCursor(viewer_memo_->document()->findBlockByNumber(header_block)));
}

void MainWindow::show_character_count() {
  set_caption(character_count_label_, QStringLiteral("Символов: ") + QString::number(memo_length(viewer_memo_)));
}

void MainWindow::load_files() {
  if (!may_change_store()) return;
  const QStringList files = dialogs_.choose_files_to_load(this);
  if (files.isEmpty()) return;
  fetch_button_->setEnabled(true);
  tandem_search_button_->setEnabled(true);
  loaded_files_list_->clear();
  loaded_files_list_->addItems(files);

  std::vector<std::string> paths;
  for (int i = 0; i < loaded_files_list_->count(); ++i)
    paths.push_back(local_path(loaded_files_list_->item(i)->text()));
  LoadSinks sinks;
  sinks.header = [this](std::string_view line) { append_memo_line(viewer_memo_, bytes_as_line(line)); };
  sinks.statistics = [this](const FileStatistics& file) {
    for (const std::string& line : statistics_lines(file))
      append_memo_line(statistics_memo_, QString::fromStdString(line));
  };
  std::size_t file = 0;  // of this load, whose records come
  sinks.file_finished = [&file] {
    ++file;
    QCoreApplication::processEvents();
  };
  sinks.record = [this, &file](std::string_view name, std::int32_t begin, std::int32_t end) {
    records_.push_back({std::string(name), begin, end});
    record_files_.push_back(loaded_files_[file]);
  };
  std::vector<FileFindings> odd_files;
  sinks.findings = [&odd_files](const std::string& path, const std::vector<FileFinding>& findings) {
    odd_files.push_back({path, findings});
  };
  loading_ = true;
  loaded_files_ = paths;
  const Status loaded = load_sequence_files(store_, std::move(paths), sinks);
  loading_ = false;
  if (loaded.ok())
    range_end_edit_->setText(QString::number(store_.sequence().letter_count()));
  else
    show_message(loaded.message());
  // After the load, which they never stop: the files it loaded, in one box.
  if (!odd_files.empty()) dialogs_.show_message(this, load_findings_message(odd_files));
}

void MainWindow::start_tandem_search() {
  // A second search is refused without a word while run_ is held. may_change_store comes second,
  // so its message cannot appear during a run.
  if (run_ || !may_change_store()) return;
  if (std::optional<SearchRequest> request = request_from_fields(SearchKind::tandem)) start_search(*request);
}

// Searches for the whole text of the viewer, whether it was typed, fetched or written by a load.
// The number fields are read first, so a bad number is reported before any letters are taken.
void MainWindow::find_pattern() {
  if (run_ || !may_change_store()) return;
  if (std::optional<SearchRequest> request = request_from_fields(SearchKind::pattern)) {
    take_pattern_letters(viewer_memo_->toPlainText().toStdString(), request->pattern);
    start_search(*request);
  }
}

std::optional<SearchRequest> MainWindow::request_from_fields(SearchKind kind) {
  // The tandem search reads its start field between the budget and the step.
  std::vector<QLineEdit*> fields = {mismatch_budget_edit_};
  if (kind == SearchKind::tandem) fields.push_back(start_edit_);
  fields.insert(fields.end(), {step_edit_, min_length_edit_, range_end_edit_});
  std::vector<std::int32_t> values;
  for (QLineEdit* field : fields) {
    const std::optional<std::int32_t> value = field_value(field);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  auto next = values.begin();
  SearchRequest request;
  request.kind = kind;
  if (mismatches_check_->isChecked()) request.budget = *next;
  ++next;
  if (kind == SearchKind::tandem) request.start = *next++;
  request.step = *next++;
  request.min_length = *next++;
  request.range_end = *next;
  request.inverted = inverted_check_->isChecked();
  request.exclude_duplicates = exclude_duplicates_check_->isChecked();
  request.complement = kind == SearchKind::tandem && complement_check_->isChecked();
  if (kind == SearchKind::tandem) request.gap = gap_;
  return request;
}

void MainWindow::start_search(const SearchRequest& request, bool bounded) {
  if (Status invalid = request.validate(); !invalid.ok()) return show_message(invalid.message());
  // A search that cannot fit would be ended by the system, with everything
  // the window holds: it is refused before it starts instead.
  const std::size_t needed = search_memory_needed(store_, index_, kWindowWorkers);
  if (const std::optional<std::size_t> left = memory_left_(); left && needed > *left) {
    const auto gib = [](std::size_t bytes) { return QString::number(static_cast<double>(bytes) / (1 << 30), 'f', 1); };
    return show_message(QStringLiteral("Для этого поиска нужно около %1 ГБ памяти (рабочие массивы для %2 букв, "
                                       "индекс последовательности и найденные записи), а свободно лишь %3 ГБ: поиск "
                                       "не начат. Закройте другие программы или загрузите меньше последовательностей.")
                            .arg(gib(needed))
                            .arg(store_.sequence().real_len)
                            .arg(gib(*left))
                            .toStdString());
  }
  enter_running_state();
  // The run fits the range itself; the exact mode keeps the range as given.
  const FittedRange fitted = fit_range(request, store_.sequence().real_len);
  if (fitted.cut) {
    show_message(range_cut_message(fitted.range_end));
    range_end_edit_->setText(QString::number(fitted.range_end));
  }
  reset_progress(fitted.range_end);
  const auto finished = [this, request](const Status& status) {
    // On the run's thread: the window takes it up on its own.
    QMetaObject::invokeMethod(this, [this, status, request] { finish_search(status, request); }, Qt::QueuedConnection);
  };
  StatusOr<std::unique_ptr<SearchRun>> started = SearchRun::start(
      store_, request,
      {.workers = kWindowWorkers,
       .index = &index_,
       .most_pairs = bounded ? kMostComparisons : 0,
       .on_finished = finished,
       .spill_over = slot_memory_share()});
  run_ = std::move(*started);  // a request that validated starts
  results_ = run_->results();
  search_ended_ = false;
  emit summaries_offered(makes_tandem_arrays(request), makes_hairpins(request), false, !records_.empty());
}

void MainWindow::finish_search(const Status& status, const SearchRequest& request) {
  if (!run_) return;  // the window closed meanwhile
  show_progress();
  leave_running_state();
  if (status.code() == Status::Code::too_much_work) {
    // The index is built by now: asked again, the search starts at once.
    if (dialogs_.confirm(this, QString::fromStdString(status.message()) + QStringLiteral("\n\nRun it anyway?")))
      start_search(request, false);
    return;
  }
  search_ended_ = status.ok();
  emit summaries_offered(makes_tandem_arrays(request), makes_hairpins(request), offers_families(), !records_.empty());
  // Open windows of the families and the coverage show this search's, or go.
  if (families_window_ && families_window_->isVisible())
    offers_families() ? show_families() : families_window_->hide();
  if (coverage_window_ && coverage_window_->isVisible())
    offers_families() ? show_coverage() : coverage_window_->hide();
  show_message(status.ok() ? kSearchFinished : status.message());
  emit search_ended();
}

// Three boxes share this slot, so it reads the mismatch box itself; toggling either of the others
// changes nothing.
void MainWindow::enable_mismatch_budget() { mismatch_budget_edit_->setEnabled(mismatches_check_->isChecked()); }

void MainWindow::show_progress() {
  if (index_.building()) {
    // Sorting the suffixes comes before the first search index.
    set_caption(processed_label_, kIndexing);
    return;
  }
  // The first count ends the busy bar and the looks at the index. An empty
  // range would keep the bar busy; a bar to 1 at 0 looks as empty as one to 0.
  run_state_timer_->stop();
  progress_bar_->setRange(0, std::max(progress_maximum_, 1));
  const ProgressCounts counts = progress_counts(store_);
  // The bar stops at its ends; the label shows the count itself.
  progress_bar_->setValue(
      static_cast<int>(std::clamp<std::int64_t>(counts.processed, 0, std::max(progress_maximum_, 0))));
  set_caption(processed_label_, QString::number(counts.processed));
  show_progress_tip(counts.processed);
  set_caption(found_label_, kFoundPrefix + QString::number(counts.found));
}

void MainWindow::show_progress_tip(std::int64_t processed, bool ended) {
  tipped_processed_ = processed;
  const QString tip =
      (ended ? QStringLiteral("Последний поиск: ") : QString()) + progress_tip(processed, progress_maximum_);
  progress_bar_->setToolTip(tip);
  processed_label_->setToolTip(tip);
}

// Polled every 100 ms, so that the building of the index shows up well before the first count is
// due.
void MainWindow::show_index_build() {
  if (index_.building()) {
    set_caption(processed_label_, kIndexing);
  } else if (processed_label_->text() == kIndexing) {
    set_caption(processed_label_, QString());  // built; the count comes with the timer
  }
}

void MainWindow::list_results() {
  // One line per filled slot. The CR that ends each record would break the
  // line, so records show one after another, separated by a blank.
  QString lines;
  std::size_t room = kListedBytes;
  std::int64_t listed = 0;
  bool whole = true;
  results_.for_each_slot([&](std::int64_t, const std::string& slot) {
    const std::string_view shown = records_within(slot, room);
    if (!shown.empty()) {
      lines += QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size())).replace(u'\r', u' ').trimmed();
      lines += u'\n';
      ++listed;
      room -= shown.size();
    }
    whole = shown.size() == slot.size();
    return whole;
  });
  emit results_listed(lines);
  if (!whole) {
    const std::int64_t filled = progress_counts(store_).found;
    show_message(QStringLiteral("Список показан не целиком: в окне %1 из %2 строк (ячеек с повторами) — первые "
                                "%3 МБ записей. Весь список не уместился бы в памяти окна; все записи сохраняет "
                                "кнопка «Сохранить в файл повторы».")
                     .arg(listed)
                     .arg(filled)
                     .arg(kListedBytes >> 20)
                     .toStdString());
  }
}

void MainWindow::show_dot_plot() {
  if (dot_plot_) {
    dot_plot_->refresh();
  } else {
    dot_plot_ = new DotPlotWindow(store_, results_, records_, loaded_files_, record_files_, dialogs_, this);
    place_before_first_show(*dot_plot_, *this);
  }
  dot_plot_->show();
  dot_plot_->raise();
}

void MainWindow::save_records() {
  save_results([this](const std::string& path) { return write_records_file(results_, path); });
}

void MainWindow::save_nucleotides() {
  save_results([this](const std::string& path) { return write_nucleotides_file(results_, path); });
}

// Cancelling keeps the old bounds. New ones apply to the next tandem request that is read from the
// fields; a search under way already has its own copy.
void MainWindow::choose_gap_bounds() {
  const std::optional<GapBounds> chosen = dialogs_.choose_gap_bounds(this, gap_);
  if (!chosen) return;
  gap_ = *chosen;
  emit gap_bounds_changed(gap_);
}

// Does nothing before the first search, when results_ has no request, or when the last request
// makes no tandem arrays.
void MainWindow::save_tandem_arrays() {
  if (!results_.request() || !makes_tandem_arrays(*results_.request())) return;
  save_results([this](const std::string& path) {
    TandemArraysFile arrays(path, store_, records_);
    return write_slots(results_, arrays);
  });
}

void MainWindow::save_hairpins() {
  if (!results_.request() || !makes_hairpins(*results_.request())) return;
  save_results([this](const std::string& path) {
    HairpinsFile hairpins(path, store_, records_, results_.request()->min_length);
    hairpins.begin_search(*results_.request());
    return write_slots(results_, hairpins);
  });
}

void MainWindow::save_tandem_repeats() {
  if (records_.empty()) return;
  save_results([this](const std::string& path) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);  // a genome takes seconds
    const std::vector<std::string_view> letters = letters_of_records(store_.sequence(), records_);
    const Status written = write_tandem_repeats(path, find_tandem_repeats(letters, {}, kWindowWorkers), records_);
    QGuiApplication::restoreOverrideCursor();
    return written;
  });
}

void MainWindow::save_gapped_hairpins() {
  if (records_.empty()) return;
  save_results([this](const std::string& path) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);  // a genome takes seconds
    const std::vector<std::string_view> letters = letters_of_records(store_.sequence(), records_);
    const Status written = write_gapped_hairpins(path, find_gapped_hairpins(letters, {}, kWindowWorkers), records_);
    QGuiApplication::restoreOverrideCursor();
    return written;
  });
}

// True only for a tandem search that ended well. A running, failed or refused search fails the
// first test, and a pattern search the last.
bool MainWindow::offers_families() const {
  return search_ended_ && results_.request() && results_.request()->kind == SearchKind::tandem;
}

// Reads the pairs back from the results for show_families and show_coverage. An empty answer means
// the user has already been told, so callers just return.
std::optional<std::vector<RepeatPair>> MainWindow::pairs_or_message() {
  StatusOr<std::vector<RepeatPair>> pairs = pairs_of(results_, records_);
  if (!pairs.ok()) {
    show_message(pairs.status().message());
    return std::nullopt;
  }
  // Moves the vector out, which spares a copy of what can be a long list of pairs.
  return std::move(*pairs);
}

void MainWindow::show_families() {
  if (!offers_families()) return;
  const std::optional<std::vector<RepeatPair>> pairs = pairs_or_message();
  if (!pairs) return;
  if (!families_window_) {
    families_window_ = new FamiliesWindow(this);
    place_before_first_show(*families_window_, *this);
    connect(families_window_, &FamiliesWindow::copy_chosen, this, &MainWindow::fetch_copy);
  }
  families_window_->show_families(find_families(*pairs, results_.request()->min_length), records_);
  families_window_->show();
  families_window_->raise();
}

void MainWindow::show_coverage() {
  if (!offers_families()) return;
  const std::optional<std::vector<RepeatPair>> pairs = pairs_or_message();
  if (!pairs) return;
  RepeatCoverage coverage(records_, store_.sequence().letter_count());
  for (const RepeatPair& pair : *pairs) coverage.add(pair);
  const bool first = !coverage_window_;
  if (first) coverage_window_ = new CoverageWindow(this);
  coverage_window_->show_rows(coverage.rows());
  // Placed at the width its columns gave it.
  if (first) place_before_first_show(*coverage_window_, *this);
  coverage_window_->show();
  coverage_window_->raise();
}

void MainWindow::start_over() {
  if (loading_) return;
  bool has_records = false;
  results_.for_each_slot([&has_records](std::int64_t, const std::string&) {
    has_records = true;
    return false;  // one is enough
  });
  if ((run_ || has_records) &&
      !dialogs_.confirm(this, run_ ? kStartOverDuringSearch + kStartOverQuestion : kStartOverQuestion))
    return;
  if (!starter_.start_window_process())
    return dialogs_.show_message(this, kNotStarted + QCoreApplication::applicationFilePath());
  close();
}

// The common path of the exports: asks for a file, hands its encoded name to the writer and
// reports a failure. Cancelling the dialog means the writer is not called.
void MainWindow::save_results(const std::function<Status(const std::string& path)>& write) {
  const QString path = dialogs_.choose_file_to_save(this);
  if (path.isEmpty()) return;
  const Status written = write(local_path(path));
  if (!written.ok()) show_message(written.message());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Workers stop at their next iteration; the completion is dropped.
  run_.reset();
  progress_timer_->stop();
  event->accept();
}

void MainWindow::show_message(const std::string& text) { dialogs_.show_message(this, QString::fromStdString(text)); }

// load_files does not check run_ itself, so disabling its button is what keeps the buffer from
// changing under a search.
void MainWindow::enter_running_state() {
  load_button_->setEnabled(false);
  tandem_search_button_->setEnabled(false);
  find_pattern_button_->setEnabled(false);
  progress_timer_->start();
  run_state_timer_->start();
  progress_bar_->show();
  emit search_started();
}

void MainWindow::reset_progress(std::int32_t maximum) {
  progress_maximum_ = maximum;
  // Busy from the start: the first count, after 5 s, gives it its range.
  progress_bar_->setRange(0, 0);
  progress_bar_->setValue(0);
  show_progress_tip(0);
  set_caption(found_label_, kFoundPrefix + QString::number(0));
  emit results_list_cleared();
}

void MainWindow::leave_running_state() {
  progress_timer_->stop();
  run_state_timer_->stop();
  tandem_search_button_->setEnabled(true);
  load_button_->setEnabled(true);
  find_pattern_button_->setEnabled(true);
  progress_bar_->setValue(0);
  set_caption(processed_label_, QString());
  show_progress_tip(tipped_processed_, true);
  // The run's threads have ended; the completion that calls this holds what
  // it still needs.
  run_.reset();
  // An open dot plot shows what the run found.
  if (dot_plot_ && dot_plot_->isVisible()) dot_plot_->refresh();
}

}  // namespace rovalta::ui
