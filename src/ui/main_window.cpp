#include "ui/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "results/export.h"
#include "run/progress.h"
#include "store/conversion.h"
#include "store/loader.h"
#include "store/viewer.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/dot_plot_window.h"
#include "ui/results_window.h"

namespace rovalta::ui {

TForm1* Form1 = nullptr;

namespace {

constexpr int kProgressInterval = 5000;  // ms
// The run-time library's words for a store it could not allocate.
const QString kOutOfMemory = QStringLiteral("Out of memory");
const QString kFoundPrefix = QStringLiteral("Найдено повторов: ");
// Shown in place of the processed count while the index is built.
const QString kIndexing = QStringLiteral("Индекс…");

std::string local_path(const QString& path) { return QFile::encodeName(path).toStdString(); }


}  // namespace

TForm1::TForm1(Dialogs& dialogs, std::int32_t capacity) : dialogs_(dialogs), store_(capacity) {
  create_controls();
  FormCreate();
}

// The run goes before the store it works on; see run_.
TForm1::~TForm1() = default;

void TForm1::create_controls() {
  setWindowTitle(QStringLiteral("Rovalta v. " ROVALTA_VERSION "p  rovalta.example"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(620, 592);
  setFont(window_font());

  Panel3 = make_panel(this, {8, 8, 593, 41});
  Label1 = make_label(Panel3, {8, 13}, QStringLiteral("1."));
  Button3 = make_button(Panel3, {41, 8, 185, 25}, QStringLiteral("Выбрать файлы для загрузки"));
  Label12 = make_label(Panel3, {232, 16}, QString());
  ProgressBar1 = new QProgressBar(Panel3);
  ProgressBar1->setGeometry(288, 14, 285, 17);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setValue(0);
  ProgressBar1->hide();
  // Reaches 3 pixels above the panel, as laid out.
  Label3 = make_label(Panel3, {347, -3}, QString());

  Panel4 = make_panel(this, {8, 55, 294, 204});
  Label4 = make_label(Panel4, {8, 13}, QStringLiteral("2."));
  Label6 = make_label(Panel4, {64, 16}, QStringLiteral("Статистика загрузки"));
  Memo2 = make_memo(Panel4);
  Memo2->setGeometry(14, 35, 270, 158);
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  Panel1 = make_panel(this, {8, 265, 593, 319});
  Label2 = make_label(Panel1, {35, 17}, QStringLiteral("Получить последовательность из памяти "));
  Button6 = make_button(Panel1, {296, 16, 75, 25}, QStringLiteral("Button6"));
  Button6->hide();
  Button5 = make_button(Panel1, {500, 16, 75, 25}, QStringLiteral("Button5"));
  Button5->hide();
  Label7 = make_label(Panel1, {16, 51}, QStringLiteral("Номер последовательности"));
  Edit1 = make_edit(Panel1, {163, 48, 121, 21}, QStringLiteral("19796365"));
  Label14 = make_label(Panel1, {289, 51}, QStringLiteral("Количество"));
  Edit7 = make_edit(Panel1, {355, 48, 42, 21}, QStringLiteral("100"));
  Button1 = make_button(Panel1, {409, 45, 75, 25}, QStringLiteral("Получить"));
  Button1->setEnabled(false);
  Memo3 = make_memo(Panel1);
  Memo3->setGeometry(16, 75, 565, 206);
  Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Button7 = make_button(Panel1, {163, 287, 265, 25}, QStringLiteral("Найти данную последовательность"));
  Label15 = make_label(Panel1, {480, 287}, QString());

  Panel5 = make_panel(this, {308, 55, 293, 204});
  Label5 = make_label(Panel5, {9, 10}, QStringLiteral("3."));
  Label8 = make_label(Panel5, {96, 3}, QStringLiteral("Параметры поиска"));
  CheckBox2 = make_check_box(Panel5, {56, 17, 201, 17}, QStringLiteral("Искать инвертированные тандемы"));
  CheckBox1 = make_check_box(Panel5, {56, 40, 177, 17}, QStringLiteral("Допускать ошибки в цепочке"));
  Edit5 = make_edit(Panel5, {225, 40, 26, 21}, QStringLiteral("1"));
  Edit5->setEnabled(false);
  CheckBox3 = make_check_box(Panel5, {56, 63, 209, 17}, QStringLiteral("Исключить дублирующися повторы"));
  CheckBox3->setChecked(true);
  CheckBox4 = make_check_box(Panel5, {56, 86, 209, 17}, QStringLiteral("Заменить A-T и C-G"));
  Label10 = make_label(Panel5, {45, 122}, QStringLiteral("Шаг"));
  Edit3 = make_edit(Panel5, {72, 118, 41, 21}, QStringLiteral("1"));
  Label11 = make_label(Panel5, {149, 122}, QStringLiteral("Длинна"));
  Edit4 = make_edit(Panel5, {193, 115, 56, 21}, QStringLiteral("20"));
  Label9 = make_label(Panel5, {48, 145}, QStringLiteral("C id"));
  Edit2 = make_edit(Panel5, {72, 141, 73, 21}, QStringLiteral("0"));
  Label13 = make_label(Panel5, {151, 145}, QStringLiteral("количество"));
  Edit6 = make_edit(Panel5, {216, 142, 72, 21}, QStringLiteral("0"));
  Button4 = make_button(Panel5, {89, 168, 121, 20}, QStringLiteral("Начать поиск"));
  Button4->setEnabled(false);

  // Never shown: they carry the results window's commands.
  Button2 = make_button(this, {427, 279, 75, 25}, QStringLiteral("Button2"));
  Button2->hide();
  ListBox1 = new QListWidget(this);
  ListBox1->setGeometry(204, 196, 54, 36);
  ListBox1->hide();

  Timer1 = new QTimer(this);
  Timer1->setInterval(kProgressInterval);

  set_tab_order({Button3, ProgressBar1, Memo2,     Edit1,     Memo3,   Button1, Edit7,     Button5,
                 Button6, Button7,      Button4,   Edit2,     Edit3,   Edit4,   CheckBox1, CheckBox2,
                 Edit6,   Edit5,        CheckBox3, CheckBox4, Button2, ListBox1});

  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Memo3, &QPlainTextEdit::textChanged, this, &TForm1::Memo3Change);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
  for (QCheckBox* box : {CheckBox1, CheckBox3, CheckBox4})
    connect(box, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
}

void TForm1::FormCreate() {
  store_allocated_ = store_.allocate_store().ok();
  if (!store_allocated_) dialogs_.show_message(this, kOutOfMemory);
}

bool TForm1::may_change_store() {
  // Clicks that arrive while a load lets events through between its files
  // are refused: the load's list stays as it is, and no search reads a
  // buffer that is still growing.
  if (loading_) return false;
  if (!store_allocated_) dialogs_.show_message(this, kOutOfMemory);
  return store_allocated_;
}

void TForm1::Button1Click() {
  const std::string start_text = Edit1->text().toStdString();
  const std::optional<std::int32_t> start = str_to_int(start_text);
  if (!start) return show_message(invalid_integer_message(start_text));
  const std::string count_text = Edit7->text().toStdString();
  const std::optional<std::int32_t> count = str_to_int(count_text);
  if (!count) return show_message(invalid_integer_message(count_text));
  append_memo_line(Memo3, bytes_as_line(fetch_subsequence(store_, *start, *count)));
}

void TForm1::Memo3Change() { set_caption(Label15, QStringLiteral("Символов: ") + QString::number(memo_length(Memo3))); }

void TForm1::Button3Click() {
  if (!may_change_store()) return;
  const QStringList files = dialogs_.choose_files_to_load(this);
  if (files.isEmpty()) return;
  Button1->setEnabled(true);
  Button4->setEnabled(true);
  ListBox1->clear();
  ListBox1->addItems(files);

  std::vector<std::string> paths;
  for (int i = 0; i < ListBox1->count(); ++i) paths.push_back(local_path(ListBox1->item(i)->text()));
  LoadSinks sinks;
  sinks.header = [this](std::string_view line) { append_memo_line(Memo3, bytes_as_line(line)); };
  sinks.statistics = [this](const std::string& line) { append_memo_line(Memo2, QString::fromStdString(line)); };
  sinks.file_finished = [] { QCoreApplication::processEvents(); };
  sinks.record = [this](std::string_view name, std::int32_t begin, std::int32_t end) {
    records_.push_back({std::string(name), begin, end});
  };
  loading_ = true;
  const Status loaded = load_sequence_files(store_, std::move(paths), sinks);
  loading_ = false;
  if (loaded.ok())
    Edit6->setText(QString::number(store_.c));
  else
    show_message(loaded.message());
}

void TForm1::Button4Click() {
  if (run_ || !may_change_store()) return;
  if (std::optional<SearchRequest> request = request_from_fields(SearchKind::tandem)) start_search(*request);
}

void TForm1::Button7Click() {
  if (run_ || !may_change_store()) return;
  if (std::optional<SearchRequest> request = request_from_fields(SearchKind::pattern)) {
    take_pattern_letters(Memo3->toPlainText().toStdString(), request->pattern);
    start_search(*request);
  }
}

std::optional<SearchRequest> TForm1::request_from_fields(SearchKind kind) {
  // The tandem search reads its start field between the budget and the step.
  std::vector<QLineEdit*> fields = {Edit5};
  if (kind == SearchKind::tandem) fields.push_back(Edit2);
  fields.insert(fields.end(), {Edit3, Edit4, Edit6});
  std::vector<std::int32_t> values;
  for (const QLineEdit* field : fields) {
    const std::string text = field->text().toStdString();
    const std::optional<std::int32_t> value = str_to_int(text);
    if (!value) {
      show_message(invalid_integer_message(text));
      return std::nullopt;
    }
    values.push_back(*value);
  }
  auto next = values.begin();
  SearchRequest request;
  request.kind = kind;
  if (CheckBox1->isChecked()) request.budget = *next;
  ++next;
  if (kind == SearchKind::tandem) request.start = *next++;
  request.step = *next++;
  request.min_length = *next++;
  request.range_end = *next;
  request.inverted = CheckBox2->isChecked();
  request.exclude_duplicates = CheckBox3->isChecked();
  request.complement = kind == SearchKind::tandem && CheckBox4->isChecked();
  return request;
}

void TForm1::start_search(const SearchRequest& request) {
  if (Status invalid = request.validate(); !invalid.ok()) return show_message(invalid.message());
  enter_running_state();
  // The run fits the range itself; the exact mode keeps the range as given.
  const FittedRange fitted = fit_range(request, store_.real_len);
  if (fitted.cut) {
    show_message(range_cut_message(fitted.range_end));
    Edit6->setText(QString::number(fitted.range_end));
  }
  reset_progress(fitted.range_end);
  const auto finished = [this](const Status& status) {
    // On the run's thread: the window takes it up on its own.
    QMetaObject::invokeMethod(this, [this, status] { finish_search(status); }, Qt::QueuedConnection);
  };
  StatusOr<std::unique_ptr<SearchRun>> started =
      SearchRun::start(store_, request, {.workers = kMaxWorkers, .index = &index_, .on_finished = finished});
  run_ = std::move(*started);  // a request that validated starts
  results_ = run_->results();
}

void TForm1::finish_search(const Status& status) {
  if (!run_) return;  // the window closed meanwhile
  Timer1Timer();
  leave_running_state();
  show_message(status.ok() ? kSearchFinished : status.message());
}

void TForm1::CheckBox1Click() { Edit5->setEnabled(CheckBox1->isChecked()); }

void TForm1::Timer1Timer() {
  if (index_.building()) {
    // Sorting the suffixes comes before the first search index.
    set_caption(Label12, kIndexing);
    return;
  }
  const ProgressCounts counts = progress_counts(store_);
  // The bar stops at its ends; the label shows the count itself.
  ProgressBar1->setValue(
      static_cast<int>(std::clamp<std::int64_t>(counts.processed, 0, std::max(progress_maximum_, 0))));
  set_caption(Label12, QString::number(counts.processed));
  set_caption(Label3, kFoundPrefix + QString::number(counts.found));
}

void TForm1::Button2Click() {
  // One line per filled slot. The CR that ends each record would break the
  // line, so records show one after another, separated by a blank.
  QString lines;
  results_.for_each_slot([&lines](std::int64_t, const std::string& slot) {
    lines += QString::fromLatin1(slot).replace(u'\r', u' ').trimmed();
    lines += u'\n';
    return true;
  });
  Form2->Memo1->setPlainText(lines);
}

void TForm1::show_dot_plot() {
  if (dot_plot_) {
    dot_plot_->refresh();
  } else {
    dot_plot_ = new DotPlotWindow(store_, results_, records_, dialogs_, this);
  }
  dot_plot_->show();
  dot_plot_->raise();
}

void TForm1::Button5Click() { save_results(write_records_file); }

void TForm1::Button6Click() { save_results(write_nucleotides_file); }

void TForm1::save_results(Status (*write)(const SearchResults&, const std::string&)) {
  const QString path = dialogs_.choose_file_to_save(this);
  if (path.isEmpty()) return;
  const Status written = write(results_, local_path(path));
  if (!written.ok()) show_message(written.message());
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Workers stop at their next iteration; the completion is dropped.
  run_.reset();
  Timer1->stop();
  event->accept();
}

void TForm1::show_message(const std::string& text) { dialogs_.show_message(this, QString::fromStdString(text)); }

void TForm1::enter_running_state() {
  Button3->setEnabled(false);
  Button4->setEnabled(false);
  Button7->setEnabled(false);
  Timer1->start();
  ProgressBar1->show();
  Form2->show_beside(*this);
  Form2->raise();
}

void TForm1::reset_progress(std::int32_t maximum) {
  progress_maximum_ = maximum;
  // An empty range would make Qt's bar show "busy"; a bar to 1 at 0 looks
  // as empty as one to 0.
  ProgressBar1->setRange(0, std::max(maximum, 1));
  ProgressBar1->setValue(0);
  set_caption(Label3, kFoundPrefix + QString::number(0));
  Form2->Memo1->clear();
}

void TForm1::leave_running_state() {
  Timer1->stop();
  Button4->setEnabled(true);
  Button3->setEnabled(true);
  Button7->setEnabled(true);
  ProgressBar1->setValue(0);
  set_caption(Label12, QString());
  // The run's threads have ended; the completion that calls this holds what
  // it still needs.
  run_.reset();
  // An open dot plot shows what the run found.
  if (dot_plot_ && dot_plot_->isVisible()) dot_plot_->refresh();
}

}  // namespace rovalta::ui
