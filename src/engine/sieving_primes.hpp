// The sieving primes of an engine: every prime from 7 up to the square root
// of the range's end that the pre-sieve does not clear, dealt to the
// engine's tiers in increasing order: the small and the medium ones into
// their lists, the large ones filed straight into the bucket rings. Below
// 2^16 they are found by trial division, above by an engine of their own
// (whose sieving primes lie below 2^16), or read from SharedPrimes.
#pragma once

#include <atomic>
#include <cstdint>

namespace sivotka {

class Engine;

struct SievingPrimes {
  // Finds the sieving primes up to limit for the engine's tiers (of its
  // prime group alone, when it has one). False when cancel was set first.
  static bool find(Engine& engine, std::uint64_t limit, const std::atomic<bool>* cancel);

 private:
  // The same with the large primes of Prime, std::uint32_t or std::uint64_t.
  template <typename Prime>
  static bool find_primes(Engine& engine, std::uint64_t limit, const std::atomic<bool>* cancel);
};

}  // namespace sivotka
