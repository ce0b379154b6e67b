// The bucket ring's size: the ring has one slot per stretch of the range that
// a bucket pass covers. A large prime crossed in the current stretch is filed
// again k stretches ahead, and k must stay below the number of slots, or the
// entry lands in the slot being read and is misplaced or lost. And the
// filing's first multiple where the division in double precision comes out
// one too low.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/buckets.hpp"
#include "reference.hpp"
#include "sivotka/sivotka.hpp"

namespace {

// The farthest stretch ahead that a prime up to √stop can reach from a
// multiple in the last byte of a stretch of `bytes` bytes: its largest step,
// from one cofactor prime to 210 to the next (at most 10 further), is
// 5·(p div 15) + 5 bytes.
std::uint64_t farthest_stretch(std::int64_t stop, std::uint64_t bytes) {
  const std::uint64_t p = reference::isqrt(static_cast<std::uint64_t>(stop));
  const std::uint64_t largest_step = 5 * (p / 15) + 5;
  return (bytes - 1 + largest_step) / bytes;
}

// ring_slots is given the numbers a stretch of `bytes` bytes stands for.
void expect_enough_slots(std::int64_t stop, std::uint32_t bytes) {
  const std::uint32_t slots = sivotka::ring_slots(stop, 30 * bytes);
  EXPECT_LT(farthest_stretch(stop, bytes), slots) << "stop " << stop << ", stretches of " << bytes << " bytes";
  // A prime is first filed at its first multiple from the ring's start on
  // that the wheel holds and that is not the prime itself: at most 7p on.
  const std::uint64_t p = reference::isqrt(static_cast<std::uint64_t>(stop));
  EXPECT_LT(7 * p / 30 / bytes, slots) << "first filing, stop " << stop << ", stretches of " << bytes << " bytes";
  EXPECT_EQ(slots & (slots - 1), 0u) << "a power of two";
}

}  // namespace

// Around every stop where √stop / 3 is just below n stretches with n + 1 a
// power of two: there the rounding up to a power of two leaves the least room.
TEST(BucketRing, SlotsOutrunTheLargestStepNearPowersOfTwo) {
  for (std::uint32_t bytes = 1024; bytes <= 16777216; bytes *= 2) {
    for (std::uint64_t n = 1; n < (std::uint64_t{1} << 20); n = 2 * n + 1) {
      const std::uint64_t root = n * 3 * bytes;
      for (std::uint64_t s = root > 40 ? root - 40 : 1; s <= root + 40; ++s) {
        for (std::uint64_t extra : {std::uint64_t{0}, s, 2 * s}) {
          const unsigned __int128 stop = static_cast<unsigned __int128>(s) * s + extra;
          if (stop > 9223372036854775807ull) continue;
          expect_enough_slots(static_cast<std::int64_t>(stop), bytes);
        }
      }
    }
  }
}

TEST(BucketRing, SlotsOutrunTheLargestStepAtRandomStops) {
  std::mt19937_64 rng(65536);
  for (int i = 0; i < 20000; ++i) {
    const auto stop = static_cast<std::int64_t>(rng() >> (1 + rng() % 40));
    if (stop < 1) continue;
    expect_enough_slots(stop, 1024u << (rng() % 15));
  }
  expect_enough_slots(9223372036854775807, 1024);
  expect_enough_slots(9223372036854775807, 16384);
}

// A large prime is filed at its first multiple above the ring's start s
// through (s + 1) / p in double precision. Above 2^53 the double of s + 1 is
// rounded, and when it rounds below a multiple k·p that lies just under
// s + 1, the truncated quotient is one too low and the remainder p or more,
// which the filing must correct. Uncorrected, the filing starts from the
// cofactor k; where k needs crossing (it is prime to 30030), the prime is
// filed at k·p, before the ring's start, and dropped.
// Here p = 1310723, the first large prime of the default sizes; the range
// starts at s = k·p + 17 (a multiple of 30), and s + 1 is 101 above a
// multiple of 256, so its double is k·p − 83. The next cofactor that needs
// crossing, k + 2, is prime: so (k + 2)·p, the prime's first multiple in the
// range, has no other factor to cross it, and would be counted as a prime.
TEST(BucketRing, AQuotientOneTooLowInTheFilingIsCorrected) {
  constexpr std::uint64_t p = 1310723, k = 879607289201;
  constexpr std::uint64_t s = k * p + 17;
  static_assert(s % 30 == 0 && (s + 1) % 256 == 101);
  ASSERT_TRUE(reference::is_prime(p) && reference::is_prime(k + 2));
  ASSERT_EQ(static_cast<std::uint64_t>(static_cast<double>(s + 1) / static_cast<double>(p)), k - 1);
  for (std::uint64_t q : {2, 3, 5, 7, 11, 13}) ASSERT_NE(k % q, 0u) << q;
  const std::uint64_t multiple = (k + 2) * p;
  // The range starts in s's byte, so that the ring starts at s; it ends a
  // little past the multiple.
  const std::vector<std::uint64_t> found = sivotka::primes(s + 7, multiple + 100, 1);
  const std::vector<std::uint64_t> near(std::lower_bound(found.begin(), found.end(), multiple - 3000), found.end());
  std::vector<std::uint64_t> expected;
  for (std::uint64_t n = multiple - 3000; n <= multiple + 100; ++n)
    if (reference::is_prime(n)) expected.push_back(n);
  EXPECT_EQ(near, expected);
  EXPECT_FALSE(std::binary_search(found.begin(), found.end(), multiple));
}
