// The gap search: record gaps (or every gap above a fixed threshold) between
// consecutive primes, found bit by bit while the threshold is small, then 64
// bytes at a time, looking only where a run of empty bytes can hold a gap
// above the threshold.
#pragma once

#include <cstdint>

#include "sivotka/uint128.hpp"

namespace sivotka {

struct RangeResults;

// Reports the gap from p to q to "gaps.txt" (and the gap list); raises the
// threshold to it unless every gap is kept.
void record_gap(RangeResults& results, std::uint64_t p, std::uint64_t q);
void record_gap(RangeResults& results, const uint128& p, const uint128& q);
// The gaps from 2 to 3 and from 3 to 5, as far as they lie in the range.
void record_small_gaps(RangeResults& results);
// Searches len bytes whose byte 0 has the given base: in 64 bits for a block
// below 2^64, and for one above (or across) 2^64 with the base in two words,
// the same search on the numbers' low words (see gaps.cpp).
void scan_gaps(RangeResults& results, const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base);
void scan_gaps(RangeResults& results, const std::uint8_t* bytes, std::uint32_t len, const uint128& base);

}  // namespace sivotka
