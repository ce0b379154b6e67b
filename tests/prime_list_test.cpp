// The decoding of sieved bytes into primes: both ways against the bits one
// by one, on bytes of every density and at every length, with the slack the
// decoders may write into.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/cpu_features.hpp"
#include "engine/wheel_tables.hpp"
#include "results/prime_list.hpp"

namespace {

std::vector<std::uint64_t> bit_by_bit(const std::vector<std::uint8_t>& bytes, std::uint64_t base) {
  std::vector<std::uint64_t> primes;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    for (std::uint32_t b = 0; b < 8; ++b)
      if ((bytes[i] >> b & 1) != 0) primes.push_back(base + 30 * i + sivotka::residue[b]);
  return primes;
}

TEST(PrimeList, DecodingGivesEveryBitInOrder) {
  std::mt19937_64 rng(12);
  using Decode = std::uint64_t* (*)(const std::uint8_t*, std::uint32_t, std::uint64_t, std::uint64_t*);
  std::vector<Decode> ways = {sivotka::decode_primes_portable, sivotka::decode_primes};
#if SIVOTKA_AVX2_FILES
  if (sivotka::use_avx2()) ways.push_back(sivotka::decode_primes_avx2);
#endif
  // Empty bytes, sparse ones (high up), dense ones (low down) and full ones.
  for (const unsigned density : {0u, 10u, 40u, 80u, 100u}) {
    for (const std::uint32_t len : {0u, 1u, 7u, 8u, 9u, 63u, 1024u}) {
      std::vector<std::uint8_t> bytes(len);
      for (std::uint8_t& v : bytes)
        for (std::uint32_t b = 0; b < 8; ++b)
          if (rng() % 100 < density) v = static_cast<std::uint8_t>(v | 1u << b);
      const std::uint64_t base = 30 * (rng() % 300'000'000'000'000'000ull);
      const std::vector<std::uint64_t> expected = bit_by_bit(bytes, base);
      for (const Decode decode : ways) {
        std::vector<std::uint64_t> out(8 * std::size_t{len} + sivotka::decode_slack, 0);
        const std::uint64_t* end = decode(bytes.data(), len, base, out.data());
        out.resize(static_cast<std::size_t>(end - out.data()));
        EXPECT_EQ(out, expected) << "density " << density << ", " << len << " bytes";
      }
    }
  }
}

}  // namespace
