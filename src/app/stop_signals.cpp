#include "app/stop_signals.hpp"

#include <csignal>

namespace sivotka {

// A lock-free atomic store and a sig_atomic_t are what a handler may touch.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void on_stop_signal(int signal) {
  if (received == 0) received = signal;
  // Once the terminal or the session is gone, a write to it may raise
  // SIGPIPE, whose default would end the process before the run has closed
  // its files; the run ends by itself now, and such writes only fail.
  if (signal == SIGHUP) std::signal(SIGPIPE, SIG_IGN);
  stop_requested.store(true);
}

}  // namespace

void catch_stop_signals() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGHUP, on_stop_signal);
}

int stop_signal() { return received; }

int stopped_status(int otherwise) { return received != 0 ? 128 + static_cast<int>(received) : otherwise; }

}  // namespace sivotka
