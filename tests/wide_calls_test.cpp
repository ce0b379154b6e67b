// The calls on uint128 and the wide iterator: which overload an integer
// picks, the same answers as the calls on std::uint64_t where both reach,
// the refusals above the limit, and (once the library's limit passes 2^64)
// the numbers above 2^64 against a primality test of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "sivotka/sivotka.hpp"
#include "test_support.hpp"

namespace {

using sivotka::uint128;

constexpr std::uint64_t top = 18446744073709551615ull;  // 2^64 − 1
constexpr std::uint64_t last_prime = top - 58;          // the largest prime below 2^64
constexpr uint128 two_64 = uint128::from_parts(1, 0);
constexpr bool wide_limit = sivotka::max_stop > top;

// An integer argument picks the call on std::uint64_t: a standard conversion
// beats uint128's converting constructor.
static_assert(std::is_same_v<decltype(sivotka::primes(0, 100)), std::vector<std::uint64_t>>);
static_assert(std::is_same_v<decltype(sivotka::primes(0u, 100ull, 1)), std::vector<std::uint64_t>>);
static_assert(std::is_same_v<decltype(sivotka::nth_prime(5)), std::uint64_t>);
static_assert(std::is_same_v<decltype(sivotka::nth_prime(5, 0)), std::uint64_t>);
static_assert(std::is_same_v<decltype(sivotka::primes_n(5)), std::vector<std::uint64_t>>);
static_assert(std::is_same_v<decltype(sivotka::gaps(0, 100, 0)), std::vector<sivotka::gap>>);
static_assert(std::is_same_v<decltype(sivotka::primes(uint128{0}, 100)), std::vector<uint128>>);
static_assert(std::is_same_v<decltype(sivotka::nth_prime(5, uint128{0})), uint128>);
static_assert(std::is_same_v<decltype(sivotka::gaps(uint128{0}, 100, 0)), std::vector<sivotka::wide_gap>>);
static_assert(std::is_nothrow_constructible_v<sivotka::wide_iterator, uint128>);
static_assert(std::is_nothrow_move_constructible_v<sivotka::wide_iterator>);

std::vector<uint128> widened(const std::vector<std::uint64_t>& v) { return {v.begin(), v.end()}; }

// Deterministic Miller–Rabin for n below 3.3·10^24 (bases 2 .. 41), with
// the products taken modulo n by doubling, since n·n passes 128 bits.
uint128 mul_mod(uint128 a, uint128 b, const uint128& n) {
  uint128 r = 0;
  a %= n;
  while (b) {
    if ((b & 1u) != 0u) {
      r += a;
      if (r >= n) r -= n;
    }
    a += a;
    if (a >= n) a -= n;
    b >>= 1;
  }
  return r;
}

bool is_prime(const uint128& n) {
  if (n < 2) return false;
  constexpr unsigned bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};
  for (const unsigned p : bases) {
    if (n == p) return true;
    if (n % p == 0) return false;
  }
  uint128 d = n - 1;
  int s = 0;
  while ((d & 1u) == 0u) {
    d >>= 1;
    ++s;
  }
  for (const unsigned a : bases) {
    uint128 x = 1, base = a, e = d;
    while (e) {
      if ((e & 1u) != 0u) x = mul_mod(x, base, n);
      base = mul_mod(base, base, n);
      e >>= 1;
    }
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int i = 1; i < s && composite; ++i) {
      x = mul_mod(x, x, n);
      if (x == n - 1) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

std::vector<uint128> primes_between(const uint128& lo, const uint128& hi) {
  std::vector<uint128> found;
  for (uint128 n = lo; n <= hi; ++n)
    if (is_prime(n)) found.push_back(n);
  return found;
}

TEST(WideCalls, TheCallsOnBothTypesAgreeBelow2To64) {
  struct Range {
    std::uint64_t start, stop;
  };
  // Low down every call; high up (where each call sets up the sieving
  // primes up to 2^32, a second or so) the lists, whose numbers at the top
  // are made less a shift (2^64 − 20046 for [2^64 − 20001, 2^64 − 1]; the
  // shifted start of the last range is 35, as 5 would list the prime 5).
  const Range ranges[] = {
      {0, 100},           {0, 1'000'000},  {999'983, 1'000'003}, {(1ull << 63) - 400, (1ull << 63) + 400},
      {top - 20000, top}, {top - 57, top}, {top - 1000, top}};
  for (const Range& r : ranges) {
    SCOPED_TRACE(std::to_string(r.start) + " .. " + std::to_string(r.stop));
    const uint128 a = r.start, b = r.stop;
    const bool high = r.stop > 1'000'000'000'000ull;
    EXPECT_EQ(sivotka::primes(a, b, 1), widened(sivotka::primes(r.start, r.stop, 1)));
    if (high && r.stop - r.start <= 1000) continue;
    for (int k = 2; k <= 7; ++k) {
      if (high && k != 2 && k != 6) continue;
      EXPECT_EQ(sivotka::tuplets(k, a, b, 1), widened(sivotka::tuplets(k, r.start, r.stop, 1))) << k;
      if (!high) {
        EXPECT_EQ(sivotka::count_tuplets(k, a, b, 1), sivotka::count_tuplets(k, r.start, r.stop, 1)) << k;
      }
    }
    const std::vector<sivotka::gap> gaps = sivotka::gaps(r.start, r.stop, 2, false, 1);
    const std::vector<sivotka::wide_gap> wide = sivotka::gaps(a, b, 2, false, 1);
    ASSERT_EQ(wide.size(), gaps.size());
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      EXPECT_EQ(wide[i].prime, gaps[i].prime);
      EXPECT_EQ(wide[i].length, gaps[i].length);
    }
    if (high) continue;
    EXPECT_EQ(sivotka::count_primes(a, b, 2), sivotka::count_primes(r.start, r.stop, 1));
    EXPECT_EQ(sivotka::count_all(a, b, 1), sivotka::count_all(r.start, r.stop, 1));
    EXPECT_EQ(sivotka::nth_prime(1, a), sivotka::nth_prime(1, r.start));
    if (r.start > 2) {
      EXPECT_EQ(sivotka::nth_prime(-3, a, 1), sivotka::nth_prime(-3, r.start, 1));
    }
    EXPECT_EQ(sivotka::primes_n(50, a, 1), widened(sivotka::primes_n(50, r.start, 1)));
  }
  // Far searches, on threads, down from the top and up to it.
  const std::uint64_t far = sivotka::nth_prime(-10'000'000, top);
  EXPECT_EQ(sivotka::nth_prime(-10'000'000, uint128{top}), far);
  EXPECT_EQ(sivotka::nth_prime(9'999'999, uint128{far}), last_prime);
}

TEST(WideCalls, BoundsAboveTheLimitAreRefusedNamingIt) {
  const uint128 above = sivotka::max_stop + 1;
  const std::string limit = sivotka::to_string(sivotka::max_stop);
  auto refused = [&](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "not refused";
    } catch (const std::out_of_range& e) {
      EXPECT_NE(std::string(e.what()).find(limit), std::string::npos) << e.what();
    }
  };
  refused([&] { sivotka::count_primes(above - 10, above, 1); });
  refused([&] { sivotka::count_tuplets(2, 0, above); });
  refused([&] { sivotka::count_all(above, above); });
  refused([&] { sivotka::primes(above - 100, above); });
  refused([&] { sivotka::tuplets(6, above - 100, above); });
  refused([&] { sivotka::gaps(above - 100, above, 0); });
  refused([&] { sivotka::nth_prime(1, above); });
  refused([&] { sivotka::nth_prime(-1, above); });
  refused([&] { sivotka::primes_n(3, above); });
  // The prime after the last one below the limit.
  refused([&] { sivotka::nth_prime(1, sivotka::max_stop - 1); });
  refused([&] {
    sivotka::options o;
    o.start = 1;
    o.stop = above;
    sivotka::run(o);
  });
  // The calls on std::uint64_t keep their limit: no prime above 2^64 − 59.
  EXPECT_THROW(sivotka::nth_prime(1, last_prime), std::out_of_range);
  EXPECT_THROW(sivotka::primes_n(2, last_prime), std::out_of_range);
}

TEST(WideCalls, TheWideIteratorMeetsTheOneOn64Bits) {
  // Both ways over a stretch below 2^64, as the 64-bit iterator goes.
  sivotka::iterator narrow(1'000'000'000'000ull);
  sivotka::wide_iterator wide(uint128{1'000'000'000'000ull});
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(wide.next_prime(), narrow.next_prime());
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(wide.prev_prime(), narrow.prev_prime());
  EXPECT_EQ(sivotka::wide_iterator(2).prev_prime(), 0u);

  // At 2^64: the last prime below it, then the first above it (2^64 + 13)
  // where the limit reaches there; else the iterator stays on the last one.
  sivotka::wide_iterator it(last_prime);
  EXPECT_EQ(it.next_prime(), last_prime);
  if (wide_limit) {
    EXPECT_EQ(it.next_prime(), two_64 + 13);
    EXPECT_EQ(it.next_prime(), two_64 + 37);
    EXPECT_EQ(it.prev_prime(), two_64 + 13);
    EXPECT_EQ(it.prev_prime(), last_prime);
  } else {
    EXPECT_THROW(it.next_prime(), std::out_of_range);
    EXPECT_EQ(it.prev_prime(), top - 82);
    EXPECT_EQ(it.next_prime(), last_prime);
  }
  // A jump above 2^64 and back below it.
  it.jump_to(two_64 + 13);
  if (wide_limit) {
    EXPECT_EQ(it.next_prime(), two_64 + 13);
  }
  it.jump_to(two_64 + 13);
  EXPECT_EQ(it.prev_prime(), last_prime);

  sivotka::wide_iterator moved(100);
  EXPECT_EQ(moved.next_prime(), 101u);
  sivotka::wide_iterator taker(std::move(moved));
  EXPECT_EQ(taker.next_prime(), 103u);
  EXPECT_THROW(moved.next_prime(), std::logic_error);  // NOLINT(bugprone-use-after-move)
  moved.jump_to(7);
  EXPECT_EQ(moved.next_prime(), 7u);
}

TEST(WideCalls, AcrossAndAbove2To64) {
  if (!wide_limit) GTEST_SKIP() << "the library's limit is 2^64 − 1";
  // Across 2^64, and below the limit, against the test's own primality test.
  struct Range {
    uint128 start, stop;
  };
  const Range ranges[] = {
      {two_64 - 3000, two_64 + 3000}, {two_64, two_64 + 100}, {sivotka::max_stop - 3000, sivotka::max_stop}};
  // At the top every call finds the sieving primes up to 10^10, which takes
  // minutes under an emulator: there the engine's, the results' and the
  // programs' tests hold the top, and these calls are held across 2^64.
  for (const Range& r : ranges) {
    if (sivotka_test::emulated && r.start > two_64 * 2) continue;
    SCOPED_TRACE(sivotka::to_string(r.start) + " .. " + sivotka::to_string(r.stop));
    const std::vector<uint128> expected = primes_between(r.start, r.stop);
    EXPECT_EQ(sivotka::primes(r.start, r.stop, 1), expected);
    EXPECT_EQ(sivotka::primes(r.start, r.stop, 0), expected);
    EXPECT_EQ(sivotka::count_primes(r.start, r.stop), expected.size());
    sivotka::wide_iterator it(r.start);
    for (const uint128& p : expected) ASSERT_EQ(it.next_prime(), p);
    // At the top each call finds the sieving primes up to 10^10 (seconds):
    // the lists on one thread and on all, the count and the iterator there.
    if (r.start > two_64 * 2) continue;
    // Twins by their first member in the range, as the calls count them.
    std::vector<uint128> twins;
    for (const uint128& q : expected)
      if (is_prime(q + 2)) twins.insert(twins.end(), {q, q + 2});
    EXPECT_EQ(sivotka::tuplets(2, r.start, r.stop, 1), twins);
    EXPECT_EQ(sivotka::count_tuplets(2, r.start, r.stop), twins.size() / 2);
    const std::vector<sivotka::wide_gap> gaps = sivotka::gaps(r.start, r.stop, 0, false, 1);
    ASSERT_EQ(gaps.size() + 1, expected.size());
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      EXPECT_EQ(gaps[i].prime, expected[i]);
      EXPECT_EQ(uint128{gaps[i].length}, expected[i + 1] - expected[i]);
    }
    if (expected.size() >= 2) {
      EXPECT_EQ(sivotka::nth_prime(2, r.start == 0 ? r.start : r.start - 1), expected[1]);
      // (Every stop of the table is even, so no prime.)
      EXPECT_EQ(sivotka::nth_prime(-2, r.stop), expected[expected.size() - 2]);
      EXPECT_EQ(sivotka::primes_n(expected.size(), r.start), expected);
    }
  }
  // Nothing above the limit; the iterator stays on the last prime below it.
  if (sivotka_test::emulated) return;
  const uint128 highest = primes_between(sivotka::max_stop - 1000, sivotka::max_stop).back();
  sivotka::wide_iterator last(highest);
  EXPECT_EQ(last.next_prime(), highest);
  EXPECT_THROW(last.next_prime(), std::out_of_range);
  EXPECT_LT(last.prev_prime(), highest);
  EXPECT_EQ(last.next_prime(), highest);
  EXPECT_THROW(sivotka::nth_prime(1, highest), std::out_of_range);
}

}  // namespace
