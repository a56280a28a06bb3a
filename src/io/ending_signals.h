// The signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT), taken
// on one thread of their own, so that a save can hold them off for every
// thread at once: a signal the kernel hands to an idle worker would
// otherwise end the process between a save's naming of its file and its
// rename, and leave the temporary name behind.
#pragma once

#include <memory>

namespace rovalta {

// Call once, before any other thread starts: every thread then blocks the
// ending signals, and a thread of their own waits for them and ends the
// process as the signal would have, once no save holds them off. Signals
// that the process was started with ignored stay ignored.
void take_ending_signals_on_one_thread();

// While one lives, an ending signal waits. Saves on several threads may hold
// them at once. Without take_ending_signals_on_one_thread, only the calling
// thread blocks them.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  struct Hold;
  std::unique_ptr<Hold> hold_;
};

}  // namespace rovalta
