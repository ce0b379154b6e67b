// The gap search: record gaps (or every gap above a fixed threshold) between
// consecutive primes, found byte by byte with the wheel tables.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// Reports the gap from p to q to "gaps.txt"; raises gap_min to it unless -c.
void record_gap(SieveContext& context, std::int64_t p, std::int64_t q);
// The gaps from 2 to 3 and from 3 to 5, as far as they lie in the range.
void record_small_gaps(SieveContext& context);
// Searches the current block, whose byte 0 has the given base.
void scan_gaps(SieveContext& context, std::uint64_t base);

}  // namespace sivotka
