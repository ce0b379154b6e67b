// The population count of a stretch of sieved bytes, 32 bytes at a time.
#include <immintrin.h>

#include "engine/wheel_bytes.hpp"

namespace sivotka {

// Each nibble's count from a 16-entry table (one byte shuffle per 32
// nibbles), the byte counts summed into four 64-bit lanes by the sum of
// absolute differences against zero. A byte's count is at most 8, so the
// bytes of the shuffle's result never overflow before they are summed. The
// last bytes, fewer than 32, go the portable way.
std::uint64_t count_set_bits_avx2(const std::uint8_t* bytes, std::uint32_t len) {
  // The population counts of 0 .. 15, in both halves: bit_count's first 16.
  const __m256i nibble_count =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bit_count.data())));
  const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
  __m256i sums = _mm256_setzero_si256();
  std::uint32_t i = 0;
  for (; i + 32 <= len; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i low = _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(v, low_nibbles));
    const __m256i high = _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibbles));
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_add_epi8(low, high), _mm256_setzero_si256()));
  }
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + count_set_bits_portable(bytes + i, len - i);
}

}  // namespace sivotka
