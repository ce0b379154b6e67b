// The block kernel: crosses off the multiples of the medium sieving primes
// in the current block and carries each prime's position on to the next block.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// Crosses off, in segment[block_off .. block_off + block_len), the multiples of
// the primes from sieving_cursor on whose square is at most x and which do not
// exceed block_prime_max. Afterwards each processed prime's offset counts
// from the byte that follows the block.
void sieve_block(SieveContext& context, std::uint64_t x);

// The same for the medium primes from window_cursor on, over the first len
// bytes of the buffer: the window, whose last number is x or beyond.
void sieve_window(SieveContext& context, std::uint32_t len, std::uint64_t x);

}  // namespace sivotka
