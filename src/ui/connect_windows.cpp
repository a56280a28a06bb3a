#include "ui/connect_windows.h"

#include "ui/main_window.h"
#include "ui/results_window.h"

namespace rovalta::ui {

void connect_windows(MainWindow& main, ResultsWindow& results) {
  QObject::connect(&results, &ResultsWindow::refresh_clicked, &main, &MainWindow::list_results);
  QObject::connect(&results, &ResultsWindow::save_records_clicked, &main, &MainWindow::save_records);
  QObject::connect(&results, &ResultsWindow::save_nucleotides_clicked, &main, &MainWindow::save_nucleotides);
  QObject::connect(&results, &ResultsWindow::dot_plot_requested, &main, &MainWindow::show_dot_plot);

  QObject::connect(&main, &MainWindow::search_started, &results, [&main, &results] {
    results.show_beside(main);
    results.raise();
  });
  QObject::connect(&main, &MainWindow::results_list_cleared, &results, &ResultsWindow::clear_list);
  QObject::connect(&main, &MainWindow::results_listed, &results, &ResultsWindow::set_list);
}

}  // namespace rovalta::ui
