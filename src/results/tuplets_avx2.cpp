// The counting of every kind at once, 32 bytes at a time in AVX2: compiled
// for AVX2, and taken where the processor has it (tuplets.cpp).
#include <immintrin.h>

#include "engine/wheel_tables.hpp"
#include "results/range_results.hpp"
#include "results/tuplets.hpp"

namespace sivotka {

// Every kind over 32 bytes at a time, from the byte's own bits: with
// t = b & (b >> 1) a bit i of t says that bits i and i + 1 of b are set,
// with u = t & (b >> 2) that bits i .. i + 2 are, and so on. The patterns
// are runs of consecutive bits (tuplet_tables.hpp): twins start at bits 1,
// 3 and 6, triplets at 0 .. 3, the quadruplet at 1, quintuplets at 0 and 1,
// the sextuplet at 0, and the septuplet is every bit but 0. The shifts are
// of 16-bit lanes, which carry the next byte's low bits into the top bits
// of each byte; a shift by k spoils bits 8 − k .. 7 only, and every mask
// below keeps bits under those. Each kind's counts add up in bytes (at most
// 8 per byte and step, the primes) for 31 steps, then into 64-bit lanes.
std::uint32_t count_kinds_avx2(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t* sums) {
  static_assert(kind_count == 7);
  // The population counts of 0 .. 15, in both halves: bit_count's first 16.
  const __m256i nibble_count =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bit_count.data())));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i twin_starts = _mm256_set1_epi8(0x4A);
  const __m256i low_two = _mm256_set1_epi8(0x03);
  const __m256i low_one = _mm256_set1_epi8(0x01);
  const __m256i all = _mm256_set1_epi8(-1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i wide[kind_count];
  for (__m256i& w : wide) w = zero;
  std::uint32_t i = 0;
  while (i + 32 <= len) {
    __m256i acc[kind_count];
    for (__m256i& a : acc) a = zero;
    for (std::uint32_t step = 0; step < 31 && i + 32 <= len; ++step, i += 32) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
      const __m256i t = _mm256_and_si256(b, _mm256_srli_epi16(b, 1));
      const __m256i u = _mm256_and_si256(t, _mm256_srli_epi16(b, 2));
      const __m256i v = _mm256_and_si256(u, _mm256_srli_epi16(b, 3));
      const __m256i x = _mm256_and_si256(v, _mm256_srli_epi16(b, 4));
      const __m256i y = _mm256_and_si256(x, _mm256_srli_epi16(b, 5));
      const __m256i twins = _mm256_and_si256(t, twin_starts);
      acc[0] = _mm256_add_epi8(acc[0], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(b, nibble)));
      acc[0] =
          _mm256_add_epi8(acc[0], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble)));
      acc[1] = _mm256_add_epi8(acc[1], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(twins, nibble)));
      acc[1] = _mm256_add_epi8(
          acc[1], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(_mm256_srli_epi16(twins, 4), nibble)));
      acc[2] = _mm256_add_epi8(acc[2], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(u, nibble)));
      acc[3] = _mm256_add_epi8(acc[3], _mm256_and_si256(_mm256_srli_epi16(v, 1), low_one));
      acc[4] = _mm256_add_epi8(acc[4], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(x, low_two)));
      acc[5] = _mm256_add_epi8(acc[5], _mm256_and_si256(y, low_one));
      acc[6] = _mm256_sub_epi8(acc[6], _mm256_cmpeq_epi8(_mm256_or_si256(b, low_one), all));
    }
    for (int k = 0; k < kind_count; ++k) wide[k] = _mm256_add_epi64(wide[k], _mm256_sad_epu8(acc[k], zero));
  }
  for (int k = 0; k < kind_count; ++k) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), wide[k]);
    sums[k] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  return i;
}
}  // namespace sivotka
