// The main window: loading sequence files, their statistics, the search
// parameters with the tandem search, the stretch viewer and the pattern
// search, and the progress of a running search. It owns the sequence store.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "io/status.h"
#include "results/export.h"
#include "results/repeat_families.h"
#include "run/search_request.h"
#include "run/search_results.h"
#include "run/search_run.h"
#include "store/loader.h"
#include "store/store.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace rovalta::ui {

class CoverageWindow;
class Dialogs;
class DotPlotWindow;
class FamiliesWindow;
class ProcessStarter;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // What the system could still give the window, asked before each search
  // (memory_available); nullopt when it does not say.
  using MemoryLeft = std::function<std::optional<std::size_t>()>;

  // `capacity` is the store's; tests make it small, and tell the memory
  // left. The open and save dialogs are `dialogs`; `starter` starts the
  // program anew for start_over.
  MainWindow(Dialogs& dialogs, ProcessStarter& starter, std::int32_t capacity = kCapacity,
             MemoryLeft memory_left = memory_available);
  ~MainWindow() override;

  // The commands that the results window asks for, run on the window
  // thread. list_results sends the filled result slots to the results list.
  void list_results();
  void save_records();
  void save_nucleotides();
  // Opens the dot plot of the records, or brings it to the front with the
  // records read again.
  void show_dot_plot();
  // Asks for the bounds on the distance between copies that the tandem
  // searches started from now on take; a running search keeps its own.
  void choose_gap_bounds();
  // Saves a summary of the results: tandem arrays for a direct tandem
  // search, hairpins for a reverse-complement one; nothing for the others.
  void save_tandem_arrays();
  void save_hairpins();
  // The tandem repeat finder, and the gapped hairpins, on the loaded
  // records, with their defaults.
  void save_tandem_repeats();
  void save_gapped_hairpins();
  // Open the window of the repeat families, or of the repeat coverage, of
  // the last tandem search once it has ended, or bring it to the front with
  // the results read again; nothing for other results.
  void show_families();
  void show_coverage();
  // Starts over with an empty buffer, which this process never empties: a
  // new window process starts, and this window closes once it has. Asks
  // first while a search runs or its results hold records; nothing during
  // a load.
  void start_over();

  // Shows the progress of the running search; the timer calls it. The
  // first count gives the bar, busy until then, its range.
  void show_progress();

 signals:
  // A search starts: the results window comes into view.
  void search_started();
  // A search has ended and its message was closed: the box brought this
  // window to the front, the results window goes back over it.
  void search_ended();
  // The results list is to be emptied, or to show `lines`.
  void results_list_cleared();
  void results_listed(const QString& lines);
  // The bounds of the next tandem searches are now `gap`.
  void gap_bounds_changed(const GapBounds& gap);
  // A search started or ended: its results make up these summaries;
  // `families` stands for the repeat families and the repeat coverage.
  void summaries_offered(bool tandem_arrays, bool hairpins, bool families, bool of_records);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The controls are made panel by panel, in the layout's order, each with
  // its designer name as its object name.
  void create_controls();
  void create_load_panel();
  void create_statistics_panel();
  void create_viewer_panel();
  void create_search_panel();
  void create_hidden_carriers();
  void allocate_store();

  void load_files();
  // "Получить"; at a start past the loaded letters it also says so.
  void fetch_stretch();
  // A family's copy in the viewer, from its start: a line that says which
  // copy, then its letters, those of a copy on the - strand reverse
  // complemented; the fields show its stretch of the buffer.
  void fetch_copy(std::int32_t family, const FamilyCopy& copy);
  void show_character_count();
  void enable_mismatch_budget();
  void start_tandem_search();
  void find_pattern();
  // The integer in `field`; nothing when it holds none, with the
  // conversion's message shown and then the field focused, its text
  // selected to be typed over.
  std::optional<std::int32_t> field_value(QLineEdit* field);

  // False, with the reason shown when there is one, while a load still
  // reads its files or the store could not be allocated.
  bool may_change_store();
  // Whether the results are those of a tandem search that has ended.
  bool offers_families() const;
  // The pairs of the results' slots, or nothing, with the failure shown.
  std::optional<std::vector<RepeatPair>> pairs_or_message();
  // Asks for a file and has `write` write it; a failure is shown.
  void save_results(const std::function<Status(const std::string& path)>& write);

  // A search request from the fields, converted in the order the command
  // reads them; nothing, with the conversion's message shown, when one is
  // not a number.
  std::optional<SearchRequest> request_from_fields(SearchKind kind);
  // The run's steps on the window: refuse, or enter the running state, show
  // a cut range, start; and at the end show how it ended.
  // `bounded`: a tandem search that would compare more pairs of copies than
  // kMostComparisons asks first.
  void start_search(const SearchRequest& request, bool bounded = true);
  void finish_search(const Status& status, const SearchRequest& request);

  // "Индекс…" while the run builds the index, looked at more often than
  // the counts until the first of them.
  void show_index_build();
  void show_message(const std::string& text);
  void enter_running_state();
  void reset_progress(std::int32_t maximum);
  void leave_running_state();
  // The bar's and the count's tooltip: the processed positions out of the
  // bar's maximum, and their share; once the run has `ended`, the last
  // count that it showed, named as the last search's.
  void show_progress_tip(std::int64_t processed, bool ended = false);

  // The load panel, with the progress of a running search.
  QFrame* load_panel_;
  QLabel* load_step_label_;
  QPushButton* load_button_;
  QLabel* processed_label_;
  QProgressBar* progress_bar_;
  QLabel* found_label_;
  // The statistics panel.
  QFrame* statistics_panel_;
  QLabel* statistics_step_label_;
  QLabel* statistics_title_label_;
  QPlainTextEdit* statistics_memo_;
  // The viewer panel: a stretch of the store, the pattern to find, and two
  // save buttons that are never shown.
  QFrame* viewer_panel_;
  QLabel* viewer_title_label_;
  QPushButton* save_nucleotides_button_;
  QPushButton* save_records_button_;
  QLabel* viewer_start_label_;
  QLineEdit* viewer_start_edit_;
  QLabel* viewer_count_label_;
  QLineEdit* viewer_count_edit_;
  QPushButton* fetch_button_;
  QPlainTextEdit* viewer_memo_;
  QPushButton* find_pattern_button_;
  QLabel* character_count_label_;
  // The search-parameters panel.
  QFrame* search_panel_;
  QLabel* search_step_label_;
  QLabel* search_title_label_;
  QCheckBox* inverted_check_;
  QCheckBox* mismatches_check_;
  QLineEdit* mismatch_budget_edit_;
  QCheckBox* exclude_duplicates_check_;
  QCheckBox* complement_check_;
  QLabel* step_label_;
  QLineEdit* step_edit_;
  QLabel* min_length_label_;
  QLineEdit* min_length_edit_;
  QLabel* start_label_;
  QLineEdit* start_edit_;
  QLabel* range_end_label_;
  QLineEdit* range_end_edit_;
  QPushButton* tandem_search_button_;
  // Never shown.
  QPushButton* list_results_button_;
  QListWidget* loaded_files_list_;

  QTimer* progress_timer_;
  QTimer* run_state_timer_;

  Dialogs& dialogs_;
  ProcessStarter& starter_;
  MemoryLeft memory_left_;
  Store store_;
  // The index of the loaded data, built by the first long search.
  SequenceIndex index_;
  // What the last search found: the results list, its saves and the dot
  // plot read them.
  SearchResults results_;
  // Where the second copy of a tandem search's records may lie; each
  // search takes the bounds set when it starts.
  GapBounds gap_;
  bool store_allocated_ = false;
  bool loading_ = false;
  // The last search ended without a failure: results_ hold all it found.
  bool search_ended_ = false;
  // The loaded files' sequence records, whose boundaries the dot plot marks.
  std::vector<SequenceRecord> records_;
  std::vector<std::string> loaded_files_;  // their paths, which the dot plot's title names
  std::vector<std::string> record_files_;  // by record, the path of its file
  DotPlotWindow* dot_plot_ = nullptr;  // made when first asked for
  FamiliesWindow* families_window_ = nullptr;  // made when first asked for
  CoverageWindow* coverage_window_ = nullptr;  // made when first asked for
  std::int32_t progress_maximum_ = 0;
  std::int64_t tipped_processed_ = 0;  // the last count that the tooltip gave
  // Declared after the store, so that it is stopped before the store goes.
  std::unique_ptr<SearchRun> run_;
};

}  // namespace rovalta::ui
