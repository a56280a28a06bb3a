#include "io/ending_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

namespace rovalta {
namespace {

namespace fs = std::filesystem;

// In a child process: an idle thread beside this one, then an ending signal
// sent to the process while this thread holds the ending signals. What the
// child got done before the signal ended it is written to `done`.
int signal_while_held(bool on_one_thread, const testing::TempFolder& folder) {
  const pid_t child = fork();
  if (child == 0) {
    if (on_one_thread) take_ending_signals_on_one_thread();
    std::thread idle([] { std::this_thread::sleep_for(std::chrono::seconds(5)); });
    {
      EndingSignalsHeld held;
      kill(getpid(), SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      folder.file("done", "renamed");  // the end of the save's gap
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(EndingSignalsTest, ASignalToTheProcessWaitsForEveryHold) {
  const testing::TempFolder folder("ending-signals");
  const int status = signal_while_held(true, folder);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;  // the signal still ends the process
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(fs::exists(folder.path("done")));
}

TEST(EndingSignalsTest, WithoutTheSignalThreadAnIdleThreadTakesTheSignal) {
  // What every thread of a process that blocks them on one thread only meets.
  const testing::TempFolder folder("ending-signals");
  const int status = signal_while_held(false, folder);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_FALSE(fs::exists(folder.path("done")));
}

}  // namespace
}  // namespace rovalta
