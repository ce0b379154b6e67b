#include "sieve/presieve.hpp"

#include <cstring>

#include "app/sieve_context.hpp"
#include "sieve/wheel_tables.hpp"

namespace sivotka {

std::uint32_t build_pattern(SieveContext& context) {
  std::uint8_t* const pattern = context.pattern;
  std::memset(pattern, 0xFF, 7);
  std::uint32_t i = 0;
  std::uint32_t p = wheel_primes[0];
  std::uint32_t period = p;  // bytes of the pattern so far: the product of its primes
  for (;;) {
    // Cross p off over exactly one full period; its odd multiples up to
    // 30·period + 1 end in the last pattern byte.
    const std::uint64_t last = 30ull * period + 1;
    for (std::uint64_t d = p; d <= last; d += 2 * p)
      pattern[(d - 6) / 30] &= clear_mask[mod30(d - 6) + 6];
    ++i;
    const std::uint32_t next = wheel_primes[i];
    if (next > context.presieve_limit) break;
    // Repeat the pattern of the smaller primes up to the new period.
    for (std::uint32_t k = 1; k < next; ++k) std::memcpy(pattern + k * period, pattern, period);
    period *= next;
    p = next;
  }
  // Entries 0 .. i + 1 of small_primes will hold 3, 5 and the pre-sieve primes.
  context.sieving_cursor = context.small_primes + i + 2;
  context.sieving_cursor->prime = list_end;
  return i;
}

void locate_pattern(SieveContext& context, std::uint64_t origin) {
  context.pattern_pos = static_cast<std::uint32_t>(origin % (30ull * context.pattern_bytes) / 30);
}

void copy_pattern(SieveContext& context) {
  std::uint8_t* dst = context.segment + context.block_off;
  std::uint8_t* const end = dst + context.block_len;
  const std::uint8_t* const pattern = context.pattern;
  const std::uint32_t bytes = context.pattern_bytes;
  const std::uint32_t rest = bytes - context.pattern_pos;
  if (rest > context.block_len) {
    std::memcpy(dst, pattern + context.pattern_pos, context.block_len);
    context.pattern_pos += context.block_len;
    return;
  }
  std::memcpy(dst, pattern + context.pattern_pos, rest);
  dst += rest;
  while (static_cast<std::uint32_t>(end - dst) > bytes) {
    std::memcpy(dst, pattern, bytes);
    dst += bytes;
  }
  const auto tail = static_cast<std::uint32_t>(end - dst);
  std::memcpy(dst, pattern, tail);
  context.pattern_pos = tail;
}

}  // namespace sivotka
