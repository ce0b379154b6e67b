// The segment loop: window by window over the range, each window crossed off
// by the tiers of sieving primes and handed to the sink block by block.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// The sieve's origin and end for a range: low, a multiple of 30, is the base
// of the byte that holds start (a byte stands for base + 7 .. base + 31);
// high is the base of the first byte beyond stop.
std::uint64_t range_low(std::int64_t start);
std::uint64_t range_high(std::int64_t stop);

// Sets low and high from start and stop, and creates the bucket rings.
void open_range(SieveContext& context);

// Sieves the range from where it stands and hands every block to the sink.
// Returns true once the final block is handed on, false when the sink asked
// to stop; a second call then goes on with the next block.
bool sieve_range(SieveContext& context);

}  // namespace sivotka
