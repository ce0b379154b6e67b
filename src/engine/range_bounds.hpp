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
// The index (base div 30) of the first byte beyond stop, for every stop: the
// base itself passes 2^64 for the stops from 2^64 − 24 on (2^64 − 1 lies in
// the byte of 2^64 − 16), so the engine counts the range's end in bytes.
constexpr std::uint64_t byte_beyond(std::uint64_t stop) {
  const std::uint64_t s = stop > 6 ? stop - 6 : stop;
  return s / 30 + (s % 30 != 0 ? 1 : 0);
}
// The base of the first byte beyond stop, for stops below 2^64 − 24.
constexpr std::uint64_t range_high(std::uint64_t stop) { return 30 * byte_beyond(stop); }
static_assert(range_low(1) == 0 && range_low(35) == 0 && range_low(36) == 30 && range_high(31) == 30 &&
              range_high(37) == 60 && byte_beyond(~std::uint64_t{0}) == (~std::uint64_t{0} - 15) / 30 + 1);

// The last number that `bytes` bytes from base stand for, base + 30·bytes + 1,
// or 2^64 − 1 when that passes it. The saturation loses no sieving prime: the
// numbers of the range's bytes stay below 2^64 + 16, whose square root is
// 2^32, which is not prime, while that of 2^64 − 1 is 2^32 − 1.
constexpr std::uint64_t last_number(std::uint64_t base, std::uint64_t bytes) {
  constexpr std::uint64_t top = ~std::uint64_t{0};
  return bytes < (top - base) / 30 ? base + 30 * bytes + 1 : top;
}
static_assert(last_number(0, 1) == 31 && last_number(~std::uint64_t{0} - 15, 1) == ~std::uint64_t{0});

// The largest number that can be a sieving prime of a range up to stop. The
// range's bytes stand for numbers up to range_high(stop) + 1; a k-tuplet
// counted at the end may reach that far above stop, so every number of them
// is sieved.
inline std::uint64_t sieving_limit(std::uint64_t stop) { return isqrt(last_number(0, byte_beyond(stop))); }

}  // namespace sivotka
