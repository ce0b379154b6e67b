// Where a range is cut into work units whose results add up exactly: the
// units are parts of the range, cut at borders as the library's header sets
// out (every unit but the last ends at a number 30m + 9, the next begins at
// 30m + 10), so counts add, and the units' files, one after the other, are
// the range's files.
#pragma once

#include <cstdint>
#include <vector>

#include "sivotka/sivotka.hpp"
#include "sivotka/uint128.hpp"

namespace sivotka {

// [start, stop]; empty when start > stop. Both at most 10^20 + 1, so that
// every sum and difference below stays far from 2^128.
struct UnitRange {
  uint128 start = 1;
  uint128 stop = 0;
};

inline bool unit_empty(const UnitRange& u) { return u.start > u.stop; }
// Where the unit after one that ends at stop begins.
inline uint128 start_after(const uint128& stop) { return stop + 1u; }
inline uint128 unit_length(const UnitRange& u) { return unit_empty(u) ? uint128{} : u.stop - u.start + 1u; }

// A number of the range in floating point, for costs and shares.
inline double approximately(const uint128& x) {
  return static_cast<double>(x.high()) * 18446744073709551616.0 + static_cast<double>(x.low());
}

// The expected cost of sieving one number near x, relative to one near 10^9:
// x^0.12, flat below 10^9. Measured on one thread with every kind counted
// and the gap search on (10^9 numbers from 10^9, 10^11, .. 10^17 took 0.20,
// 0.31, 0.67, 1.13, 1.79 s): the large primes' buckets miss the cache more
// often the higher the range. A unit also pays a set-up of about √stop
// numbers' worth (its sieving primes); units of one plan lie at similar
// heights and pay it alike, so the split ignores it.
double cost_per_number(double x);

// units ranges covering [start, stop] in order, of about equal expected cost.
// Cuts fall on borders 30m + 10 inside (start, stop]; when the range has
// fewer borders than units need, some units are empty (start = stop + 1 of
// the unit before; start_after). With start > stop the first unit is the
// empty range as given and the others are empty behind it.
std::vector<UnitRange> split_range(const uint128& start, const uint128& stop, std::uint64_t units);

}  // namespace sivotka
