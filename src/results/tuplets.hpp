// Counting and listing the primes and k-tuplets of sieved blocks.
#pragma once

#include <cstdint>

namespace sivotka {

struct RangeResults;

// Adds the occurrences of len bytes to counts[k] for every counted kind.
void count_block(RangeResults& results, const std::uint8_t* bytes, std::uint32_t len);
// The occurrences of kind k in len bytes.
std::uint64_t count_kind(const std::uint8_t* bytes, std::uint32_t len, int kind);
// Writes every occurrence of the kind in len bytes, whose byte 0 has the
// given base, to the kind's file.
void write_tuplets(RangeResults& results, const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base, int kind);
// Counts and writes the primes and tuplets that begin below 7.
void add_small_tuplets(RangeResults& results);

}  // namespace sivotka
