#include "library/shared_sieving_primes.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/range_bounds.hpp"
#include "library/workers.hpp"

namespace sivotka {

bool needs_shared_primes(const uint128& stop) { return sieving_limit(stop) >= (1u << 16); }

bool find_shared_primes_on_threads(SharedPrimes& shared, const EngineSizes& sizes, const Presieve& presieve,
                                   int threads, const std::atomic<bool>* cancel) {
  // Parts of at least 2^20 bytes (some 3·10^7 numbers): below that a thread
  // costs more than it saves.
  const std::uint64_t length = shared.length();
  const auto parts =
      static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(threads, 1)), length >> 20));
  if (parts < 2) return shared.sieve(sizes, presieve, cancel);
  const std::uint64_t per = (length + static_cast<std::uint64_t>(parts) - 1) / static_cast<std::uint64_t>(parts);
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
  std::atomic<bool> all_done{true};
  auto part = [&](int i) {
    try {
      const std::uint64_t first = std::min(length, static_cast<std::uint64_t>(i) * per);
      if (!shared.sieve(first, std::min(length, first + per), sizes, presieve, cancel)) all_done.store(false);
    } catch (...) {
      failures[static_cast<std::size_t>(i)] = std::current_exception();
    }
  };
  {
    // Parts 1 .. parts − 1 on threads of their own, part 0 here, and here
    // too the parts whose thread could not be started. Every part ends by
    // itself.
    Workers workers([] {});
    const int started = workers.start(parts - 1, [&](int i) { part(i + 1); });
    part(0);
    for (int i = started + 1; i < parts; ++i) part(i);
  }
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return all_done.load();
}

}  // namespace sivotka
