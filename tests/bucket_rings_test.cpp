// The bucket rings of the large primes. Their size: a ring has one slot per
// stretch of the range that a bucket pass covers. A large prime crossed in
// the current stretch is filed again k stretches ahead, and k must stay below
// the number of slots, or the entry lands in the slot being read and is
// misplaced or lost. The filing's first multiple where the division in double
// precision comes out one too low. The filing's two ways against each other,
// and the tables of the filing and the passes against their definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/bucket_rings.hpp"
#include "engine/bucket_tables.hpp"
#include "engine/cpu_features.hpp"
#include "engine/range_bounds.hpp"
#include "reference.hpp"
#include "sivotka/sivotka.hpp"

namespace {

// The farthest stretch ahead that a prime up to √stop can reach from a
// multiple in the last byte of a stretch of `bytes` bytes: its largest step,
// from one cofactor prime to 210 to the next (at most 10 further), is
// 5·(p div 15) + 5 bytes.
std::uint64_t farthest_stretch(const sivotka::uint128& stop, std::uint64_t bytes) {
  const std::uint64_t p = reference::isqrt(stop);
  const std::uint64_t largest_step = 5 * (p / 15) + 5;
  return (bytes - 1 + largest_step) / bytes;
}

// ring_slots is given the numbers a stretch of `bytes` bytes stands for.
void expect_enough_slots(const sivotka::uint128& stop, std::uint32_t bytes) {
  const std::uint32_t slots = sivotka::ring_slots(stop, 30 * bytes);
  EXPECT_LT(farthest_stretch(stop, bytes), slots) << "stop " << stop << ", stretches of " << bytes << " bytes";
  // A prime is first filed at its first multiple from the ring's start on
  // that the wheel holds and that is not the prime itself: at most 7p on.
  const std::uint64_t p = reference::isqrt(stop);
  EXPECT_LT(7 * p / 30 / bytes, slots) << "first filing, stop " << stop << ", stretches of " << bytes << " bytes";
  EXPECT_EQ(slots & (slots - 1), 0u) << "a power of two";
}

}  // namespace

// Around every stop where √stop / 3 is just below n stretches with n + 1 a
// power of two: there the rounding up to a power of two leaves the least room.
TEST(BucketRings, SlotsOutrunTheLargestStepNearPowersOfTwo) {
  for (std::uint32_t bytes = 1024; bytes <= 16777216; bytes *= 2) {
    for (std::uint64_t n = 1; n < (std::uint64_t{1} << 20); n = 2 * n + 1) {
      const std::uint64_t root = n * 3 * bytes;
      for (std::uint64_t s = root > 40 ? root - 40 : 1; s <= root + 40; ++s) {
        for (std::uint64_t extra : {std::uint64_t{0}, s, 2 * s}) {
          const unsigned __int128 stop = static_cast<unsigned __int128>(s) * s + extra;
          if (stop > 9223372036854775807ull) continue;
          expect_enough_slots(static_cast<std::uint64_t>(stop), bytes);
        }
      }
    }
  }
}

TEST(BucketRings, SlotsOutrunTheLargestStepAtRandomStops) {
  std::mt19937_64 rng(65536);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t stop = rng() >> (1 + rng() % 40);
    if (stop < 1) continue;
    expect_enough_slots(stop, 1024u << (rng() % 15));
  }
  expect_enough_slots(9223372036854775807, 1024);
  expect_enough_slots(9223372036854775807, 16384);
  // Above 2^64, up to 10^20, where the largest step is some 3.3·10^9 bytes:
  // the far ring has 2^11 slots for windows of 2 MiB.
  const sivotka::uint128 ten20 = sivotka::to_uint128("100000000000000000000");
  for (int i = 0; i < 2000; ++i) {
    const sivotka::uint128 stop = sivotka::uint128::from_parts(1 + rng() % 5, rng());
    expect_enough_slots(stop, 1024u << (rng() % 15));
  }
  for (std::uint32_t bytes = 1024; bytes <= 16777216; bytes *= 2) expect_enough_slots(ten20, bytes);
  EXPECT_EQ(sivotka::ring_slots(ten20, 30u << 21), 2048u);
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
TEST(BucketRings, AQuotientOneTooLowInTheFilingIsCorrected) {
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

namespace {

// What a ring holds: every entry with the window it waits for (counted from
// the current one) and its ring, in the rings' order.
struct Held {
  sivotka::BucketEntry entry;
  std::uint32_t ahead;
  bool near;
  bool operator==(const Held&) const = default;
};
std::vector<Held> held(const sivotka::BucketRings& rings) {
  std::vector<Held> all;
  rings.for_each_entry([&](sivotka::BucketEntry e, std::uint32_t ahead, bool near) {
    all.push_back({e, ahead, near});
  });
  return all;
}

// Primes ascending from just above from, count of them at most, up to limit.
std::vector<std::uint32_t> primes_from(std::uint64_t from, std::uint64_t limit, std::size_t count) {
  std::vector<std::uint32_t> found;
  for (std::uint64_t n = from | 1; n <= limit && found.size() < count; n += 2)
    if (reference::is_prime(n)) found.push_back(static_cast<std::uint32_t>(n));
  return found;
}

}  // namespace

// The filing four primes at a time in AVX2 files exactly the entries of the
// filing one prime at a time, in the same slots and order: over ranges short
// and long, low and at the top, primes that all stay, that mostly drop, and
// batches whose length is no multiple of four.
TEST(BucketRings, TheFilingInAvx2FilesWhatThePortableFilingFiles) {
  if (!sivotka::use_avx2()) GTEST_SKIP() << "the processor or the build has no AVX2";
  std::mt19937_64 rng(1310723);
  for (int trial = 0; trial < 80; ++trial) {
    // Stops near 2^12 .. 2^64, a quarter of them among the last thousand
    // numbers below 2^64.
    const unsigned magnitude = 12 + static_cast<unsigned>(rng() % 52);  // stop near 2^magnitude
    const std::uint64_t stop = trial % 4 == 0
                                   ? ~std::uint64_t{0} - rng() % 1000
                                   : (std::uint64_t{1} << magnitude) | rng() % (std::uint64_t{1} << (magnitude - 1));
    const std::uint64_t length = std::uint64_t{1} << (10 + rng() % 30);
    const std::uint64_t start = stop > length ? stop - length : 1;
    const std::uint32_t window = 1u << (14 + rng() % 9);
    const std::uint64_t low = sivotka::range_low(start);
    const std::uint64_t bytes = sivotka::byte_beyond(stop) - low / 30;
    const std::uint64_t root = sivotka::sieving_limit(stop);
    // The least large prime of any engine: 8/3 of the numbers of 1 KiB blocks.
    const std::uint32_t lpm = 81920u << (rng() % 4);
    if (root <= lpm) continue;
    const std::uint64_t from = lpm + rng() % (root - lpm);
    const std::vector<std::uint32_t> primes = primes_from(from, root, 1 + rng() % 700);
    SCOPED_TRACE("stop " + std::to_string(stop) + ", length " + std::to_string(length) + ", window " +
                 std::to_string(window) + ", primes from " + std::to_string(from));
    for (const bool drop_early : {false, true}) {
      sivotka::BucketRings portable(low, bytes, stop, window, lpm, false);
      sivotka::BucketRings avx2(low, bytes, stop, window, lpm, false);
      const auto n = static_cast<std::uint32_t>(primes.size());
      if (drop_early) {
        portable.file_portable<true>(primes.data(), n);
        avx2.file_avx2<true>(primes.data(), n);
      } else {
        portable.file_portable<false>(primes.data(), n);
        avx2.file_avx2<false>(primes.data(), n);
      }
      ASSERT_TRUE(held(portable) == held(avx2)) << (drop_early ? "dropping early" : "dropping by the cursor");
    }
  }
}

// The same for 64-bit primes, at heights up to 10^20, with primes up to
// 10^10, in the two-step division of the ranges above 2^64.
TEST(BucketRings, TheWideFilingInAvx2FilesWhatThePortableWideFilingFiles) {
  if (!sivotka::use_avx2()) GTEST_SKIP() << "the processor or the build has no AVX2";
  using sivotka::uint128;
  const uint128 ten20 = sivotka::to_uint128("100000000000000000000");
  std::mt19937_64 rng(6700417);
  for (int trial = 0; trial < 60; ++trial) {
    // Stops near 2^40 .. 2^66, a quarter of them within 1000 of 10^20.
    const unsigned bits = 40 + static_cast<unsigned>(rng() % 27);
    const uint128 stop =
        trial % 4 == 0 ? ten20 - rng() % 1000 : (uint128{rng() | std::uint64_t{1} << 63} << 3) >> (67 - bits);
    const uint128 length = uint128{1} << (10 + rng() % 30);
    const uint128 start = stop > length ? stop - length : uint128{1};
    const std::uint32_t window = 1u << (14 + rng() % 9);
    const uint128 low = uint128::multiply(sivotka::first_byte(start), 30);
    const std::uint64_t bytes = sivotka::byte_beyond(stop) - sivotka::first_byte(start);
    const std::uint64_t root = sivotka::sieving_limit(stop);
    // The least large prime of the default sizes, and of larger blocks.
    const std::uint32_t lpm = 1310720u << (rng() % 3);
    if (root <= lpm) continue;
    const std::uint64_t from = lpm + rng() % (root - lpm);
    std::vector<std::uint64_t> primes;
    for (std::uint64_t n = from | 1; n <= root && primes.size() < 1 + rng() % 700; n += 2)
      if (reference::is_prime(n)) primes.push_back(n);
    SCOPED_TRACE("stop " + sivotka::to_string(stop) + ", length " + sivotka::to_string(length) + ", window " +
                 std::to_string(window) + ", primes from " + std::to_string(from));
    for (const bool drop_early : {false, true}) {
      sivotka::BucketRings portable(low, bytes, stop, window, lpm, false);
      sivotka::BucketRings avx2(low, bytes, stop, window, lpm, false);
      const auto n = static_cast<std::uint32_t>(primes.size());
      if (drop_early) {
        portable.file_wide<true>(primes.data(), n);
        avx2.file_avx2<true>(primes.data(), n);
      } else {
        portable.file_wide<false>(primes.data(), n);
        avx2.file_avx2<false>(primes.data(), n);
      }
      ASSERT_TRUE(held(portable) == held(avx2)) << (drop_early ? "dropping early" : "dropping by the cursor");
    }
  }
}

// The pass compiled for AVX2, whose far pass works out four entries at a
// time in a warm window, crosses and refiles exactly what the portable pass
// does, window after window: the same bytes crossed, the same entries in the
// same slots and order. Stops from 10^15 to 10^20, windows of 1 to 4 MiB
// (2 MiB ones in four far stretches) and others, warm and cold, ranges
// longer than the largest step (nothing dropped) and shorter (entries
// dropped at the range's end).
TEST(BucketRings, ThePassInAvx2CrossesAndRefilesWhatThePortablePassDoes) {
  if (!sivotka::use_avx2()) GTEST_SKIP() << "the processor or the build has no AVX2";
  using sivotka::uint128;
  std::mt19937_64 rng(2147483647);
  const uint128 ten20 = sivotka::to_uint128("100000000000000000000");
  for (int trial = 0; trial < 24; ++trial) {
    const uint128 stop = trial % 3 == 0   ? ten20 - rng() % 1000
                         : trial % 3 == 1 ? uint128{~std::uint64_t{0} - rng() % (std::uint64_t{1} << 40)}
                                          : uint128{1'000'000'000'000'000ull << (rng() % 10)};
    const std::uint32_t window = trial % 4 == 3 ? 1u << (16 + rng() % 7) : 1u << (20 + trial % 3);
    const bool cold = trial % 5 == 4;
    // Some ranges end within the largest step of their start, others reach
    // far beyond it.
    const uint128 length = uint128{1} << (trial % 2 == 0 ? 31 + rng() % 4 : 38 + rng() % 3);
    const uint128 start = stop - length;
    const uint128 low = uint128::multiply(sivotka::first_byte(start), 30);
    const std::uint64_t bytes = sivotka::byte_beyond(stop) - sivotka::first_byte(start);
    const std::uint64_t root = sivotka::sieving_limit(stop);
    const std::uint32_t lpm = 1310720;
    // Primes from three places: the least large ones (near entries), those
    // of a far stretch of 2^19 bytes and up, and the largest.
    std::vector<std::uint64_t> primes;
    for (const std::uint64_t from : {std::uint64_t{lpm}, std::uint64_t{15} << 19, root - root / 64})
      for (std::uint64_t n = from | 1, found = 0; n <= root && found < 600; n += 2)
        if (reference::is_prime(n)) {
          primes.push_back(n);
          ++found;
        }
    std::sort(primes.begin(), primes.end());
    primes.erase(std::unique(primes.begin(), primes.end()), primes.end());
    SCOPED_TRACE("stop " + sivotka::to_string(stop) + ", window " + std::to_string(window) +
                 (cold ? ", cold" : ", warm") + ", length " + sivotka::to_string(length));
    sivotka::BucketRings portable(low, bytes, stop, window, lpm, cold);
    sivotka::BucketRings avx2(low, bytes, stop, window, lpm, cold);
    const auto n = static_cast<std::uint32_t>(primes.size());
    if (portable.wide()) {
      portable.file_wide<false>(primes.data(), n);
      avx2.file_wide<false>(primes.data(), n);
    } else {
      const std::vector<std::uint32_t> narrow(primes.begin(), primes.end());
      portable.file_portable<false>(narrow.data(), n);
      avx2.file_portable<false>(narrow.data(), n);
    }
    ASSERT_TRUE(held(portable) == held(avx2));
    std::vector<std::uint8_t> a(window, 0xFF), b(window, 0xFF);
    const std::uint64_t windows = (bytes + window - 1) / window;
    for (std::uint64_t k = 0; k < windows && k < 40; ++k) {
      const uint128 window_low = portable.start() + uint128::multiply(30ull * window, k);
      portable.cross_window_portable(a.data(), window_low);
      avx2.cross_window_avx2(b.data(), window_low);
      ASSERT_TRUE(a == b) << "window " << k << ": the bytes crossed differ";
      ASSERT_TRUE(held(portable) == held(avx2)) << "window " << k << ": the entries held differ";
    }
  }
}

// The filing of 64-bit primes, for the ranges above 2^64, where the rings'
// start passes 2^64 and its division takes two steps (its byte by p, then
// thirty times the remainder plus one by p), files below 2^64 exactly what
// the filing of 32-bit primes files, up to the top, where the rings' start
// is rounded in double precision.
TEST(BucketRings, TheWideFilingFilesWhatTheNarrowFilingFiles) {
  std::mt19937_64 rng(4294967311);
  for (int trial = 0; trial < 60; ++trial) {
    const unsigned magnitude = 30 + static_cast<unsigned>(rng() % 34);
    const std::uint64_t stop = trial % 3 == 0
                                   ? ~std::uint64_t{0} - rng() % 1000
                                   : (std::uint64_t{1} << magnitude) | rng() % (std::uint64_t{1} << (magnitude - 1));
    const std::uint64_t length = std::uint64_t{1} << (10 + rng() % 30);
    const std::uint64_t start = stop > length ? stop - length : 1;
    const std::uint32_t window = 1u << (14 + rng() % 9);
    const std::uint64_t low = sivotka::range_low(start);
    const std::uint64_t bytes = sivotka::byte_beyond(stop) - low / 30;
    const std::uint64_t root = sivotka::sieving_limit(stop);
    const std::uint32_t lpm = 81920u << (rng() % 4);
    if (root <= lpm) continue;
    const std::uint64_t from = lpm + rng() % (root - lpm);
    const std::vector<std::uint32_t> primes = primes_from(from, root, 1 + rng() % 700);
    const std::vector<std::uint64_t> wide_primes(primes.begin(), primes.end());
    SCOPED_TRACE("stop " + std::to_string(stop) + ", length " + std::to_string(length) + ", window " +
                 std::to_string(window) + ", primes from " + std::to_string(from));
    for (const bool drop_early : {false, true}) {
      sivotka::BucketRings narrow(low, bytes, stop, window, lpm, false);
      sivotka::BucketRings wide(low, bytes, stop, window, lpm, false);
      const auto n = static_cast<std::uint32_t>(primes.size());
      if (drop_early) {
        narrow.file_portable<true>(primes.data(), n);
        wide.file_wide<true>(wide_primes.data(), n);
      } else {
        narrow.file_portable<false>(primes.data(), n);
        wide.file_wide<false>(wide_primes.data(), n);
      }
      ASSERT_TRUE(held(narrow) == held(wide)) << (drop_early ? "dropping early" : "dropping by the cursor");
    }
  }
}

// The tables, from their definitions rather than their generators: the
// filing's code for every cofactor residue (the distance to the next
// cofactor prime to 30030, half the distance to the one after, capped at 7,
// and that cofactor's place in the turn of the 48 cofactors prime to 210),
// and every step of the passes, for a real prime of each class: the byte
// distance between the multiples it joins and the bit it clears.
TEST(BucketRings, TablesFollowTheirDefinitions) {
  using namespace sivotka;
  auto needs_crossing = [](std::uint64_t w) { return std::gcd(w, std::uint64_t{30030}) == 1; };
  std::vector<std::uint32_t> turn;
  for (std::uint32_t w = 1; w < 210; ++w)
    if (std::gcd(w, 210u) == 1) turn.push_back(w);
  ASSERT_EQ(turn.size(), std::size_t{turn_cofactors});
  for (std::uint32_t r = 0; r < cofactor_period; ++r) {
    std::uint32_t d = 0;
    while (!needs_crossing(r + d)) ++d;
    std::uint32_t after = 1;
    while (!needs_crossing(r + d + after)) ++after;
    const std::uint32_t code = filing_code[r];
    ASSERT_EQ(code & 31, d) << r;
    ASSERT_EQ(code >> 5 & 7, std::min(after / 2, 7u)) << r;
    ASSERT_EQ(turn[code >> 8], (r + d) % 210) << r;
    std::uint32_t to_coprime = 0;
    while (std::gcd(r + to_coprime, 210u) != 1) ++to_coprime;
    ASSERT_EQ(next_turn_cofactor[r % 210], to_coprime) << r;
  }
  for (std::uint32_t c = 0; c < 8; ++c) {
    // The first prime of the class above 10^9.
    std::uint64_t p = 1000000020 + class_residue[c];
    while (!reference::is_prime(p)) p += 30;
    const std::uint64_t q = p / 15;
    for (std::uint32_t k = 0; k < turn_cofactors; ++k) {
      const std::uint64_t w = turn[k], w2 = k + 1 < turn_cofactors ? turn[k + 1] : 211;
      const WheelStep& step = bucket_step[turn_stride * c + k];
      EXPECT_EQ(std::uint64_t{step.factor} * q + step.addend, (p * w2 - 6) / 30 - (p * w - 6) / 30) << p << " " << k;
      const std::uint64_t m = p * w;
      EXPECT_EQ(step.mask, clear_mask[(m - 6) % 30 + 6]) << p << " " << k;
      // The near pass's turn laid out over 128 places, and the far pass's
      // step to the next state.
      for (std::uint32_t j = k; j < turn_stride; j += turn_cofactors) {
        EXPECT_EQ(near_step[turn_stride * c + j].factor, step.factor);
        EXPECT_EQ(near_step[turn_stride * c + j].next, k);
      }
      const BucketEntry entry = make_entry(static_cast<std::uint32_t>(q), turn_stride * c + k, 0);
      EXPECT_EQ(entry_state(entry + far_step[turn_stride * c + k].advance), turn_stride * c + (k + 1) % turn_cofactors);
    }
  }
}
