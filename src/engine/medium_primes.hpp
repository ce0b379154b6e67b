// The tier of the medium primes: above the small ones, up to the least large
// prime, crossed off once per window. Those up to part_prime_max cross it
// part by part (in the second-level cache), the larger ones, with a turn or
// two per window, over the whole window at once; those up to
// part_long_turn_max cross long turns.
#pragma once

#include <cstdint>

#include "engine/prime_runs.hpp"

namespace sivotka {

class MediumPrimes {
 public:
  // For windows of window_bytes, primes above the small ones up to largest.
  MediumPrimes(std::uint32_t window_bytes, std::uint32_t largest);

  std::uint32_t largest() const { return largest_; }
  // Room for the tier's primes up to limit (the largest sieving prime).
  void reserve(std::uint64_t limit);
  void add(std::uint32_t prime) { primes_.add(prime); }
  std::uint32_t size() const { return primes_.size(); }
  // Every prime's first position in the range whose first byte has base low.
  void start(const uint128& low);
  // Crosses off the multiples in the first len bytes of the window whose
  // first byte has base low and whose last number is last_number; each
  // position then counts from the next window's start. room: the bytes after
  // the window that may take crossings (the slack, or 0).
  void cross_window(std::uint8_t* window, std::uint32_t len, std::uint64_t low, std::uint64_t last_number,
                    std::uint32_t room);

 private:
  PrimeRuns primes_;
  // In each run c, the first prime above part_prime_max (or the run's end):
  // the ones before it cross the window part by part, the rest at once.
  SievePrimeEntry* part_ends_[8] = {};
  std::uint32_t window_;
  std::uint32_t largest_;
};

}  // namespace sivotka
