// Starting the window program again in a process of its own, behind an
// interface so that tests see it asked for without starting a process.
#pragma once

namespace rovalta::ui {

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts this program's executable anew, with no arguments and not tied
  // to this process; false when it could not be started.
  [[nodiscard]] virtual bool start_window_process() = 0;
};

// Starts the executable that runs this process.
class SystemProcessStarter final : public ProcessStarter {
 public:
  [[nodiscard]] bool start_window_process() override;
};

}  // namespace rovalta::ui
