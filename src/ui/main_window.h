// The main window: loading sequence files, their statistics, the search
// parameters with the tandem search, the stretch viewer and the pattern
// search, and the progress of a running search. It owns the sequence store.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "io/status.h"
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

class Dialogs;
class DotPlotWindow;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // `capacity` is the store's; tests make it small.
  explicit TForm1(Dialogs& dialogs, std::int32_t capacity = kCapacity);
  ~TForm1() override;

  // The controls, in the window's declaration order. The open and save
  // dialogs are the Dialogs given to the constructor.
  QFrame* Panel3;
  QPushButton* Button3;
  QFrame* Panel4;
  QLabel* Label6;
  QPlainTextEdit* Memo2;
  QFrame* Panel1;
  QLabel* Label2;
  QLineEdit* Edit1;
  QLabel* Label7;
  QPlainTextEdit* Memo3;
  QPushButton* Button1;
  QFrame* Panel5;
  QLabel* Label8;
  QPushButton* Button4;
  QLineEdit* Edit2;
  QLabel* Label9;
  QLabel* Label10;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QLabel* Label11;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QLineEdit* Edit6;
  QLabel* Label13;
  QPushButton* Button2;
  QLabel* Label1;
  QLabel* Label4;
  QTimer* Timer1;
  QProgressBar* ProgressBar1;
  QLabel* Label3;
  QLabel* Label5;
  QLabel* Label12;
  QLineEdit* Edit5;
  QLineEdit* Edit7;
  QLabel* Label14;
  QCheckBox* CheckBox3;
  QPushButton* Button5;
  QPushButton* Button6;
  QPushButton* Button7;
  QLabel* Label15;
  QCheckBox* CheckBox4;
  QListWidget* ListBox1;

  // The commands, run on the window thread.
  void Button1Click();  // copies a stretch of the store into Memo3
  void Button3Click();  // loads sequence files
  void Button4Click();  // starts the tandem search
  void Button2Click();  // lists the filled result slots in the results window
  void Timer1Timer();   // shows the progress of the running search
  void CheckBox1Click();
  void Button5Click();  // saves the records file
  void Button6Click();  // saves the nucleotides file
  void Button7Click();  // starts the pattern search
  void Memo3Change();
  // Opens the dot plot of the records, or brings it to the front with the
  // records read again.
  void show_dot_plot();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void create_controls();
  // False, with the reason shown when there is one, while a load still
  // reads its files or the store could not be allocated.
  bool may_change_store();
  void save_results(Status (*write)(const SearchResults&, const std::string&));

  // A search request from the fields, converted in the order the command
  // reads them; nothing, with the conversion's message shown, when one is
  // not a number.
  std::optional<SearchRequest> request_from_fields(SearchKind kind);
  // The run's steps on the window: refuse, or enter the running state, show
  // a cut range, start; and at the end show how it ended.
  void start_search(const SearchRequest& request);
  void finish_search(const Status& status);

  void show_message(const std::string& text);
  void enter_running_state();
  void reset_progress(std::int32_t maximum);
  void leave_running_state();

  Dialogs& dialogs_;
  Store store_;
  // The index of the loaded data, built by the first long search.
  SequenceIndex index_;
  // What the last search found: the results window, its saves and the dot
  // plot read them.
  SearchResults results_;
  bool store_allocated_ = false;
  bool loading_ = false;
  // The loaded files' sequence records, whose boundaries the dot plot marks.
  std::vector<SequenceRecord> records_;
  DotPlotWindow* dot_plot_ = nullptr;  // made when first asked for
  std::int32_t progress_maximum_ = 0;
  // Declared after the store, so that it is stopped before the store goes.
  std::unique_ptr<SearchRun> run_;
};

// The main window, set once when the application starts.
extern TForm1* Form1;

}  // namespace rovalta::ui
