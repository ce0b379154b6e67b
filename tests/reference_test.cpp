// The tests' reference itself: its wide Miller-Rabin test and windows against
// its 64-bit ones below 2^64, and against numbers known above 2^64, so that
// the tests that lean on it there lean on something checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "reference.hpp"
#include "test_support.hpp"

namespace {

using reference::uint128;

constexpr uint128 two64 = uint128::from_parts(1, 0);
constexpr uint128 ten20 = uint128::from_parts(5, 7766279631452241920ull);  // 10^20

TEST(Reference, WideTestAgreesWithTheNarrowOneBelow2To64) {
  // Random odd numbers of every size, a square and a product of two primes
  // near 2^32, a Carmichael number and strong pseudoprimes to the first
  // bases (3215031751 to 2 .. 7, 3825123056546413051 to 2 .. 23).
  std::vector<std::uint64_t> numbers = {0,
                                        1,
                                        2,
                                        3,
                                        4,
                                        97,
                                        99,
                                        561,
                                        3215031751ull,
                                        2152302898747ull,
                                        3474749660383ull,
                                        341550071728321ull,
                                        3825123056546413051ull,
                                        4294967291ull * 4294967291ull,
                                        4294967291ull * 4294967279ull,
                                        18446744073709551557ull,
                                        18446744073709551615ull};
  std::mt19937_64 rng(26);
  for (int i = 0; i < 4000; ++i) numbers.push_back((rng() >> (rng() % 60)) | 1);
  for (std::uint64_t n : numbers) EXPECT_EQ(reference::is_prime(uint128{n}), reference::is_prime(n)) << n;
}

TEST(Reference, KnownNumbersAbove2To64) {
  const struct {
    uint128 n;
    bool prime;
  } cases[] = {
      {two64 + 13u, true},
      {two64 + 1u, false},                              // 274177 · 67280421310721
      {uint128{4294967311ull} * 4294967311ull, false},  // (2^32 + 15)², above 2^64
      {uint128{4294967311ull} * 4294967357ull, false},
      {ten20 + 39u, true},
      {ten20 - 11u, true},
      {ten20 + 1u, false},                                       // 73 · 137 · 1676321 · 5964848081
      {sivotka::to_uint128("318665857834031151167461"), false},  // passes the bases up to 37
  };
  for (const auto& c : cases) EXPECT_EQ(reference::is_prime(c.n), c.prime) << c.n;
  EXPECT_THROW(reference::is_prime(sivotka::to_uint128("3317044064679887385961981")), std::out_of_range);
  EXPECT_EQ(reference::isqrt(ten20), 10'000'000'000u);
  EXPECT_EQ(reference::isqrt(ten20 - 1u), 9'999'999'999u);
  EXPECT_EQ(reference::isqrt(~uint128{}), UINT64_MAX);
}

TEST(Reference, WindowsAcross2To64AndAt10To20) {
  // The primes around 2^64 and below 10^20, by their distance from there.
  auto offsets = [](const uint128& lo, const uint128& hi, const uint128& from) {
    std::vector<std::int64_t> found;
    const reference::WidePrimeWindow window(lo, hi);
    for (const uint128& p : window.primes())
      found.push_back(p >= from ? static_cast<std::int64_t>(static_cast<std::uint64_t>(p - from))
                                : -static_cast<std::int64_t>(static_cast<std::uint64_t>(from - p)));
    return found;
  };
  EXPECT_EQ(offsets(two64 - 200u, two64 + 200u, two64),
            (std::vector<std::int64_t>{-189, -179, -95, -83, -59, 13, 37, 51, 81, 93, 141}));
  EXPECT_EQ(offsets(ten20 - 300u, ten20 + 100u, ten20),
            (std::vector<std::int64_t>{-299, -227, -201, -197, -143, -69, -59, -27, -11, 39}));
  // The wide window below 2^64 lists what the narrow one does, sieved low
  // down and tested number by number at the top.
  for (const auto& [lo, hi] : {std::pair<std::uint64_t, std::uint64_t>{0, 100'000},
                               {999'999'000'000ull, 1'000'000'000'000ull},
                               {18446744073709451615ull, 18446744073709551615ull}}) {
    const std::vector<std::uint64_t> narrow = reference::PrimeWindow(lo, hi).primes();
    const std::vector<uint128> wide = reference::WidePrimeWindow(lo, hi).primes();
    EXPECT_EQ(std::vector<uint128>(narrow.begin(), narrow.end()), wide) << lo;
  }
  // The counts of a window at the top, and across 2^64 (twins by their
  // first member, which may lie above stop's window end by two).
  const reference::Expected top(ten20 - 10'000u, ten20);
  EXPECT_EQ(top.count(0), 215);
  EXPECT_EQ(top.count(1), 4);
  const reference::Expected across(two64 - 10'000u, two64 + 10'000u);
  EXPECT_EQ(across.count(0), 428);
  EXPECT_EQ(across.count(1), 10);
  EXPECT_EQ(across.file(1).substr(0, 43), "18446744073709542989, 18446744073709542991\n");
}

}  // namespace
