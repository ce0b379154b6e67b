// The pre-sieve pattern: the multiples of the smallest wheel primes repeat
// with the period 30 × (their product), so that period is built once and
// copied into the sieve buffer instead of being crossed off.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// Builds the pattern for the primes 7 .. presieve_limit and returns their
// number. Also points sieving_cursor behind 3, 5 and those primes in
// small_primes and puts a guard end there, so the kernel never takes them.
std::uint32_t build_pattern(SieveContext& context);
// pattern_pos = the pattern byte of the sieve byte whose base is origin.
void locate_pattern(SieveContext& context, std::uint64_t origin);
// Copies block_len pattern bytes to segment + block_off, wrapping around.
void copy_pattern(SieveContext& context);

}  // namespace sivotka
