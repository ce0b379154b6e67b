#include "engine/small_primes.hpp"

#include "engine/crossing_kernel.hpp"
#include "engine/engine_sizes.hpp"

namespace sivotka {

SmallPrimes::SmallPrimes(std::uint32_t piece_bytes) : piece_(piece_bytes), largest_(largest_small_prime(piece_bytes)) {}

void SmallPrimes::reserve(std::uint64_t limit) {
  primes_.reserve(prime_count_bound(limit < largest_ ? static_cast<std::uint32_t>(limit) : largest_));
}

void SmallPrimes::start(const uint128& low) {
  // Each prime's square lies in a piece, which begins at low or a whole
  // number of pieces later.
  primes_.start(low, largest_, largest_, piece_, piece_);
}

void SmallPrimes::cross_piece(std::uint8_t* piece, std::uint32_t len, std::uint64_t last_number, std::uint32_t room) {
  // Every small prime crosses long turns: 7p < 8p <= a piece, the room after
  // every piece but a window's last. The slack after a window holds that for
  // the default pieces, not for the largest ones: then the last piece stops
  // at its end (cross_piece tests the room).
  sivotka::cross_piece(primes_.runs(), piece, len, last_number, largest_, room);
}

}  // namespace sivotka
