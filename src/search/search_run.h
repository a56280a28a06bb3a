// The two search runs: the tandem search and the pattern search. A run reads
// its fields, checks them, prepares the store and the front end, then works
// in the background and hands its completion back to the front end's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "index/sequence_index.h"
#include "store/store.h"

namespace rovalta {

// What a front end (the window, or the terminal) does around a run. Every
// call comes on the thread that started the run.
class SearchFrontEnd {
 public:
  virtual ~SearchFrontEnd() = default;
  // A modal message; returns when the user has seen it.
  virtual void show_message(const std::string& text) = 0;
  // Running state on: commands that would disturb the run off, progress shown.
  virtual void enter_running_state() = 0;
  // The count field now holds `value` (after the range check cut it down).
  virtual void set_count_field(std::int32_t value) = 0;
  // Progress display from 0 to `maximum`, nothing found yet, results list emptied.
  virtual void reset_progress(std::int32_t maximum) = 0;
  // Shows the store's current progress counts.
  virtual void update_progress() = 0;
  // Running state off: commands back on, progress display at rest.
  virtual void leave_running_state() = 0;
  // Runs `task` later, never within this call, on the thread that started
  // the run. It may be dropped when the front end is gone by then.
  virtual void post(std::function<void()> task) = 0;
};

// The text fields and check boxes of the main window that a tandem search reads.
struct TandemFields {
  std::string mismatches = "1";  // budget of the errors mode
  std::string start = "0";       // "C id"
  std::string step = "1";
  std::string length = "20";  // minimum repeat length
  std::string count = "0";
  bool allow_mismatches = false;
  bool inverted = false;
  bool exclude_duplicates = true;
  bool complement = false;
};

// What a pattern search reads; the pattern is every capital A, C, G and T of
// `pattern_text`.
struct PatternFields {
  std::string mismatches = "1";
  std::string step = "1";
  std::string length = "20";
  std::string count = "0";
  std::string pattern_text;
  bool allow_mismatches = false;
  bool inverted = false;
  bool exclude_duplicates = true;
};

inline constexpr int kMaxWorkers = 10;
inline constexpr const char* kSearchFinished = "Поиск повторов завершен!";

class SearchRun;

// Appends the capital A, C, G and T of `text` to `letters` until it holds
// kQueryCapacity: a pattern text read piece by piece gives the pattern the
// whole text gives.
void take_pattern_letters(std::string_view text, std::string& letters);

// Start a run, or refuse it with a message and without changing anything.
// A started run ends by posting its completion to the front end; the caller
// keeps the run object until then (destroying it earlier stops the run).
// With an index owner, a run long enough to repay it builds the index of the
// loaded data first (or reuses it) and lets it propose the candidates; the
// records are the same as without.
std::unique_ptr<SearchRun> start_tandem_search(Store& store, SearchFrontEnd& front, const TandemFields& fields,
                                               int workers = kMaxWorkers, SequenceIndex* index = nullptr);
std::unique_ptr<SearchRun> start_pattern_search(Store& store, SearchFrontEnd& front, const PatternFields& fields,
                                                int workers = kMaxWorkers, SequenceIndex* index = nullptr);

class SearchRun {
 public:
  ~SearchRun();  // stops the run and waits for its threads
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;

  // Workers stop at their next iteration; no completion is shown then.
  void stop();

 private:
  friend std::unique_ptr<SearchRun> start_tandem_search(Store&, SearchFrontEnd&, const TandemFields&, int,
                                                        SequenceIndex*);
  friend std::unique_ptr<SearchRun> start_pattern_search(Store&, SearchFrontEnd&, const PatternFields&, int,
                                                         SequenceIndex*);
  struct Plan;
  struct Shared;
  SearchRun() = default;
  static std::unique_ptr<SearchRun> launch(SearchFrontEnd& front, Plan plan, int workers);

  std::shared_ptr<Shared> shared_;
  std::thread background_;
};

// Steps shared by both runs, exposed for tests.
// The count field's range check: returns the count the run goes on with.
std::int32_t check_range(Store& store, SearchFrontEnd& front, std::int32_t leng_test, std::int32_t shag);
// Rounds half to even, as the exact mode's iteration count is rounded.
std::int64_t round_half_even(double value);

}  // namespace rovalta
