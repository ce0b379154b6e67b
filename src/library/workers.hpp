// The worker threads of a run: started in one place, with one fallback, and
// always joined.
//
// A run asks for n threads; the system may refuse some (no memory for a
// stack, a limit on processes). The run then goes on with those that
// started, and the result says how many it asked for and why it has fewer;
// with none it goes on as one engine on the calling thread. The threads are
// joined when the object ends, after its halt function has told them to
// leave, whatever ends it (an exception included), so that no thread
// outlives the run's state and no joinable thread is destroyed.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace sivotka {

class Workers {
 public:
  // halt: makes every started thread leave soon (called before the join).
  explicit Workers(std::function<void()> halt) : halt_(std::move(halt)) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers();

  // Starts up to n threads, thread i running body(i); stops at the first
  // that cannot be started. Returns how many run.
  int start(int n, const std::function<void(int)>& body);
  // Waits for every thread to end (they must have been told to, or be done).
  void join();

  int started() const { return static_cast<int>(threads_.size()); }
  int asked() const { return asked_; }
  // The errno of the thread that could not be started, 0 when all started.
  int error() const { return error_; }

 private:
  std::function<void()> halt_;
  std::vector<std::thread> threads_;
  int asked_ = 0;
  int error_ = 0;
};

}  // namespace sivotka
