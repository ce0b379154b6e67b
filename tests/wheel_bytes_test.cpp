// Reading and combining sieved bytes: the primes of a word, of a stretch of
// bytes, how many a stretch holds, and the AND of stretches into one; the
// portable way, and the way of AVX2 where the processor has it, each against
// a plain loop over the bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/byte_and.hpp"
#include "engine/cpu_features.hpp"
#include "engine/wheel_bytes.hpp"

namespace {

constexpr std::uint64_t residues[8] = {7, 11, 13, 17, 19, 23, 29, 31};

// The numbers of the set bits of len bytes from base, bit by bit.
std::vector<std::uint64_t> numbers_of(const std::vector<std::uint8_t>& bytes, std::uint64_t base) {
  std::vector<std::uint64_t> numbers;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    for (int b = 0; b < 8; ++b)
      if (bytes[i] >> b & 1) numbers.push_back(base + 30 * i + residues[b]);
  return numbers;
}

std::vector<std::uint8_t> random_bytes(std::mt19937_64& rng, std::size_t n, int density) {
  std::vector<std::uint8_t> bytes(n);
  for (std::uint8_t& b : bytes) {
    auto v = static_cast<std::uint8_t>(rng());
    for (int d = 0; d < density; ++d) v = static_cast<std::uint8_t>(v & rng());  // sparser
    b = density < 0 ? std::uint8_t{0xFF} : v;
  }
  return bytes;
}

}  // namespace

TEST(WheelBytes, EveryByteDecodesToItsResidues) {
  for (std::uint32_t v = 0; v < 256; ++v) {
    std::vector<std::uint64_t> got;
    sivotka::for_each_in_word(v, [&](std::uint32_t offset) { got.push_back(offset); });
    EXPECT_EQ(got, numbers_of({static_cast<std::uint8_t>(v)}, 0)) << v;
  }
}

// Stretches of every length up to a few words and longer ones, dense, sparse, full
// and empty, from bases low and high.
TEST(WheelBytes, StretchesDecodeAndCountTheirPrimes) {
  std::mt19937_64 rng(240);
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t n = trial < 100 ? static_cast<std::size_t>(trial) : rng() % 5000;
    const int density = trial % 5 == 4 ? -1 : static_cast<int>(rng() % 4);
    const std::vector<std::uint8_t> bytes = random_bytes(rng, n, density);
    const std::uint64_t base = rng() % 2 == 0 ? 0 : rng() % (std::uint64_t{1} << 58) * 30;
    const std::vector<std::uint64_t> expected = numbers_of(bytes, base);
    std::vector<std::uint64_t> got;
    sivotka::for_each_prime(bytes.data(), static_cast<std::uint32_t>(n), base,
                            [&](std::uint64_t prime) { got.push_back(prime); });
    ASSERT_EQ(got, expected) << "length " << n;
    const auto len = static_cast<std::uint32_t>(n);
    std::vector<std::uint64_t> decoded(expected.size() + 64);
    std::uint64_t* out = decoded.data();
    for (std::uint32_t i = 0; i < len; i += 8)
      out += sivotka::decode_word(sivotka::load_word(bytes.data() + i, len - i), base + 30ull * i, out);
    decoded.resize(static_cast<std::size_t>(out - decoded.data()));
    ASSERT_EQ(decoded, expected) << "length " << n;
    ASSERT_EQ(sivotka::count_set_bits(bytes.data(), len), expected.size()) << "length " << n;
    ASSERT_EQ(sivotka::count_set_bits_portable(bytes.data(), len), expected.size()) << "length " << n;
    if (sivotka::use_avx2()) {
      ASSERT_EQ(sivotka::count_set_bits_avx2(bytes.data(), len), expected.size()) << "length " << n;
    }
  }
}

// Any number of sources, any length up to the most, taken 1 to 8 at a time.
TEST(WheelBytes, SourcesAndIntoOne) {
  std::mt19937_64 rng(4096);
  for (int trial = 0; trial < 300; ++trial) {
    const auto count = static_cast<std::uint32_t>(rng() % 40);
    const auto n = static_cast<std::uint32_t>(trial < 50 ? trial : rng() % (sivotka::and_bytes_max + 1));
    const auto per_pass = static_cast<std::uint32_t>(1 + rng() % 8);
    std::vector<std::vector<std::uint8_t>> sources;
    std::vector<const std::uint8_t*> pointers;
    for (std::uint32_t k = 0; k < count; ++k) sources.push_back(random_bytes(rng, n + 1, -static_cast<int>(rng() % 2)));
    for (const auto& source : sources) pointers.push_back(source.data());
    const std::vector<std::uint8_t> out = random_bytes(rng, n + 1, -static_cast<int>(rng() % 2));
    std::vector<std::uint8_t> expected = out;
    for (std::uint32_t i = 0; i < n; ++i)
      for (const auto& source : sources) expected[i] = static_cast<std::uint8_t>(expected[i] & source[i]);
    SCOPED_TRACE(std::to_string(count) + " sources of " + std::to_string(n) + ", " + std::to_string(per_pass) +
                 " per pass");
    std::vector<std::uint8_t> got = out;
    sivotka::and_bytes(got.data(), pointers.data(), count, n, per_pass);
    ASSERT_EQ(got, expected);
    got = out;
    sivotka::and_bytes_portable(got.data(), pointers.data(), count, n, per_pass);
    ASSERT_EQ(got, expected);
    if (sivotka::use_avx2()) {
      got = out;
      sivotka::and_bytes_avx2(got.data(), pointers.data(), count, n, per_pass);
      ASSERT_EQ(got, expected);
    }
  }
}
