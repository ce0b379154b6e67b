// The pre-sieve pattern: every bit of it against divisibility, and copies from
// any origin, of any lengths, laid down continuously with wrap-around.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/presieve.hpp"
#include "engine/sieve_context.hpp"

namespace {

constexpr std::uint64_t residues[8] = {7, 11, 13, 17, 19, 23, 29, 31};
constexpr std::uint32_t wheel_primes[6] = {7, 11, 13, 17, 19, 23};

// The pre-sieve primes and the period in bytes (their product) of a limit.
struct Presieve {
  std::vector<std::uint32_t> primes;
  std::uint32_t bytes = 1;
};
Presieve presieve_for(std::uint32_t limit) {
  Presieve s;
  for (std::uint32_t p : wheel_primes)
    if (p <= limit) {
      s.primes.push_back(p);
      s.bytes *= p;
    }
  return s;
}

// What bit i of the byte that stands for base + 7 .. base + 31 must hold: set
// unless the number is a multiple of a pre-sieve prime.
std::uint8_t expected_byte(const Presieve& s, std::uint64_t base) {
  std::uint8_t byte = 0;
  for (int i = 0; i < 8; ++i) {
    bool multiple = false;
    for (std::uint32_t p : s.primes) multiple = multiple || (base + residues[i]) % p == 0;
    if (!multiple) byte = static_cast<std::uint8_t>(byte | 1u << i);
  }
  return byte;
}

// A context with the pattern built for the limit, over buffers the test owns.
struct PatternFixture {
  explicit PatternFixture(std::uint32_t limit) : presieve(presieve_for(limit)), pattern(presieve.bytes) {
    context.presieve_limit = limit;
    context.pattern_bytes = presieve.bytes;
    context.pattern = pattern.data();
    n_pre = sivotka::build_pattern(context);
  }
  Presieve presieve;
  std::vector<std::uint8_t> pattern;
  sivotka::SieveContext context;
  std::uint32_t n_pre = 0;
};

}  // namespace

TEST(Presieve, PatternClearsExactlyTheMultiplesOfItsPrimes) {
  std::mt19937_64 rng(1001);
  for (std::uint32_t limit = 7; limit <= 23; ++limit) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    PatternFixture f(limit);
    ASSERT_EQ(f.n_pre, f.presieve.primes.size());
    const std::uint32_t bytes = f.presieve.bytes;
    // Every byte up to 323323 bytes; a sample of the 7436429 of the largest.
    const std::uint32_t checked = bytes <= 323323 ? bytes : 200000;
    for (std::uint32_t n = 0; n < checked; ++n) {
      const std::uint32_t j = bytes <= 323323 || n < 1000 ? n : static_cast<std::uint32_t>(rng() % bytes);
      ASSERT_EQ(f.pattern[j], expected_byte(f.presieve, 30ull * j)) << "byte " << j;
    }
    if (checked < bytes) {
      ASSERT_EQ(f.pattern[bytes - 1], expected_byte(f.presieve, 30ull * (bytes - 1)));
    }
  }
}

TEST(Presieve, FirstBytesOfThePatterns) {
  EXPECT_EQ(PatternFixture(7).pattern, (std::vector<std::uint8_t>{0xFE, 0xEF, 0x77, 0xBF, 0xFB, 0xFD, 0xDF}));
  const PatternFixture eleven(11);
  EXPECT_EQ(std::vector<std::uint8_t>(eleven.pattern.begin(), eleven.pattern.begin() + 7),
            (std::vector<std::uint8_t>{0xFC, 0xEF, 0x77, 0x3F, 0xDB, 0xFD, 0x9E}));
  const PatternFixture thirteen(13);
  EXPECT_EQ(std::vector<std::uint8_t>(thirteen.pattern.begin(), thirteen.pattern.begin() + 7),
            (std::vector<std::uint8_t>{0xF8, 0xEF, 0x77, 0x3F, 0xDB, 0xED, 0x9E}));
  // A limit between two primes acts like the prime below it.
  EXPECT_EQ(PatternFixture(15).pattern, thirteen.pattern);
}

// From any origin, consecutive copies of any lengths (one byte, the rest of
// the pattern exactly, whole multiples of it, many patterns) lay down the
// bytes of consecutive numbers, and nothing outside the block is written.
TEST(Presieve, CopiesFromAnyOriginFollowTheNumbers) {
  std::mt19937_64 rng(368);
  for (std::uint32_t limit : {7u, 11u, 13u, 17u, 19u}) {
    PatternFixture f(limit);
    const std::uint32_t bytes = f.presieve.bytes;
    // What the byte of each base must hold, by the base's place in the period.
    std::vector<std::uint8_t> expected(bytes);
    for (std::uint32_t j = 0; j < bytes; ++j) expected[j] = expected_byte(f.presieve, 30ull * j);
    for (int trial = 0; trial < (bytes < 10000 ? 20 : 4); ++trial) {
      const std::uint64_t origin = (rng() % (std::uint64_t{1} << 58)) * 30;
      SCOPED_TRACE("limit " + std::to_string(limit) + ", origin " + std::to_string(origin));
      sivotka::locate_pattern(f.context, origin);
      std::uint64_t base = origin;  // the base of the next byte to be copied
      for (int copy = 0; copy < 12; ++copy) {
        const std::uint32_t pos = f.context.pattern_pos;
        ASSERT_LE(pos, bytes);
        ASSERT_EQ(pos % bytes, base / 30 % bytes);
        const std::uint32_t rest = bytes - pos % bytes;
        std::uint32_t len = 0;
        switch (rng() % 6) {
          case 0: len = 1; break;
          case 1: len = rest; break;
          case 2: len = rest + bytes * static_cast<std::uint32_t>(rng() % 3); break;
          case 3: len = bytes * static_cast<std::uint32_t>(1 + rng() % 2); break;
          default: len = static_cast<std::uint32_t>(1 + rng() % (3 * bytes < 70000 ? 3 * bytes : 70000));
        }
        constexpr std::uint32_t guard = 40;
        const std::uint32_t off = static_cast<std::uint32_t>(rng() % 100);
        std::vector<std::uint8_t> segment(guard + off + len + guard, 0x5A);
        f.context.segment = segment.data() + guard;
        f.context.block_off = off;
        f.context.block_len = len;
        sivotka::copy_pattern(f.context);
        for (std::uint32_t i = 0; i < guard + off; ++i) ASSERT_EQ(segment[i], 0x5A) << "before the block";
        for (std::uint32_t i = 0; i < guard; ++i) ASSERT_EQ(segment[guard + off + len + i], 0x5A) << "after the block";
        for (std::uint32_t i = 0; i < len; ++i, base += 30)
          ASSERT_EQ(segment[guard + off + i], expected[base / 30 % bytes]) << "copy " << copy << ", byte " << i;
      }
    }
  }
}

TEST(Presieve, KnownPatternPositions) {
  PatternFixture f(13);
  sivotka::locate_pattern(f.context, 30 * 1001);
  EXPECT_EQ(f.context.pattern_pos % 1001, 0u);
  sivotka::locate_pattern(f.context, 30);
  EXPECT_EQ(f.context.pattern_pos, 1u);
  // 16 whole patterns and 368 bytes.
  std::vector<std::uint8_t> segment(16384);
  f.context.segment = segment.data();
  f.context.block_off = 0;
  f.context.block_len = 16384;
  sivotka::locate_pattern(f.context, 0);
  sivotka::copy_pattern(f.context);
  EXPECT_EQ(f.context.pattern_pos, 368u);
}
