// An independent reference for the tests: which numbers of a window are
// prime, and from that the counts, the file lines and the gap lines a run over
// [start, stop] must produce.
//
// It shares nothing with the program: a plain sieve with one bit per odd
// number over the window (base primes up to the square root of its end), and
// for windows too high for that a deterministic Miller-Rabin test of the
// numbers that a sieve by the primes below 2^16 leaves. Both only need the
// arithmetic of the numbers themselves, no wheel and no tables. The numbers
// are sivotka::uint128 (two 64-bit words, the same in every build), and reach
// far beyond the program's limit of 10^20; the 64-bit functions are kept as a
// second reference that the wide ones are held against.
#pragma once

#include <sivotka/uint128.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

using sivotka::uint128;

// Deterministic for every 64-bit n: Miller-Rabin with the twelve primes
// 2 .. 37 as bases, which decide every n below 3.1·10^23, in Montgomery form
// modulo n on one 64-bit word.
bool is_prime(std::uint64_t n);

// Deterministic for every n below 3.3·10^24: Miller-Rabin with the thirteen
// primes 2 .. 41 as bases, in Montgomery form on two 64-bit words (so for
// every n, whether it fits 64 bits or not). Above 3.3·10^24 it throws
// std::out_of_range.
bool is_prime(const uint128& n);

// ⌊√n⌋, exact for every 64-bit n, and for every 128-bit one.
std::uint64_t isqrt(std::uint64_t n);
std::uint64_t isqrt(const uint128& n);

// The primality of every number of [lo, hi], for numbers of type Number
// (std::uint64_t or uint128: the bounds, the primes listed). Windows whose
// end is at most sieve_limit are sieved; higher ones are sieved by the primes
// below 2^16 and the rest tested number by number, so keep them short there
// (a few 10^5 numbers).
template <typename Number>
class BasicPrimeWindow {
 public:
  static constexpr std::uint64_t sieve_limit = 2'000'000'000'000'000ull;

  BasicPrimeWindow(Number lo, Number hi);
  Number lo() const { return lo_; }
  Number hi() const { return hi_; }
  // n must lie in [lo, hi].
  bool is_prime(Number n) const;
  // Every prime of the window, ascending.
  const std::vector<Number>& primes() const { return primes_; }

 private:
  Number lo_, hi_;
  Number odd_lo_;                    // the smallest odd number >= lo
  std::vector<std::uint64_t> bits_;  // bit i: odd_lo + 2i is prime
  std::vector<Number> primes_;
};
using PrimeWindow = BasicPrimeWindow<std::uint64_t>;
using WidePrimeWindow = BasicPrimeWindow<uint128>;

// The offsets of the counted patterns of kind k = 1..6 (the (k+1)-tuplets);
// kind 0 is the single prime.
const std::vector<std::vector<unsigned>>& patterns(int kind);

// The file each kind is written to ("primes.txt", "2-tuplets.txt", ..), and
// index 7 "gaps.txt".
extern const std::array<const char*, 8> file_names;

// The stop a bound gives: a bound of 0 or less leaves 1, 1 and 2 stay, and
// from 3 on an even bound is lowered by one. Signed or unsigned, as given
// (uint128 too).
template <typename Integer>
constexpr Integer stop_for_bound(Integer bound) {
  if (bound <= 0) return 1;
  if (bound <= 2) return bound;
  return bound % 2 == 0 ? bound - 1 : bound;
}

// What a run over [start, stop] must give (stop as adjusted, start >= 1,
// any stop of the program, up to 10^20). The window reaches 20 above stop,
// the widest pattern, so that tuplets counted at the end are checked with all
// their members.
class Expected {
 public:
  Expected(uint128 start, uint128 stop);

  // Kind 0 the primes, k the (k+1)-tuplets.
  std::int64_t count(int kind) const { return counts_[static_cast<std::size_t>(kind)]; }
  // The whole text of the kind's file.
  const std::string& file(int kind) const { return files_[static_cast<std::size_t>(kind)]; }
  // The whole text of "gaps.txt" for the threshold gap_min, records (fixed
  // false) or every gap above it (fixed true).
  std::string gaps(std::uint32_t gap_min, bool fixed) const;
  // The primes of [start, stop], ascending.
  const std::vector<uint128>& primes() const { return primes_; }

 private:
  uint128 start_, stop_;
  std::vector<uint128> primes_;
  std::array<std::int64_t, 7> counts_{};
  std::array<std::string, 7> files_;
};

// "" when the texts are equal, otherwise where they first differ (line
// number, both lines and both line counts), short enough for a test message.
std::string first_difference(const std::string& actual, const std::string& expected);

}  // namespace reference
