// Counting and listing the primes and k-tuplets of sieved blocks.
#pragma once

#include <cstdint>

#include "sivotka/uint128.hpp"

namespace sivotka {

struct RangeResults;

// Adds the occurrences of len bytes to counts[k] for every counted kind.
void count_block(RangeResults& results, const std::uint8_t* bytes, std::uint32_t len);
// The occurrences of kind k in len bytes.
std::uint64_t count_kind(const std::uint8_t* bytes, std::uint32_t len, int kind);
// Writes every occurrence of the kind in len bytes, whose byte 0 has the
// given base, to the kind's file.
void write_tuplets(RangeResults& results, const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base, int kind);
// The same for a block whose numbers pass 2^64 (or any block: it is exact
// for every base below 10^20, only slower by the base's one split).
void write_tuplets(RangeResults& results, const std::uint8_t* bytes, std::uint32_t len, const uint128& base, int kind);
// Counts and writes the primes and tuplets that begin below 7.
void add_small_tuplets(RangeResults& results);

// The occurrences of every kind in len bytes, added to sums[0 .. 6]: the
// portable way (the reference, a table per byte), and the way of AVX2
// (use_avx2()), which counts whole runs of 32 bytes and returns how many
// bytes it took; the rest goes the portable way.
void count_kinds_portable(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t* sums);
std::uint32_t count_kinds_avx2(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t* sums);

}  // namespace sivotka
