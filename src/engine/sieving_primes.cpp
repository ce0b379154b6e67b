#include "engine/sieving_primes.hpp"

#include "engine/compiler.hpp"
#include "engine/engine.hpp"
#include "engine/shared_primes.hpp"
#include "engine/wheel_bytes.hpp"

namespace sivotka {

// Takes the sieving primes in increasing order: the small and medium ones
// into their lists, the large ones into the rings, in batches, so that the
// filing of one overlaps with the next. The pre-sieve's primes are left out:
// the pattern and the tables cross them off. The batch holds the large
// primes in 32 bits for a range below 2^64, in 64 bits above, where they
// pass 2^32 (BucketRings::wide).
template <typename Prime>
struct PrimeCollector {
  static constexpr std::uint32_t batch = 1024;
  SmallPrimes* small;
  MediumPrimes* medium;
  BucketRings* large;       // null when the range needs no large prime
  std::uint64_t limit;      // the largest number that can be a sieving prime
  std::uint32_t presieved;  // the largest pre-sieve prime
  std::uint32_t small_max;  // the largest small prime
  std::uint32_t large_min;  // the primes above it are large
  GroupShare group;
  std::uint32_t deal = 0;  // the place of the next sieving prime in the deal over 2 · groups
  bool dealing = false;    // the primes taken are dealt; false: they were chosen for this group already
  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;
  std::uint32_t large_count = 0;
  Prime large_primes[batch];
};

// The batch holds primes above large_min only when the engine has rings:
// it has them whenever its sieving limit passes large_min.
template <typename Prime>
static void file_batch(PrimeCollector<Prime>& collector) {
  if (collector.large_count == 0) return;
  SIVOTKA_ASSERT(collector.large != nullptr);
  collector.large->file(collector.large_primes, collector.large_count);  // NOLINT(clang-analyzer-core.CallAndMessage)
  collector.large_count = 0;
}

// Whether the next sieving prime goes to this engine's group: the primes are
// dealt to groups 0, 1, .., n − 1, n − 1, .., 0 and again.
template <typename Prime>
SIVOTKA_ALWAYS_INLINE static bool dealt_here(PrimeCollector<Prime>& collector) {
  const std::uint32_t n = collector.group.groups;
  const std::uint32_t place = collector.deal;
  collector.deal = place + 1 == 2 * n ? 0 : place + 1;
  return (place < n ? place : 2 * n - 1 - place) == collector.group.group;
}

template <typename Prime>
SIVOTKA_ALWAYS_INLINE static void take_prime(PrimeCollector<Prime>& collector, Prime prime) {
  if (collector.dealing && prime > collector.presieved && !dealt_here(collector)) return;
  if (prime > collector.large_min) {
    collector.large_primes[collector.large_count++] = prime;
    if (collector.large_count == PrimeCollector<Prime>::batch) file_batch(collector);
  } else if (prime > collector.presieved) {
    // Up to the least large prime, which is below 2^32.
    if (prime <= collector.small_max)
      collector.small->add(static_cast<std::uint32_t>(prime));
    else
      collector.medium->add(static_cast<std::uint32_t>(prime));
  }
}

// Whether the caller asked the set-up to stop: polled once per block of
// primes, some thousands of them, so that a stop takes effect at once.
template <typename Prime>
static bool stop_asked(PrimeCollector<Prime>& collector) {
  if (collector.cancel == nullptr || !collector.cancel->load(std::memory_order_relaxed)) return false;
  collector.cancelled = true;
  return true;
}

// The sink of the engine that sieves out the sieving primes of another.
template <typename Prime>
static bool collect_block(void* state, const SievedBlock& block) {
  auto& collector = *static_cast<PrimeCollector<Prime>*>(state);
  if (stop_asked(collector)) return false;
  // The sieving primes lie below 2^34: their engine's numbers fit 64 bits.
  auto base = static_cast<std::uint64_t>(block.base);
  // Most blocks hold large primes only, none past the limit, and none to
  // deal: their primes go straight into the batch, with no test per prime.
  // A word holds at most 64 of them, so the batch is filed before a word
  // could overflow it.
  if (!collector.dealing && base + 7 > collector.large_min && base + 30ull * block.length + 1 <= collector.limit) {
    constexpr std::uint32_t room = PrimeCollector<Prime>::batch - 64;
    for (std::uint32_t i = 0; i < block.length; i += 8, base += 240) {
      if (collector.large_count > room) file_batch(collector);
      collector.large_count += decode_word(load_word(block.bytes + i, block.length - i), base,
                                           collector.large_primes + collector.large_count);
    }
    return true;
  }
  bool beyond = false;
  for (std::uint32_t i = 0; i < block.length && !beyond; i += 8, base += 240) {
    for_each_in_word(load_word(block.bytes + i, block.length - i), [&](std::uint32_t offset) {
      const std::uint64_t prime = base + offset;
      // The final block reaches past the limit; the primes ascend.
      if (prime > collector.limit) beyond = true;
      if (!beyond) take_prime(collector, static_cast<Prime>(prime));
    });
  }
  return !beyond;
}

// Below this limit trial division finds the sieving primes faster than an
// engine would be set up for them. A prime below 2^16 has a divisor below
// 2^8 unless it is prime, and there are 54 primes below 2^8.
inline constexpr std::uint64_t seed_limit = 1u << 16;

template <typename Prime>
static void find_by_trial_division(PrimeCollector<Prime>& collector) {
  std::uint32_t seeds[64] = {3, 5};
  std::uint32_t seed_count = 2;
  const auto limit = static_cast<std::uint32_t>(collector.limit);
  for (std::uint32_t c = 7; c <= limit; c += 2) {
    // seeds holds every prime below min(c, 2^8), so the walk meets a divisor
    // or a prime above √c.
    for (std::uint32_t i = 0;; ++i) {
      if (i == seed_count || seeds[i] * seeds[i] > c) {
        if (c < 256) seeds[seed_count++] = c;
        take_prime(collector, Prime{c});
        break;
      }
      if (c % seeds[i] == 0) break;
    }
  }
}

// Sieves 7 .. limit with an engine of its own, of the same sizes and
// pre-sieve, whose blocks go to the collector. Its own sieving primes lie
// below √limit < 2^16, so it needs no engine below it.
template <typename Prime>
static void find_by_sieving(PrimeCollector<Prime>& collector, const EngineSizes& sizes, const Presieve& presieve) {
  Engine inner(7, collector.limit, sizes, presieve);
  inner.prepare();
  inner.sieve(BlockSink{&collector, collect_block<Prime>});
}

// The deal of the shared bytes to prime groups: the first bytes' primes one
// by one, as the collector deals them; above, whole lines of deal_line bytes
// to groups 0, 1, .., n − 1, n − 1, .., 0 and again, so that a group reads its
// own lines only. Neighbouring lines hold primes of about the same size,
// whose work is about the same, while the first bytes hold the primes with
// the most multiples.
inline constexpr std::uint64_t dealt_one_by_one = 1u << 16;
inline constexpr std::uint64_t deal_line = 64;

// Walks the shared bytes in slices, as if they were the blocks of an engine.
template <typename Prime>
static void find_in_shared(PrimeCollector<Prime>& collector, const SharedPrimes& shared) {
  constexpr std::uint64_t slice = 1u << 16;
  const std::uint64_t length = collector.limit / 30 + 1 < shared.length() ? collector.limit / 30 + 1 : shared.length();
  const std::uint8_t* const bytes = shared.bytes();
  const std::uint64_t dealt = collector.group.groups > 1 && length > dealt_one_by_one ? dealt_one_by_one : length;
  for (std::uint64_t at = 0; at < dealt; at += slice) {
    const std::uint64_t n = dealt - at < slice ? dealt - at : slice;
    const SievedBlock block{bytes + at, static_cast<std::uint32_t>(n), 30 * at, false};
    if (!collect_block<Prime>(&collector, block)) return;
  }
  if (dealt == length) return;
  collector.dealing = false;
  const std::uint64_t n = collector.group.groups;
  for (std::uint64_t line = dealt / deal_line;; ++line) {
    const std::uint64_t place = line % (2 * n);
    if ((place < n ? place : 2 * n - 1 - place) != collector.group.group) continue;
    const std::uint64_t at = line * deal_line;
    if (at >= length) return;
    const std::uint64_t line_bytes = length - at < deal_line ? length - at : deal_line;
    const SievedBlock block{bytes + at, static_cast<std::uint32_t>(line_bytes), 30 * at, false};
    if (!collect_block<Prime>(&collector, block)) return;
  }
}

template <typename Prime>
bool SievingPrimes::find_primes(Engine& engine, std::uint64_t limit, const std::atomic<bool>* cancel) {
  if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
  PrimeCollector<Prime> collector{};
  collector.small = &engine.small_;
  collector.medium = &engine.medium_;
  collector.large = engine.large_ ? &*engine.large_ : nullptr;
  collector.limit = limit;
  collector.presieved = engine.presieve_->largest_prime();
  collector.small_max = engine.small_.largest();
  collector.large_min = engine.large_prime_min_;
  collector.group = engine.group_;
  collector.dealing = engine.group_.groups > 1;
  collector.cancel = cancel;
  if (engine.shared_ != nullptr && limit <= engine.shared_->limit())
    find_in_shared(collector, *engine.shared_);
  else if (limit < seed_limit)
    find_by_trial_division(collector);
  else
    find_by_sieving(collector, EngineSizes{engine.segment_size_, engine.block_size_}, *engine.presieve_);
  if (collector.cancelled) return false;
  file_batch(collector);
  return true;
}

bool SievingPrimes::find(Engine& engine, std::uint64_t limit, const std::atomic<bool>* cancel) {
  if (engine.large_ && engine.large_->wide()) return find_primes<std::uint64_t>(engine, limit, cancel);
  return find_primes<std::uint32_t>(engine, limit, cancel);
}

}  // namespace sivotka
