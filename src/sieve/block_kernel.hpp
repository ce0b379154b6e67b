// The block kernel: crosses off the multiples of the medium sieving primes
// in the current block and carries each prime's position on to the next block.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// Crosses off, in segment[block_off .. block_off + block_len), the multiples of
// the primes from sieving_cursor on whose square is at most x. Afterwards each
// processed prime's offset counts from the byte that follows the block.
void sieve_block(SieveContext& context, std::uint64_t x);

}  // namespace sivotka
