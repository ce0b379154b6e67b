// The engine's record: its construction values, the stop adjustment, the
// pre-sieve set-up, and the sizes allocate_buffers picks, with the capacity
// of the sieving-prime list held against the real number of primes it must
// take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "engine/segment_loop.hpp"
#include "engine/sieve_context.hpp"

using namespace sivotka;

namespace {

constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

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

TEST(SieveContext, ConstructionDefaults) {
  const SieveContext c;
  EXPECT_EQ(c.start, 1);
  EXPECT_EQ(c.stop, 1);
  EXPECT_EQ(c.segment_size, 16384u);
  EXPECT_EQ(c.block_size, 16384u);
  EXPECT_EQ(c.block_span, 491520u);
  EXPECT_EQ(c.presieve_limit, 0u);
  EXPECT_EQ(c.segment, nullptr);
  EXPECT_EQ(c.sink.consume, nullptr);
}

TEST(SieveContext, AdjustStop) {
  const struct {
    std::int64_t bound, stop;
  } cases[] = {
      {0, 1},
      {-5, 1},
      {int64_min, 1},
      {1, 1},
      {2, 2},
      {3, 3},
      {4, 3},
      {100, 99},
      {101, 101},
      {int64_max, int64_max},
      {int64_max - 1, int64_max - 2},
  };
  for (const auto& c : cases) {
    SieveContext context;
    adjust_stop(context, c.bound);
    EXPECT_EQ(context.stop, c.stop) << c.bound;
  }
}

TEST(SieveContext, SetupPresieveClampsTheLimitAndSizesThePattern) {
  const struct {
    std::uint32_t limit, clamped, bytes;
  } cases[] = {
      {0, 13, 1001},    {6, 13, 1001},    {24, 13, 1001},   {4294967295u, 13, 1001}, {7, 7, 7},       {10, 10, 7},
      {11, 11, 77},     {12, 12, 77},     {13, 13, 1001},   {16, 16, 1001},          {17, 17, 17017}, {18, 18, 17017},
      {19, 19, 323323}, {20, 20, 323323}, {22, 22, 323323}, {23, 23, 7436429},
  };
  for (const auto& c : cases) {
    SieveContext context;
    context.presieve_limit = c.limit;
    setup_presieve(context);
    EXPECT_EQ(context.presieve_limit, c.clamped) << c.limit;
    EXPECT_EQ(context.pattern_bytes, c.bytes) << c.limit;
  }
}

TEST(SieveContext, LargePrimeThreshold) {
  // The medium primes' 24-bit offsets end at this prime; the largest blocks stop there.
  constexpr std::uint32_t medium_limit = 83886074;
  const struct {
    std::int64_t stop;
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
    for (std::int64_t stop :
         {std::int64_t{1}, std::int64_t{99}, std::int64_t{1000000000000}, int64_max - 2, int64_max}) {
      const std::uint64_t t = large_prime_threshold(stop, span);
      if (t == medium_limit) continue;
      EXPECT_GE(t, span / 3 * 8) << u << " " << stop;
      EXPECT_GT(t * t, isqrt_exact(static_cast<std::uint64_t>(stop)) + span) << u << " " << stop;
    }
  }
}

TEST(SieveContext, AllocateBuffersSizes) {
  const struct {
    std::int64_t stop;
    std::uint32_t block_size;
    std::uint32_t presieve_limit;
    std::uint32_t sieving, threshold, pattern_bytes;
  } cases[] = {
      {1000000000, 16384, 0, 100942, 1310720, 1001}, {100, 16384, 7, 100942, 1310720, 7},
      {50, 16384, 23, 100942, 1310720, 7436429},     {81, 1024, 24, 8030, 81920, 1001},
      {int64_max, 1024, 19, 8030, 81920, 323323},    {int64_max, 16777216, 0, 4892761, 83886074, 1001},
  };
  for (const auto& c : cases) {
    SieveContext context;
    context.stop = c.stop;
    context.segment_size = context.block_size = c.block_size;
    context.block_span = 30 * c.block_size;
    context.presieve_limit = c.presieve_limit;
    allocate_buffers(context);
    EXPECT_EQ(context.sieving_capacity, c.sieving) << c.stop;
    EXPECT_EQ(context.large_prime_min, c.threshold) << c.stop;
    EXPECT_EQ(context.pattern_bytes, c.pattern_bytes) << c.stop;
    EXPECT_NE(context.segment, nullptr);
    EXPECT_NE(context.pattern, nullptr);
    EXPECT_NE(context.sieving_primes, nullptr);
    release_context(context);
    EXPECT_EQ(context.segment, nullptr);
    EXPECT_EQ(context.sieving_primes, nullptr);
  }
}

// sieving_primes takes the primes from 7 up to large_prime_min and an end entry.
TEST(SieveContext, CapacitiesHoldEveryPrimeTheyMustTake) {
  constexpr std::uint32_t medium_limit = 83886074;
  const PrimeCounts pi(medium_limit);

  // Every threshold 1 KB blocks can give (10240 up to 55110 at stop 2^63 − 1),
  // the fixed thresholds of the larger blocks, and the cap.
  auto check_medium = [&](std::uint32_t threshold) {
    const std::uint32_t needed = pi(threshold) - 3 + 1;  // no 2, 3, 5; the end entry
    ASSERT_LE(needed, sieving_prime_capacity(threshold)) << "threshold " << threshold;
  };
  for (std::uint32_t t = 10240; t <= 55110; ++t) check_medium(t);
  for (std::uint32_t u = 0; u <= 14; ++u)
    for (std::int64_t stop : {std::int64_t{1}, int64_max}) check_medium(large_prime_threshold(stop, 30 * (1024u << u)));
  check_medium(medium_limit);
}

}  // namespace
