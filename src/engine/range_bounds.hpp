// Where the sieve of a range begins and ends. The arithmetic on numbers of
// the range is here and in few other places: the window's base (the segment
// loop), and the first multiple of a large prime (the bucket filing).
#pragma once

#include <cstdint>

#include "engine/wheel_tables.hpp"

namespace sivotka {

// Above 2 the sieve knows odd numbers only; an even bound is never prime, so
// the sieve stops at the odd number below it. (0 stands for 1.)
constexpr std::uint64_t sieve_stop(std::uint64_t bound) {
  if (bound == 0) return 1;
  return bound <= 2 || bound % 2 != 0 ? bound : bound - 1;
}

// The sieve's origin for a range: a multiple of 30, the base of the byte that
// holds start (a byte stands for base + 7 .. base + 31).
constexpr std::uint64_t range_low(std::uint64_t start) { return (start > 6 ? start - 6 : start) / 30 * 30; }
// The base of the first byte beyond stop.
constexpr std::uint64_t range_high(std::uint64_t stop) { return ((stop > 6 ? stop - 6 : stop) + 29) / 30 * 30; }
static_assert(range_low(1) == 0 && range_low(35) == 0 && range_low(36) == 30 && range_high(31) == 30 &&
              range_high(37) == 60);

// The largest number that can be a sieving prime of a range up to stop. The
// range's bytes stand for numbers up to range_high(stop) + 1; a k-tuplet
// counted at the end may reach that far above stop, so every number of them
// is sieved.
inline std::uint64_t sieving_limit(std::uint64_t stop) { return isqrt(range_high(stop) + 1); }

}  // namespace sivotka
