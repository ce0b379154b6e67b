// The calls with a flag that stops them (what the Python module runs): a
// flag set before the call stops it at once, one set during a call far too
// long to finish stops it, and each throws Stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/stoppable.hpp"

namespace {

namespace s = sivotka::stoppable;

struct Call {
  std::string name;
  std::function<void(const std::atomic<bool>*)> run;
};

// Each over a range that takes hours (the lists, whose memory is asked for
// first, seconds): only the flag ends it soon.
std::vector<Call> long_calls() {
  const std::uint64_t far = 1'000'000'000'000'000ull;
  const std::uint64_t list_stop = 10'000'000'000ull;
  return {
      {"count_primes", [=](auto f) { s::count_primes(0, far, 2, f); }},
      {"count_primes on one thread", [=](auto f) { s::count_primes(0, far, 1, f); }},
      {"count_tuplets", [=](auto f) { s::count_tuplets(6, 0, far, 2, f); }},
      {"count_all", [=](auto f) { s::count_all(0, far, 2, f); }},
      {"nth_prime", [=](auto f) { s::nth_prime(30'000'000'000'000ll, 0, 2, f); }},
      {"nth_prime below", [=](auto f) { s::nth_prime(-30'000'000'000'000ll, far, 1, f); }},
      {"primes", [=](auto f) { s::primes(0, list_stop, 2, f); }},
      {"primes on one thread", [=](auto f) { s::primes(0, list_stop, 1, f); }},
      {"primes_n", [=](auto f) { s::primes_n(400'000'000ull, 0, 1, f); }},
      {"tuplets", [=](auto f) { s::tuplets(2, 0, 10 * list_stop, 2, f); }},
      {"gaps", [=](auto f) { s::gaps(0, far, 0, false, 2, f); }},
  };
}

TEST(Stoppable, AFlagSetBeforeStopsTheCall) {
  const std::atomic<bool> set{true};
  for (const Call& call : long_calls()) EXPECT_THROW(call.run(&set), sivotka::Stopped) << call.name;
}

TEST(Stoppable, AFlagSetDuringTheCallStopsIt) {
  for (const Call& call : long_calls()) {
    std::atomic<bool> flag{false};
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      flag.store(true);
    });
    EXPECT_THROW(call.run(&flag), sivotka::Stopped) << call.name;
    setter.join();
  }
}

}  // namespace
