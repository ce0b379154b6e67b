// The pre-sieve: every bit of its fill against divisibility, from any
// position, of any length, laid down continuously with wrap-around; the fill
// from a position that moves on block by block (the engine's way) against the
// fill from the bare base; and the pre-sieve's own primes set again.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/presieve.hpp"
#include "reference.hpp"
#include "test_support.hpp"

namespace {

constexpr std::uint64_t residues[8] = {7, 11, 13, 17, 19, 23, 29, 31};

// The primes from 7 up to 251, which the pattern and the tables clear.
std::vector<std::uint32_t> presieve_primes() {
  std::vector<std::uint32_t> primes;
  for (std::uint32_t p = 7; p <= 251; ++p)
    if (reference::is_prime(p)) primes.push_back(p);
  return primes;
}

// What the byte of base must hold: a bit set unless its number is a multiple
// of one of the primes (the primes themselves included).
std::uint8_t expected_byte(const std::vector<std::uint32_t>& primes, std::uint64_t base) {
  std::uint8_t byte = 0;
  for (int i = 0; i < 8; ++i) {
    bool multiple = false;
    for (std::uint32_t p : primes) multiple = multiple || (base + residues[i]) % p == 0;
    if (!multiple) byte = static_cast<std::uint8_t>(byte | 1u << i);
  }
  return byte;
}

}  // namespace

TEST(Presieve, LimitsAndPatternLengths) {
  const struct {
    std::uint32_t limit, used, bytes;
  } cases[] = {
      {0, 13, 1001},    {6, 13, 1001},    {24, 13, 1001},   {4294967295u, 13, 1001}, {7, 7, 7},       {10, 10, 7},
      {11, 11, 77},     {12, 12, 77},     {13, 13, 1001},   {16, 16, 1001},          {17, 17, 17017}, {18, 18, 17017},
      {19, 19, 323323}, {20, 20, 323323}, {22, 22, 323323}, {23, 23, 7436429},
  };
  for (const auto& c : cases) {
    const sivotka::Presieve presieve(c.limit);
    EXPECT_EQ(presieve.limit(), c.used) << c.limit;
    EXPECT_EQ(presieve.pattern_bytes(), c.bytes) << c.limit;
    EXPECT_EQ(presieve.largest_prime(), 251u) << c.limit;
  }
}

// Every limit, from bases near 0, near a period's end and anywhere up to
// 2^63, over lengths from one byte to several periods of the largest table.
TEST(Presieve, FillClearsExactlyTheMultiplesOfItsPrimes) {
  const std::vector<std::uint32_t> primes = presieve_primes();
  std::mt19937_64 rng(1001);
  for (std::uint32_t limit = 7; limit <= 23; ++limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const sivotka::Presieve presieve(limit);
    for (int trial = 0; trial < 6; ++trial) {
      std::uint64_t base = 0;
      switch (trial) {
        case 0: break;
        case 1: base = 30ull * (presieve.pattern_bytes() - 3); break;
        default: base = rng() % (std::uint64_t{1} << 58) * 30;
      }
      const auto len = static_cast<std::uint32_t>(trial == 2 ? 1 : sivotka_test::uniform(rng, 1, 300000));
      constexpr std::uint32_t guard = 16;
      std::vector<std::uint8_t> out(len + 2 * guard, 0x5A);
      presieve.fill(out.data() + guard, len, base);
      for (std::uint32_t i = 0; i < guard; ++i) {
        ASSERT_EQ(out[i], 0x5A) << "before the bytes";
        ASSERT_EQ(out[guard + len + i], 0x5A) << "after the bytes";
      }
      // Every byte of short fills, a sample of long ones and their ends.
      for (std::uint32_t i = 0; i < len; i += len < 5000 || i < 2000 || len - i < 2000 ? 1 : 97)
        ASSERT_EQ(out[guard + i], expected_byte(primes, base + 30ull * i)) << "base " << base << ", byte " << i;
    }
  }
}

// The engine fills block after block from a position that moves on; the
// prime groups fill any slice from its base. Both give the same bytes.
TEST(Presieve, FillFromAPositionEqualsFillFromTheBase) {
  std::mt19937_64 rng(368);
  for (std::uint32_t limit : {7u, 13u, 17u, 19u, 23u}) {
    const sivotka::Presieve presieve(limit);
    for (int trial = 0; trial < 4; ++trial) {
      const std::uint64_t origin = rng() % (std::uint64_t{1} << 58) * 30;
      SCOPED_TRACE("limit " + std::to_string(limit) + ", origin " + std::to_string(origin));
      sivotka::PresievePosition at = presieve.position_at(origin);
      std::uint64_t base = origin;
      // Fewer blocks for the largest pattern, whose every period is 7 MiB.
      for (int block = 0; block < (limit == 23 ? 6 : 24); ++block) {
        std::uint32_t len = 0;
        switch (rng() % 4) {
          case 0: len = 1 + static_cast<std::uint32_t>(rng() % 40); break;
          case 1: len = 4096 * (1 + static_cast<std::uint32_t>(rng() % 4)); break;
          case 2: len = presieve.pattern_bytes() + static_cast<std::uint32_t>(rng() % 3); break;
          default: len = 1 + static_cast<std::uint32_t>(rng() % 200000);
        }
        std::vector<std::uint8_t> moving(len), bare(len);
        presieve.fill(moving.data(), len, at);
        presieve.fill(bare.data(), len, base);
        ASSERT_EQ(moving, bare) << "block " << block << " of " << len << " bytes";
        base += 30ull * len;
      }
      EXPECT_EQ(at.pattern, base / 30 % presieve.pattern_bytes());
    }
  }
}

TEST(Presieve, KnownPatternPositions) {
  const sivotka::Presieve presieve(13);
  EXPECT_EQ(presieve.position_at(30 * 1001).pattern, 0u);
  EXPECT_EQ(presieve.position_at(30).pattern, 1u);
  // 16 whole patterns and 368 bytes.
  sivotka::PresievePosition at = presieve.position_at(0);
  std::vector<std::uint8_t> block(16384);
  presieve.fill(block.data(), 16384, at);
  EXPECT_EQ(at.pattern, 368u);
}

// Below 257², every composite has a prime factor up to 251: the fill with
// the pre-sieve's own primes set again is the primes themselves, from 7 on.
TEST(Presieve, FillAndItsOwnPrimesAreThePrimesBelow257Squared) {
  constexpr std::uint32_t bytes = 257 * 257 / 30;
  for (std::uint32_t limit : {7u, 13u, 23u}) {
    const sivotka::Presieve presieve(limit);
    std::vector<std::uint8_t> out(bytes);
    presieve.fill(out.data(), bytes, 0);
    presieve.restore_primes(out.data(), bytes, 0);
    for (std::uint32_t i = 0; i < bytes; ++i)
      for (int b = 0; b < 8; ++b) {
        const std::uint64_t n = 30ull * i + residues[b];
        ASSERT_EQ((out[i] >> b & 1) != 0, reference::is_prime(n)) << "limit " << limit << ", " << n;
      }
    // From a later base: the primes in its bytes are set, and nothing else.
    std::vector<std::uint8_t> later(4);
    presieve.fill(later.data(), 4, 210);
    presieve.restore_primes(later.data(), 4, 210);
    for (std::uint32_t i = 0; i < 4; ++i)
      for (int b = 0; b < 8; ++b) {
        const std::uint64_t n = 210 + 30ull * i + residues[b];
        EXPECT_EQ((later[i] >> b & 1) != 0, reference::is_prime(n)) << "limit " << limit << ", " << n;
      }
  }
}
