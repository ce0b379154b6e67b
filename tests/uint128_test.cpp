// The library's 128-bit number against the compiler's own, where it has one,
// and against values a reader can check by hand. The constant expressions
// below run the portable arithmetic that builds without a 128-bit integer use.
#include <gtest/gtest.h>
#include <sivotka/uint128.hpp>

#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using sivotka::uint128;

// The high half comes first: 5 · 2^64 = 92233720368547758080, and 7766279631452241920 more makes
// 10^20, so both halves are nonzero.
constexpr uint128 ten20 = uint128::from_parts(5, 7766279631452241920ull);  // 10^20
constexpr uint128 two64 = uint128::from_parts(1, 0);

static_assert(uint128{100000000000000000ull} * 1000u == ten20);
static_assert(ten20 / 1000u == 100000000000000000ull && ten20 % 1000u == 0u);
static_assert((ten20 + 7u) % 1000000007u == (ten20 % 1000000007u + 7u) % 1000000007u);
// Borrow and carry between the halves: 2^64 − 1 clears the high half and fills the low one, and
// adding 1 undoes it.
static_assert(two64 - 1u == UINT64_MAX && UINT64_MAX + uint128{1u} == two64);
// A negative int wraps modulo 2^128, so −1 sets all 128 bits and not just the low 64.
static_assert(uint128{-1} == ~uint128{} && -uint128{1} == ~uint128{});
// The largest product of two 64-bit factors: (2^64 − 1)^2 = (2^64 − 2) · 2^64 + 1, hence the
// halves UINT64_MAX − 1 and 1.
static_assert(uint128::multiply(UINT64_MAX, UINT64_MAX) == uint128::from_parts(UINT64_MAX - 1, 1));
// A shift by the full width gives 0 here, where a built-in integer leaves it undefined.
static_assert((two64 >> 1) == uint128{1ull << 63} && (uint128{1u} << 127 >> 127) == 1u && (two64 << 128) == 0u);
static_assert(ten20 > UINT64_MAX && 5u < ten20 && ten20 / ten20 == 1u && ten20 % (ten20 + 1u) == ten20);
// 2^128 − 1 = 3 · 5 · 17 · 257 · 641 · 65537 · 274177 · 6700417 · 67280421310721.
static_assert(~uint128{} / 67280421310721ull * 67280421310721ull == ~uint128{});
// A divisor above 2^64 with an exact quotient: 2^128 − 1 = (2^64 + 1)(2^64 − 1).
static_assert(~uint128{} / uint128::from_parts(1, 1) == UINT64_MAX);

#if defined(__SIZEOF_INT128__)
using native = sivotka::native_uint128;

native to_native(uint128 x) { return static_cast<native>(x); }

// Random operands of every size: from a few bits to all 128, so that the
// division sees divisors above and below 2^64 and quotients of any length.
uint128 random_number(std::mt19937_64& rng) {
  // From 1 to 128, which keeps the shift below within 0 .. 127; the result is less than 2^bits.
  const unsigned bits = static_cast<unsigned>(rng() % 128) + 1;
  const uint128 x = uint128::from_parts(rng(), rng());
  return x >> (128 - bits);
}

TEST(Uint128, ArithmeticAgreesWithTheCompilersOwn) {
  // The fixed seed repeats the same operands on each run, so a failure can be reproduced.
  std::mt19937_64 rng(20270103);
  for (int i = 0; i < 200000; ++i) {
    const uint128 a = random_number(rng), b = random_number(rng);
    const native x = to_native(a), y = to_native(b);
    ASSERT_EQ(to_native(a + b), x + y);
    ASSERT_EQ(to_native(a - b), x - y);
    ASSERT_EQ(to_native(a * b), x * y);
    ASSERT_EQ(a < b, x < y);
    ASSERT_EQ(a == b, x == y);
    // Short operands make b = 0 likely to turn up; the library throws on it and the native
    // division is undefined.
    if (b) {
      ASSERT_EQ(to_native(a / b), x / y);
      ASSERT_EQ(to_native(a % b), x % y);
    }
    const unsigned n = static_cast<unsigned>(rng() % 130);
    // n reaches 129, and the native shift is undefined from 128 on, so the expected 0 is written
    // out.
    ASSERT_EQ(to_native(a << n), n >= 128 ? 0 : x << n);
    ASSERT_EQ(to_native(a >> n), n >= 128 ? 0 : x >> n);
  }
}
#endif

TEST(Uint128, DecimalTextBothWays) {
  struct Case {
    uint128 value;
    const char* text;
  };
  const Case cases[] = {
      {0u, "0"},
      {9u, "9"},
      {UINT64_MAX, "18446744073709551615"},
      {two64, "18446744073709551616"},
      {ten20, "100000000000000000000"},
      {ten20 + 1u, "100000000000000000001"},
      {uint128{10000000000000000000ull} * 10000000000000000000ull, "100000000000000000000000000000000000000"},
      {~uint128{}, "340282366920938463463374607431768211455"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sivotka::to_string(c.value), c.text);
    EXPECT_EQ(sivotka::to_uint128(c.text), c.value) << c.text;
    std::ostringstream out;
    out << c.value;
    EXPECT_EQ(out.str(), c.text);
  }
  EXPECT_EQ(sivotka::to_uint128("000123"), 123u);
}

TEST(Uint128, RefusesWhatIsNoNumberOrTooLarge) {
  for (const char* text : {"", "-1", "+1", " 1", "1 ", "12a", "1e20", "0x10"})
    EXPECT_THROW(sivotka::to_uint128(text), std::invalid_argument) << '"' << text << '"';
  // 2^128 itself, one above the largest value that the test before this one reads.
  EXPECT_THROW(sivotka::to_uint128("340282366920938463463374607431768211456"), std::out_of_range);
  EXPECT_THROW(sivotka::to_uint128("999999999999999999999999999999999999999"), std::out_of_range);
  EXPECT_THROW(uint128{1u} / uint128{}, std::domain_error);
}

TEST(Uint128, ConvertsToAndFromBuiltInIntegers) {
  const uint128 x = ten20 + 123u;
  EXPECT_EQ(static_cast<std::uint64_t>(x), 7766279631452242043ull);  // the low 64 bits
  EXPECT_FALSE(x.fits_uint64());
  EXPECT_TRUE(uint128{UINT64_MAX}.fits_uint64());
  EXPECT_EQ(uint128{-2}, ~uint128{} - 1u);  // as an unsigned type converts it
  // The low half of 2^64 is 0, so the conversion has to look at the high half too.
  EXPECT_TRUE(static_cast<bool>(two64) && !static_cast<bool>(uint128{}));
  uint128 y = UINT64_MAX;
  ++y;
  EXPECT_EQ(y, two64);
  // The postfix form returns the value from before the borrow.
  EXPECT_EQ(y--, two64);
  EXPECT_EQ(y, UINT64_MAX);
}

}  // namespace
