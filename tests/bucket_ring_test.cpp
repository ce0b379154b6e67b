// The bucket ring's size: the ring has one slot per stretch of the range that
// a bucket pass covers. A large prime crossed in the current stretch is filed
// again k stretches ahead, and k must stay below the number of slots, or the
// entry lands in the slot being read and is misplaced or lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "reference.hpp"
#include "engine/buckets.hpp"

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
