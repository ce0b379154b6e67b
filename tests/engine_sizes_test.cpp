// The engine's sizes: the stop adjustment, the threshold of the large primes,
// the windows, and the capacity of the sieving primes' lists held against
// the real number of primes they must take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/engine.hpp"
#include "engine/engine_sizes.hpp"
#include "engine/range_bounds.hpp"

using namespace sivotka;

namespace {

constexpr std::uint64_t int64_max = std::numeric_limits<std::int64_t>::max();

// π(x) for every x up to a limit: one sieve of Eratosthenes over the odd
// numbers, with a running count kept at every 1024th number.
class PrimeCounts {
 public:
  explicit PrimeCounts(std::uint32_t limit) : limit_(limit), composite_(limit / 2 + 1, 0) {
    // composite_[i] stands for 2i + 1.
    composite_[0] = 1;
    for (std::uint64_t p = 3; p * p <= limit; p += 2)
      if (!composite_[p / 2])
        for (std::uint64_t m = p * p; m <= limit; m += 2 * p) composite_[m / 2] = 1;
    std::uint32_t n = 1;  // the prime 2
    for (std::uint32_t x = 0; x <= limit; ++x) {
      if (x % 1024 == 0) below_.push_back(n);
      if (x % 2 == 1 && !composite_[x / 2]) ++n;
    }
  }
  std::uint32_t operator()(std::uint64_t x) const {
    if (x > limit_) throw std::out_of_range("beyond the sieve");
    if (x < 2) return 0;
    std::uint32_t n = below_[x / 1024];  // the primes below x − x % 1024, 2 included
    for (std::uint64_t y = x - x % 1024; y <= x; ++y)
      if (y % 2 == 1 && !composite_[y / 2]) ++n;
    return n;
  }

 private:
  std::uint32_t limit_;
  std::vector<char> composite_;
  std::vector<std::uint32_t> below_;
};

std::uint64_t isqrt_exact(std::uint64_t n) {
  std::uint64_t r = 0;
  for (int bit = 31; bit >= 0; --bit) {
    const std::uint64_t c = r | (std::uint64_t{1} << bit);
    if (static_cast<unsigned __int128>(c) * c <= n) r = c;
  }
  return r;
}

TEST(EngineSizes, SieveStop) {
  const struct {
    std::uint64_t bound, stop;
  } cases[] = {
      {0, 1},
      {1, 1},
      {2, 2},
      {3, 3},
      {4, 3},
      {100, 99},
      {101, 101},
      {int64_max, int64_max},
      {int64_max - 1, int64_max - 2},
  };
  for (const auto& c : cases) EXPECT_EQ(sieve_stop(c.bound), c.stop) << c.bound;
}

TEST(EngineSizes, LargePrimeThreshold) {
  // The medium primes' 24-bit offsets end at this prime; the largest blocks stop there.
  constexpr std::uint32_t medium_limit = 83886074;
  const struct {
    std::uint64_t stop;
    std::uint32_t block_size, threshold;
  } cases[] = {
      {1, 16384, 1310720},         {1000000000, 16384, 1310720},
      {int64_max, 16384, 1310720}, {1, 1024, 81920},
      {int64_max, 1024, 81920},    {int64_max, 262144, 20971520},
      {1, 4194304, medium_limit},  {int64_max, 16777216, medium_limit},
  };
  for (const auto& c : cases)
    EXPECT_EQ(large_prime_threshold(c.stop, 30 * c.block_size), c.threshold) << c.stop << " " << c.block_size;

  // Below the cap: at least 8/3 of the block span, and its square reaches
  // past √stop + block_span, so the bucket ring starts above every large prime.
  for (std::uint32_t u = 0; u <= 14; ++u) {
    const std::uint32_t span = 30 * (1024u << u);
    for (std::uint64_t stop :
         {std::uint64_t{1}, std::uint64_t{99}, std::uint64_t{1000000000000}, int64_max - 2, int64_max}) {
      const std::uint64_t t = large_prime_threshold(stop, span);
      if (t == medium_limit) continue;
      EXPECT_GE(t, span / 3 * 8) << u << " " << stop;
      EXPECT_GT(t * t, isqrt_exact(stop) + span) << u << " " << stop;
    }
  }
}

// The window an engine sieves at a time: from the stop (alone) or fixed (as
// a prime group), never shorter than the segment; and its threshold and lists.
TEST(EngineSizes, WindowsAndThresholdsOfEngines) {
  const struct {
    std::uint64_t stop;
    std::uint32_t segment, block, groups;
    std::uint32_t window, threshold;
  } cases[] = {
      {1000000000, 16384, 16384, 1, 1u << 20, 1310720},
      {(std::uint64_t{1} << 38) - 1, 16384, 16384, 1, 1u << 20, 1310720},
      {(std::uint64_t{1} << 38) + 1, 16384, 16384, 1, 1u << 22, 1310720},
      {225ull * (1u << 22) * (1u << 22) - 1, 16384, 16384, 1, 1u << 22, 1310720},
      {225ull * (1u << 22) * (1u << 22) + 1, 16384, 16384, 1, 1u << 21, 1310720},
      {int64_max, 16384, 16384, 1, 1u << 21, 1310720},
      {int64_max, 16384, 16384, 4, 1u << 20, 1310720},
      {int64_max, 1u << 22, 1u << 22, 4, 1u << 22, 83886074},
      {81, 1024, 1024, 1, 1u << 20, 81920},
      {int64_max, 1u << 24, 1u << 24, 1, 1u << 24, 83886074},
  };
  const Presieve presieve;
  for (const auto& c : cases) {
    const Engine engine(1, c.stop, EngineSizes{c.segment, c.block}, presieve, nullptr, GroupShare{0, c.groups});
    EXPECT_EQ(engine.window_size(), c.window) << c.stop << " " << c.segment << " " << c.groups;
    EXPECT_EQ(engine.large_prime_min(), c.threshold) << c.stop << " " << c.block;
  }
}

// The lists of the small and medium primes take at most the primes up to
// the threshold of the large ones (and from 7 on): their bound must hold that
// many.
TEST(EngineSizes, CapacitiesHoldEveryPrimeTheyMustTake) {
  constexpr std::uint32_t medium_limit = 83886074;
  const PrimeCounts pi(medium_limit);

  // Every threshold 1 KB blocks can give (10240 up to 55110 at stop 2^63 − 1),
  // the fixed thresholds of the larger blocks, and the cap; and the small
  // primes' largest of every piece.
  auto check = [&](std::uint32_t largest) {
    const std::uint32_t needed = pi(largest) > 3 ? pi(largest) - 3 : 0;  // no 2, 3, 5
    ASSERT_LE(needed, prime_count_bound(largest)) << "largest " << largest;
  };
  for (std::uint32_t t = 10240; t <= 55110; ++t) check(t);
  for (std::uint32_t u = 0; u <= 14; ++u) {
    for (std::uint64_t stop : {std::uint64_t{1}, int64_max}) check(large_prime_threshold(stop, 30 * (1024u << u)));
    check(largest_small_prime(piece_bytes(1024u << u)));
  }
  check(medium_limit);
  for (std::uint32_t x = 0; x < 10240; ++x) check(x);
}

}  // namespace
