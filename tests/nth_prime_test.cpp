// nth_prime, primes_n and count_all: known values, the errors, and random
// calls against libprimesieve (whose nth_prime and generate_n_primes have
// the same meaning) and against the library's own counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "reference.hpp"
#include "sivotka/sivotka.hpp"
#include "test_support.hpp"

#if SIVOTKA_TEST_PRIMESIEVE
#include <primesieve.hpp>
#endif

namespace {

constexpr std::uint64_t top = 18446744073709551615ull;  // 2^64 − 1
constexpr std::uint64_t last_prime = top - 58;          // the largest prime below 2^64
constexpr std::uint64_t two63 = 9223372036854775808ull;

struct Known {
  std::int64_t n;
  std::uint64_t start;
  std::uint64_t prime;
};

TEST(NthPrime, KnownValues) {
  // p(10^k) from the tables; the rest checked by hand or against
  // libprimesieve. Far ones, and those high up (whose set-up takes a second
  // or so), run on every thread, the others on one too.
  const Known known[] = {
      {1, 0, 2},
      {2, 0, 3},
      {3, 0, 5},
      {4, 0, 7},
      {1, 2, 3},
      {1, 6, 7},
      {-1, 3, 2},
      {-1, 7, 5},
      {-2, 7, 3},
      {-3, 7, 2},
      {10, 0, 29},
      {1'000'000, 0, 15'485'863},
      {10'000'000, 0, 179'424'673},
      {-10'000'000, 179'424'674, 2},
      {1'000'000'000, 0, 22'801'763'489ull},
      {-100'000'000, 2'038'074'744ull, 2},
      {100'000'000, 1'000'000'000'000'000'000ull, 1'000'000'004'144'696'129ull},
      // Across 2^63 (2^63 − 25 and 2^63 + 29 are primes, none between), and
      // at the top (2^64 − 95, − 83 and − 59 the last three).
      {1, two63 - 25, two63 + 29},
      {-1, two63 + 29, two63 - 25},
      {-1, top, last_prime},
      {3, top - 100, last_prime},
      {-2, top, top - 82},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(testing::Message() << "nth_prime(" << k.n << ", " << k.start << ")");
    EXPECT_EQ(sivotka::nth_prime(k.n, k.start), k.prime);
    const bool far = k.n > 50'000'000 || k.n < -50'000'000 || k.start > 100'000'000'000'000'000ull;
    if (!far) {
      EXPECT_EQ(sivotka::nth_prime(k.n, k.start, 1), k.prime);
    }
  }
}

TEST(NthPrime, Errors) {
  EXPECT_THROW(sivotka::nth_prime(0), std::invalid_argument);
  EXPECT_THROW(sivotka::nth_prime(0, 100), std::invalid_argument);
  EXPECT_THROW(sivotka::nth_prime(1, 0, -1), std::invalid_argument);
  // Nothing above the bound, nothing below 2.
  EXPECT_THROW(sivotka::nth_prime(1, last_prime), std::out_of_range);
  EXPECT_THROW(sivotka::nth_prime(4, top - 100), std::out_of_range);
  EXPECT_THROW(sivotka::nth_prime(1, top), std::out_of_range);
  EXPECT_THROW(sivotka::nth_prime(std::numeric_limits<std::int64_t>::max()), std::out_of_range);
  EXPECT_THROW(sivotka::nth_prime(-1, 2), std::out_of_range);
  EXPECT_THROW(sivotka::nth_prime(-1, 0), std::out_of_range);
  EXPECT_THROW(sivotka::nth_prime(-4, 7), std::out_of_range);
  EXPECT_THROW(sivotka::nth_prime(-1'000'000, 1'000'000), std::out_of_range);
  // 22801763489 is the 10^9-th prime: one fewer lie below it.
  EXPECT_THROW(sivotka::nth_prime(-1'000'000'000, 22'801'763'489ull), std::out_of_range);
  EXPECT_THROW(sivotka::nth_prime(std::numeric_limits<std::int64_t>::min(), top), std::out_of_range);
  EXPECT_THROW(sivotka::primes_n(4, top - 100, 1), std::out_of_range);
  EXPECT_THROW(sivotka::primes_n(1, 0, -1), std::invalid_argument);
  EXPECT_EQ(sivotka::primes_n(3, top - 100, 1), (std::vector<std::uint64_t>{top - 94, top - 82, last_prime}));
  EXPECT_TRUE(sivotka::primes_n(0, top).empty());
}

TEST(NthPrime, FarAtTheTop) {
  // 2·10^6 primes, some 9·10^7 numbers: far enough that they are counted on
  // every thread first, down from 2^64 − 1 and up to it. The n-th prime
  // below the top is prime, and from there the n-th prime up is the last.
  const std::uint64_t n = 2'000'000;
  const std::uint64_t down = sivotka::nth_prime(-static_cast<std::int64_t>(n), top);
  EXPECT_TRUE(reference::is_prime(down));
  EXPECT_EQ(sivotka::nth_prime(static_cast<std::int64_t>(n), down - 1), last_prime);
  EXPECT_THROW(sivotka::nth_prime(static_cast<std::int64_t>(n) + 1, down - 1), std::out_of_range);
}

#if SIVOTKA_TEST_PRIMESIEVE
TEST(NthPrime, AgainstLibprimesieve) {
  // Near starts one engine does it all; far ones count on threads first
  // (from 2^26 numbers on), so that the estimate lands on either side.
  std::mt19937_64 rng(28);
  struct Height {
    std::uint64_t max_start;
    std::uint64_t max_n;
    int calls;
  };
  const Height heights[] = {
      {100, 30, 40},
      {1'000'000, 100'000, 40},
      {1'000'000'000'000ull, 1'000'000, 40},
      {1'000'000'000'000ull, 20'000'000, 12},
      {1'000'000'000'000'000'000ull, 100'000, 5},
      {top, 1'000, 2},
  };
  for (const Height& h : heights) {
    for (int i = 0; i < h.calls; ++i) {
      const std::uint64_t start = sivotka_test::uniform(rng, 0, h.max_start);
      auto n = static_cast<std::int64_t>(sivotka_test::uniform(rng, 1, h.max_n));
      if (rng() % 2 == 0) n = -n;
      const int threads = static_cast<int>(rng() % 4);
      SCOPED_TRACE(testing::Message() << "nth_prime(" << n << ", " << start << ", " << threads << ")");
      std::uint64_t expected = 0;
      bool peer_threw = false;
      try {
        expected = primesieve::nth_prime(n, start);
      } catch (const std::exception&) {
        peer_threw = true;  // below 2, or above 2^64 (which lies above max_stop too)
      }
      if (peer_threw || expected > top) {
        EXPECT_THROW(sivotka::nth_prime(n, start, threads), std::out_of_range);
      } else {
        EXPECT_EQ(sivotka::nth_prime(n, start, threads), expected);
      }
    }
  }
}

TEST(PrimesN, AgainstLibprimesieve) {
  std::mt19937_64 rng(29);
  const std::uint64_t max_starts[] = {100, 1'000'000'000ull, 1'000'000'000'000'000'000ull};
  for (const std::uint64_t max_start : max_starts) {
    for (int i = 0; i < 6; ++i) {
      const std::uint64_t start = sivotka_test::uniform(rng, 0, max_start);
      const std::uint64_t n =
          sivotka_test::uniform(rng, 1, i == 0 && max_start < 1'000'000'000'000ull ? 5'000'000 : 70'000);
      SCOPED_TRACE(testing::Message() << "primes_n(" << n << ", " << start << ")");
      std::vector<std::uint64_t> expected;
      primesieve::generate_n_primes(n, start, &expected);
      EXPECT_EQ(sivotka::primes_n(n, start), expected);
      EXPECT_EQ(sivotka::primes_n(n, start, 1), expected);
    }
  }
}
#endif

TEST(PrimesN, TheFirstOfTheRange) {
  // The first n primes from start are the list up to the n-th.
  for (const std::uint64_t start : {0ull, 2ull, 3ull, 4ull, 100ull, 1'000'000'000'000ull}) {
    for (const std::uint64_t n : {1ull, 2ull, 3ull, 1000ull}) {
      const std::vector<std::uint64_t> first = sivotka::primes_n(n, start);
      ASSERT_EQ(first.size(), n) << start;
      EXPECT_EQ(first, sivotka::primes(start, first.back())) << start << " " << n;
    }
  }
}

TEST(CountAll, EveryKindAsTheCallsOnRangesCountIt) {
  // Random ranges, and stops just above where a 6-tuplet (97, 16057, ..) or
  // a 7-tuplet (11, 165701, ..) begins, odd and even: an even stop's run
  // sieves to the odd number below, where those tuplets begin.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
      {0, 0},  {0, 12},        {11, 12},         {0, 98},          {97, 98},       {98, 98},
      {0, 97}, {16057, 16058}, {165701, 165702}, {165701, 165701}, {0, 1'000'000}, {5, 5}};
  std::mt19937_64 rng(30);
  for (int i = 0; i < 10; ++i) {
    const std::uint64_t start = sivotka_test::uniform(rng, 0, i < 5 ? 10'000 : 1'000'000'000'000ull);
    ranges.push_back({start, start + sivotka_test::uniform(rng, 0, 100'000)});
  }
  for (const auto& [start, stop] : ranges) {
    SCOPED_TRACE(testing::Message() << "[" << start << ", " << stop << "]");
    const std::array<std::uint64_t, sivotka::kind_count> all = sivotka::count_all(start, stop, 1);
    EXPECT_EQ(all[0], sivotka::count_primes(start, stop, 1));
    for (int k = 2; k <= 7; ++k)
      EXPECT_EQ(all[static_cast<std::size_t>(k - 1)], sivotka::count_tuplets(k, start, stop, 1)) << k;
  }
  EXPECT_EQ(sivotka::count_all(0, 98)[5], 2u);                        // 7 and 97
  EXPECT_EQ(sivotka::count_all(0, 12)[6], 1u);                        // 11
  EXPECT_EQ(sivotka::count_all(0, 1'000'000'000, 0)[1], 3'424'506u);  // twins below 10^9
}

}  // namespace
