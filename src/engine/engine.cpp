/*
 * Sets up the sieve of one range: construction only derives bounds and sizes, and prepare then
 * makes room in the tiers, has the sieving primes found, and positions everything at low_.
 */
#include "engine/engine.hpp"

#include "engine/range_bounds.hpp"
#include "engine/sieving_primes.hpp"

namespace sivotka {

// Members initialize in declaration order, and later ones read stop_, window_size_, piece_size_
// and large_prime_min_, so these must stay declared ahead of their users.
Engine::Engine(uint128 start, uint128 stop, const EngineSizes& sizes, const Presieve& presieve,
               const SharedPrimes* shared, GroupShare group)
    : presieve_(&presieve),
      shared_(shared),
      group_(group),
      start_(start),
      stop_(sieve_stop(stop)),
      low_(byte_base(first_byte(start))),
      rest_(byte_beyond(stop_) - first_byte(start)),
      segment_size_(sizes.segment_bytes),
      block_size_(sizes.block_bytes),
      window_size_(window_bytes(sizes.segment_bytes, stop_, group.groups > 1)),
      piece_size_(piece_bytes(sizes.block_bytes)),
      large_prime_min_(large_prime_threshold(stop_, 30 * sizes.block_bytes)),
      small_(piece_size_),
      medium_(window_size_, large_prime_min_) {
  SIVOTKA_ASSERT(start <= stop && stop <= engine_stop_max && group.group < group.groups);
}

Engine::~Engine() = default;

bool Engine::prepare(const std::atomic<bool>* cancel) {
  const std::uint64_t limit = sieving_limit(stop_);
  small_.reserve(limit);
  medium_.reserve(limit);
  // Comes before find, which deals out the primes. With default blocks and stop 10^12, the
  // threshold is 1310720 but the root only 10^6, so no rings are made.
  if (limit > large_prime_min_)
    large_.emplace(low_, rest_, stop_, window_size_, large_prime_min_, /*cold=*/group_.groups > 1);
  if (!SievingPrimes::find(*this, limit, cancel)) return false;
  // First positions can be set only once find has filled the lists.
  small_.start(low_);
  medium_.start(low_);
  presieve_at_ = presieve_->position_at(low_);
  return true;
}

}  // namespace sivotka
