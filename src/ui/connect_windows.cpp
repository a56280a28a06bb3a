/*
 * Joins the two windows purely through Qt signals, so that neither has to call the other directly.
 * User actions travel from the results window to the main window's commands, and the outcome
 * travels back as signals that fill, clear or raise the results window. Both windows must exist
 * before the call.
 */
#include "ui/connect_windows.h"

#include "ui/main_window.h"
#include "ui/results_window.h"

namespace rovalta::ui {

void connect_windows(MainWindow& main, ResultsWindow& results) {
  // These are plain connections, not unique ones, so a pair of windows must be wired only once:
  // after a second call each click would run its command twice.
  QObject::connect(&results, &ResultsWindow::refresh_clicked, &main, &MainWindow::list_results);
  QObject::connect(&results, &ResultsWindow::save_records_clicked, &main, &MainWindow::save_records);
  QObject::connect(&results, &ResultsWindow::save_nucleotides_clicked, &main, &MainWindow::save_nucleotides);
  QObject::connect(&results, &ResultsWindow::dot_plot_requested, &main, &MainWindow::show_dot_plot);
  QObject::connect(&results, &ResultsWindow::gap_bounds_requested, &main, &MainWindow::choose_gap_bounds);
  QObject::connect(&results, &ResultsWindow::save_tandem_arrays_requested, &main, &MainWindow::save_tandem_arrays);
  QObject::connect(&results, &ResultsWindow::save_hairpins_requested, &main, &MainWindow::save_hairpins);
  QObject::connect(&results, &ResultsWindow::save_tandem_repeats_requested, &main, &MainWindow::save_tandem_repeats);
  QObject::connect(&results, &ResultsWindow::save_gapped_hairpins_requested, &main,
                   &MainWindow::save_gapped_hairpins);
  QObject::connect(&results, &ResultsWindow::families_requested, &main, &MainWindow::show_families);
  QObject::connect(&results, &ResultsWindow::coverage_requested, &main, &MainWindow::show_coverage);
  QObject::connect(&results, &ResultsWindow::start_over_requested, &main, &MainWindow::start_over);

  // With the results window as context object and the main window as sender, Qt drops the
  // connection when either is destroyed, so the captured references cannot be used after their
  // window is gone.
  QObject::connect(&main, &MainWindow::search_started, &results, [&main, &results] {
    results.show_beside(main);
    results.raise();
  });
  QObject::connect(&main, &MainWindow::search_ended, &results, [&results] {
    // Only a window still on screen is raised; one that the user closed during the search stays
    // closed.
    if (results.isVisible()) results.raise();
  });
  QObject::connect(&main, &MainWindow::results_list_cleared, &results, &ResultsWindow::clear_list);
  QObject::connect(&main, &MainWindow::results_listed, &results, &ResultsWindow::set_list);
  QObject::connect(&main, &MainWindow::gap_bounds_changed, &results, &ResultsWindow::set_gap_bounds);
  QObject::connect(&main, &MainWindow::summaries_offered, &results, &ResultsWindow::offer_summaries);
}

}  // namespace rovalta::ui
