// The sieving primes: every prime from 7 up to the square root of the range's
// end that is not pre-sieved, in the tiers of SieveContext: the small and
// medium primes in the list, the large primes filed straight into the ring.
// Below 2^16 they are found by trial division, above by an engine of their own.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// Finds the sieving primes, gives the listed ones their first positions in
// the range and places the pattern and the tables at its origin.
void prepare_sieve(SieveContext& context);

void place_buckets(SieveContext& context);
void find_sieving_primes(SieveContext& context);
void start_positions(SieveContext& context);
// Sorts the small primes (from sieving_primes to window_cursor) and the
// medium ones (from window_cursor to the end mark) into their runs by class.
void group_sieving_primes(SieveContext& context);

}  // namespace sivotka
