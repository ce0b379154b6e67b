// The sieving primes: every prime from 7 up to the square root of the range's
// end that is not pre-sieved, in three tiers. Small primes (up to the fourth
// root) by trial division; medium primes by sieving with the small ones, kept
// in a list for the block kernel; large primes filed straight into the ring.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

void prepare_sieve(SieveContext& context);

void place_buckets(SieveContext& context);
// Returns the sieve limit S: every prime up to S is a sieving prime.
std::uint64_t find_small_primes(SieveContext& context);
void sieve_sieving_primes(SieveContext& context, std::uint64_t limit);
void start_positions(SieveContext& context);

}  // namespace sivotka
