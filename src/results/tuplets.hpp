// Counting and listing the primes and k-tuplets of sieved blocks.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// Adds the occurrences of the current block to counts[k] for every counted kind.
void count_block(SieveContext& context);
// The occurrences of kind k in len bytes.
std::uint64_t count_kind(const std::uint8_t* bytes, std::uint32_t len, int kind);
// Clears the numbers below start in the range's first byte (byte 0 of the
// segment), and brings back 7 .. 31 when the range begins at 0.
void mask_range_start(SieveContext& context);
// For the final block, kind 6 down to 0: trims the last byte to the numbers up
// to stop + 3k, then counts and writes that kind.
void finish_last_block(SieveContext& context);
// Writes every occurrence of the kind in the current block, whose byte 0 has
// the given base, to the kind's file.
void write_tuplets(SieveContext& context, std::uint64_t base, int kind);
// Counts and writes the primes and tuplets that begin below 7.
void add_small_tuplets(SieveContext& context);

}  // namespace sivotka
