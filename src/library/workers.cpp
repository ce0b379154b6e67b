/*
 * Starts threads until one fails, keeps that failure as an errno, and joins those that did start.
 */
#include "library/workers.hpp"

#include <cerrno>
#include <new>
#include <system_error>

namespace sivotka {

Workers::~Workers() {
  if (threads_.empty()) return;
  halt_();
  join();
}

int Workers::start(int n, const std::function<void(int)>& body) {
  asked_ += n;
  try {
    threads_.reserve(threads_.size() + static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) threads_.emplace_back(body, i);
  } catch (const std::system_error& e) {
    // Zero would read as no error, so EAGAIN replaces it.
    error_ = e.code().value() != 0 ? e.code().value() : EAGAIN;
  } catch (const std::bad_alloc&) {
    error_ = ENOMEM;
  }
  return started();
}

void Workers::join() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  // Once emptied, the destructor skips halt_, and started() returns 0.
  threads_.clear();
}

}  // namespace sivotka
