#include "engine/medium_primes.hpp"

#include "engine/crossing_kernel.hpp"
#include "engine/engine_sizes.hpp"

namespace sivotka {

MediumPrimes::MediumPrimes(std::uint32_t window_bytes, std::uint32_t largest)
    : window_(window_bytes), largest_(largest) {}

void MediumPrimes::reserve(std::uint64_t limit) {
  primes_.reserve(prime_count_bound(limit < largest_ ? static_cast<std::uint32_t>(limit) : largest_));
}

void MediumPrimes::start(const uint128& low) {
  // A square counts from the part that holds it for the part primes, and
  // from the window for the larger ones; a window holds whole parts.
  primes_.start(low, part_long_turn_max, part_prime_max, medium_part_size, window_);
  SievePrimeEntry* const* runs = primes_.runs();
  for (std::uint32_t c = 0; c < 8; ++c) {
    SievePrimeEntry* e = runs[c];
    while (e != runs[c + 1] && e->prime <= part_prime_max) ++e;
    part_ends_[c] = e;
  }
}

void MediumPrimes::cross_window(std::uint8_t* window, std::uint32_t len, std::uint64_t low, std::uint64_t last_number,
                                std::uint32_t room) {
  sivotka::cross_window(primes_.runs(), part_ends_, window, len, low, last_number, part_long_turn_max, room);
}

}  // namespace sivotka
