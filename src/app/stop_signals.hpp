// The signals that stop a run of either console program: SIGINT (Ctrl-C),
// SIGTERM (kill, a batch system's time limit) and SIGHUP (the terminal or the
// ssh session gone). Each only raises a flag that the run polls between
// blocks, so that the run ends with complete files and says where it stopped.
#pragma once

#include <atomic>

namespace sivotka {

// Raised by the first stop signal; the run's cancel flag.
extern std::atomic<bool> stop_requested;

// Installs the handler for the three signals.
void catch_stop_signals();

// The signal that stopped the run (SIGINT, SIGTERM or SIGHUP), or 0.
int stop_signal();

// The exit status of a run that the signal stopped: 128 + its number
// (130, 143 or 129); `otherwise` when no signal came (a run that stopped for
// another reason).
int stopped_status(int otherwise);

}  // namespace sivotka
