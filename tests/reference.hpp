// An independent reference for the tests: which numbers of a window are
// prime, and from that the counts, the file lines and the gap lines a run over
// [start, stop] must produce.
//
// It shares nothing with the program: a plain sieve with one bit per odd
// number over the window (base primes up to the square root of its end), and
// for windows too high for that a deterministic Miller-Rabin test. Both only
// need the arithmetic of the numbers themselves, no wheel and no tables, and
// both reach the last number below 2^64.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// Deterministic for every 64-bit n: Miller-Rabin with the twelve primes
// 2 .. 37 as bases, which decide every n below 3.1·10^23.
bool is_prime(std::uint64_t n);

// ⌊√n⌋, exact for every 64-bit n.
std::uint64_t isqrt(std::uint64_t n);

// The primality of every number of [lo, hi]. Windows whose end is at most
// sieve_limit are sieved; higher ones are tested number by number, so keep
// them short there (a few 10^5 numbers).
class PrimeWindow {
 public:
  static constexpr std::uint64_t sieve_limit = 2'000'000'000'000'000ull;

  PrimeWindow(std::uint64_t lo, std::uint64_t hi);
  std::uint64_t lo() const { return lo_; }
  std::uint64_t hi() const { return hi_; }
  // n must lie in [lo, hi].
  bool is_prime(std::uint64_t n) const;
  // Every prime of the window, ascending.
  const std::vector<std::uint64_t>& primes() const { return primes_; }

 private:
  std::uint64_t lo_, hi_;
  std::uint64_t odd_lo_;             // the smallest odd number >= lo
  std::vector<std::uint64_t> bits_;  // bit i: odd_lo + 2i is prime
  std::vector<std::uint64_t> primes_;
};

// The offsets of the counted patterns of kind k = 1..6 (the (k+1)-tuplets);
// kind 0 is the single prime.
const std::vector<std::vector<unsigned>>& patterns(int kind);

// The file each kind is written to ("primes.txt", "2-tuplets.txt", ..), and
// index 7 "gaps.txt".
extern const std::array<const char*, 8> file_names;

// The stop a bound gives: a bound of 0 or less leaves 1, 1 and 2 stay, and
// from 3 on an even bound is lowered by one. Signed or unsigned, as given.
template <typename Integer>
constexpr Integer stop_for_bound(Integer bound) {
  if (bound <= 0) return 1;
  if (bound <= 2) return bound;
  return bound % 2 == 0 ? bound - 1 : bound;
}

// What a run over [start, stop] must give (stop as adjusted, start >= 1,
// stop up to 2^64 − 1). The window reaches 20 above stop, the widest
// pattern, so that tuplets counted at the end are checked with all their
// members (up to 2^64 − 1: no tuplet begins in the last 20 numbers below
// 2^64, which hold no prime).
class Expected {
 public:
  Expected(std::uint64_t start, std::uint64_t stop);

  // Kind 0 the primes, k the (k+1)-tuplets.
  std::int64_t count(int kind) const { return counts_[static_cast<std::size_t>(kind)]; }
  // The whole text of the kind's file.
  const std::string& file(int kind) const { return files_[static_cast<std::size_t>(kind)]; }
  // The whole text of "gaps.txt" for the threshold gap_min, records (fixed
  // false) or every gap above it (fixed true).
  std::string gaps(std::uint32_t gap_min, bool fixed) const;

 private:
  std::uint64_t start_, stop_;
  std::vector<std::uint64_t> primes_;  // the primes of [start, stop]
  std::array<std::int64_t, 7> counts_{};
  std::array<std::string, 7> files_;
};

// "" when the texts are equal, otherwise where they first differ (line
// number, both lines and both line counts), short enough for a test message.
std::string first_difference(const std::string& actual, const std::string& expected);

}  // namespace reference
