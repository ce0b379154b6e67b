// The tier of the small primes: up to an eighth of a piece, with 64 multiples
// or more per piece, crossed off piece by piece while the piece is in the
// first-level cache. Every one of them crosses long turns (7p bytes, 48
// multiples, the multiples of 7 left to the pre-sieve).
#pragma once

#include <cstdint>

#include "engine/prime_runs.hpp"

namespace sivotka {

class SmallPrimes {
 public:
  // For pieces of piece_bytes bytes.
  explicit SmallPrimes(std::uint32_t piece_bytes);

  // The largest prime this tier takes.
  std::uint32_t largest() const { return largest_; }
  // Room for the tier's primes up to limit (the largest sieving prime).
  void reserve(std::uint64_t limit);
  void add(std::uint32_t prime) { primes_.add(prime); }
  std::uint32_t size() const { return primes_.size(); }
  // Every prime's first position in the range whose first byte has base low.
  void start(const uint128& low);
  // Crosses off the multiples in the piece of len bytes whose last number is
  // last_number (the primes up to its square root); each position then
  // counts from the byte after the piece. room: the bytes after the piece
  // that may take crossings (0: none); with room for a long turn of the
  // largest prime the primes cross their last long turn past the end and
  // leave at the start of one.
  void cross_piece(std::uint8_t* piece, std::uint32_t len, std::uint64_t last_number, std::uint32_t room);

 private:
  PrimeRuns primes_;
  std::uint32_t piece_;
  std::uint32_t largest_;
};

}  // namespace sivotka
