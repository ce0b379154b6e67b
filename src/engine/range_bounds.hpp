// Where the sieve of a range begins and ends. The arithmetic on numbers of
// the range is here and in few other places: the window's base (the segment
// loop), the first positions of the listed primes (prime_runs.cpp) and the
// first multiple of a large prime (the bucket filing).
//
// A range's numbers reach 10^20 (engine_stop_max), past 2^64: they are
// uint128. Its bytes are not: a byte stands for 30 numbers, so every byte
// index below 10^20 is below 2^62, and the engine counts in bytes wherever it
// can. Each function on numbers comes twice: on std::uint64_t for the ranges
// below 2^64 (and the layers that work there), and on uint128.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/wheel_tables.hpp"
#include "sivotka/uint128.hpp"

namespace sivotka {

// The largest stop of a range: 10^20.
inline constexpr uint128 engine_stop_max = uint128::from_parts(5, 7766279631452241920ull);
// The largest sieving prime of any range is at most ⌊√(10^20 + 60)⌋ = 10^10
// (the numbers of the range's bytes reach 30 above its stop).
inline constexpr std::uint64_t sieving_prime_max = 10'000'000'000ull;
static_assert(uint128::multiply(sieving_prime_max + 1, sieving_prime_max + 1) > engine_stop_max + 60u);

// Above 2 the sieve knows odd numbers only; an even bound is never prime, so
// the sieve stops at the odd number below it. (0 stands for 1.)
constexpr std::uint64_t sieve_stop(std::uint64_t bound) {
  if (bound == 0) return 1;
  return bound <= 2 || bound % 2 != 0 ? bound : bound - 1;
}
constexpr uint128 sieve_stop(const uint128& bound) {
  if (bound.fits_uint64()) return sieve_stop(bound.low());
  return (bound.low() & 1) != 0 ? bound : bound - 1u;
}

// n div 30, for the numbers of a range (below 2^67: the quotient fits 64
// bits), in 64-bit arithmetic where n has 64 bits.
constexpr std::uint64_t div30(const uint128& n) {
  return n.fits_uint64() ? n.low() / 30 : static_cast<std::uint64_t>(n / 30u);
}

// The sieve's origin for a range: a multiple of 30, the base of the byte that
// holds start (a byte stands for base + 7 .. base + 31).
constexpr std::uint64_t range_low(std::uint64_t start) { return (start > 6 ? start - 6 : start) / 30 * 30; }
// Its byte, the origin div 30.
constexpr std::uint64_t first_byte(const uint128& start) { return div30(start > 6u ? start - 6u : start); }
// The index (base div 30) of the first byte beyond stop, for every stop: the
// base itself passes 2^64 for the stops from 2^64 − 24 on (2^64 − 1 lies in
// the byte of 2^64 − 16), so the engine counts the range's end in bytes.
constexpr std::uint64_t byte_beyond(std::uint64_t stop) {
  const std::uint64_t s = stop > 6 ? stop - 6 : stop;
  return s / 30 + (s % 30 != 0 ? 1 : 0);
}
constexpr std::uint64_t byte_beyond(const uint128& stop) {
  if (stop.fits_uint64()) return byte_beyond(stop.low());
  const uint128 s = stop - 6u;
  const std::uint64_t q = div30(s);
  return q + (s != uint128::multiply(q, 30) ? 1 : 0);
}
// The base of the first byte beyond stop, for stops below 2^64 − 24.
constexpr std::uint64_t range_high(std::uint64_t stop) { return 30 * byte_beyond(stop); }
static_assert(range_low(1) == 0 && range_low(35) == 0 && range_low(36) == 30 && range_high(31) == 30 &&
              range_high(37) == 60 && byte_beyond(~std::uint64_t{0}) == (~std::uint64_t{0} - 15) / 30 + 1);
static_assert(byte_beyond(uint128{~std::uint64_t{0}}) == byte_beyond(~std::uint64_t{0}) &&
              byte_beyond(uint128::from_parts(1, 0) + 15u) == (uint128::from_parts(1, 0) - 16u) / 30u + 1u &&
              byte_beyond(engine_stop_max - 9u) == (engine_stop_max - 10u) / 30u &&
              byte_beyond(engine_stop_max - 4u) == (engine_stop_max - 10u) / 30u &&
              byte_beyond(engine_stop_max - 3u) == (engine_stop_max - 10u) / 30u + 1u &&
              first_byte(uint128::from_parts(1, 0) + 13u) == (uint128::from_parts(1, 0) - 16u) / 30u &&
              sieve_stop(engine_stop_max) == engine_stop_max - 1u);

// The number that byte `byte` stands for first and last: 30·byte + 7 and
// 30·byte + 31 lie in it, its base is 30·byte.
constexpr uint128 byte_base(std::uint64_t byte) { return uint128::multiply(byte, 30); }

// The last number that `bytes` bytes from base stand for, base + 30·bytes + 1,
// or 2^64 − 1 when that passes it. The saturation loses no sieving prime: the
// numbers of the range's bytes stay below 2^64 + 16, whose square root is
// 2^32, which is not prime, while that of 2^64 − 1 is 2^32 − 1.
constexpr std::uint64_t last_number(std::uint64_t base, std::uint64_t bytes) {
  constexpr std::uint64_t top = ~std::uint64_t{0};
  return bytes < (top - base) / 30 ? base + 30 * bytes + 1 : top;
}
static_assert(last_number(0, 1) == 31 && last_number(~std::uint64_t{0} - 15, 1) == ~std::uint64_t{0});

// A number of a range as the listed tiers (the small and the medium primes)
// see it: they compare it with the squares of their primes, below 2^54, and
// add at most a window's numbers to it; so every number from 2^63 on stands
// for 2^63, and the tiers work in 64 bits at every height.
constexpr std::uint64_t listed_number(const uint128& n) {
  constexpr std::uint64_t cap = std::uint64_t{1} << 63;
  return n < cap ? n.low() : cap;
}
// The last number of `bytes` bytes from byte `byte` on, as the listed tiers
// see it.
constexpr std::uint64_t listed_last_number(std::uint64_t byte, std::uint64_t bytes) {
  return listed_number(byte_base(byte + bytes) + 1u);
}

// n in double precision, rounded once or twice (for estimates).
constexpr double as_double(const uint128& n) {
  return static_cast<double>(n.high()) * 18446744073709551616.0 + static_cast<double>(n.low());
}

// ⌊√n⌋, exact, for every n below 2^128: from the square root in double
// precision (within a few units of the root), then the root's neighbours.
inline std::uint64_t isqrt(const uint128& n) {
  if (n.fits_uint64()) return isqrt(n.low());
  const double root = std::sqrt(as_double(n));
  auto r = root < 18446744073709551615.0 ? static_cast<std::uint64_t>(root) : ~std::uint64_t{0};
  while (uint128::multiply(r, r) > n) --r;
  while (r != ~std::uint64_t{0} && uint128::multiply(r + 1, r + 1) <= n) ++r;
  return r;
}

// The largest number that can be a sieving prime of a range up to stop. The
// range's bytes stand for numbers up to 30·byte_beyond(stop) + 1; a k-tuplet
// counted at the end may reach that far above stop, so every number of them
// is sieved.
inline std::uint64_t sieving_limit(std::uint64_t stop) { return isqrt(last_number(0, byte_beyond(stop))); }
inline std::uint64_t sieving_limit(const uint128& stop) {
  return stop.fits_uint64() ? sieving_limit(stop.low()) : isqrt(byte_base(byte_beyond(stop)) + 1u);
}

}  // namespace sivotka
