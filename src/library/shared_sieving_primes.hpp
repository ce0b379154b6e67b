// The sieving primes found once for the many engines of a threaded run, in
// parts side by side on the run's threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "sivotka/uint128.hpp"

#include "engine/engine_sizes.hpp"
#include "engine/presieve.hpp"
#include "engine/shared_primes.hpp"

namespace sivotka {

// Whether the engines of a run below stop take their sieving primes from
// shared bytes: from a sieving limit of 2^16 on (below it every engine finds
// its primes by trial division, faster than reading them).
bool needs_shared_primes(const uint128& stop);

// Sieves the shared primes in parts on up to `threads` threads, the parts
// whose thread cannot be started on this one; false when cancel was set
// first (the bytes are then incomplete).
bool find_shared_primes_on_threads(SharedPrimes& shared, const EngineSizes& sizes, const Presieve& presieve,
                                   int threads, const std::atomic<bool>* cancel);

}  // namespace sivotka
