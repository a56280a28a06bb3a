// The one place where the main window and the results window are wired to
// each other; the application and the window tests both use it.
#pragma once

namespace rovalta::ui {

class MainWindow;
class ResultsWindow;

// The results window's buttons and menu entries run the main window's
// commands; a search starting shows the results window beside the main
// window, and the main window fills and empties its list and tells it the
// bounds and summaries its menus show.
void connect_windows(MainWindow& main, ResultsWindow& results);

}  // namespace rovalta::ui
