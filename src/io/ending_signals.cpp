#include "io/ending_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

namespace rovalta {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

// Shared by every save in its gap; the signal thread takes it alone.
std::shared_mutex& gap() {
  static std::shared_mutex* const shared = new std::shared_mutex;  // lives past exit's destructors
  return *shared;
}

[[noreturn]] void end_as(int signal) {
  std::unique_lock alone(gap());  // every save in its gap has renamed
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigaction(signal, &by_default, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);  // ends the process with the signal, as the shell expects to see
  _exit(128 + signal);
}

}  // namespace

void take_ending_signals_on_one_thread() {
  sigset_t taken;
  sigemptyset(&taken);
  for (const int signal : kEndingSignals) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) sigaddset(&taken, signal);
  }
  if (sigisemptyset(&taken)) return;
  pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  std::thread([taken] {
    int signal = 0;
    while (sigwait(&taken, &signal) != 0) {
    }
    end_as(signal);
  }).detach();
}

struct EndingSignalsHeld::Hold {
  std::shared_lock<std::shared_mutex> in_gap{gap()};
  sigset_t before;
};

EndingSignalsHeld::EndingSignalsHeld() : hold_(std::make_unique<Hold>()) {
  const sigset_t held = ending_signals();
  pthread_sigmask(SIG_BLOCK, &held, &hold_->before);
}

EndingSignalsHeld::~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &hold_->before, nullptr); }

}  // namespace rovalta
