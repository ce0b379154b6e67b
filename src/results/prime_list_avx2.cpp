// The decoding of sieved bytes into primes, a byte at a time in AVX2:
// compiled for AVX2, and taken where the processor has it (prime_list.cpp).
#include <immintrin.h>

#include "results/prime_list.hpp"

namespace sivotka {

// With no branch on what a byte holds: its eight offsets from the table,
// widened to 64 bits and added to its base, are stored whole, and the output
// moves on by the byte's count. The stores past the count (up to seven
// places) are overwritten by the next byte or fall into the slack.
std::uint64_t* decode_primes_avx2(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base,
                                  std::uint64_t* out) {
  __m256i bases = _mm256_set1_epi64x(static_cast<long long>(base));
  const __m256i step = _mm256_set1_epi64x(30);
  for (std::uint32_t i = 0; i < len; ++i) {
    const std::uint8_t v = bytes[i];
    const __m128i offsets = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(byte_offsets.offset[v].data()));
    const __m256i low = _mm256_add_epi64(bases, _mm256_cvtepu8_epi64(offsets));
    const __m256i high = _mm256_add_epi64(bases, _mm256_cvtepu8_epi64(_mm_srli_si128(offsets, 4)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), high);
    out += byte_offsets.count[v];
    bases = _mm256_add_epi64(bases, step);
  }
  return out;
}

}  // namespace sivotka
