/*
 * Counts the set bits of sieved bytes, with AVX2 where it is built in and use_avx2() holds,
 * otherwise by portable words.
 */
#include "engine/wheel_bytes.hpp"

#include <cstring>

#include "engine/cpu_features.hpp"

namespace sivotka {

std::uint64_t count_set_bits_portable(const std::uint8_t* bytes, std::uint32_t len) {
  std::uint64_t sum = 0;
  std::uint32_t i = 0;
  for (; i + 8 <= len; i += 8) {
    std::uint64_t word;
    // The copy allows any alignment, and byte order cannot change a count.
    std::memcpy(&word, bytes + i, 8);
    sum += static_cast<std::uint64_t>(__builtin_popcountll(word));
  }
  // With len 13, one word leaves five bytes for the table.
  for (; i < len; ++i) sum += bit_count[bytes[i]];
  return sum;
}

std::uint64_t count_set_bits(const std::uint8_t* bytes, std::uint32_t len) {
#if SIVOTKA_AVX2_FILES
  if (use_avx2()) return count_set_bits_avx2(bytes, len);
#endif
  return count_set_bits_portable(bytes, len);
}

}  // namespace sivotka
