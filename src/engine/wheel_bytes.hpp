// Reading sieved bytes (wheel_tables.hpp has their encoding): the primes a
// word of eight bytes holds, and how many a stretch of bytes holds. Everything
// made of the engine's bytes reads them this way: the sieving primes'
// collector, the prime lists, the gap search and the files of primes.
#pragma once

#include <cstdint>

#include "engine/compiler.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

// take(offset) for every set bit of a word read by load_word, in ascending
// order: offset is the number above the base of the word's first byte
// (word_offset). The loop exits once per word, not once per byte. A single
// byte is a word too: its offsets are its residues.
template <typename Take>
SIVOTKA_ALWAYS_INLINE void for_each_in_word(std::uint64_t word, Take&& take) {
  for (; word != 0; word &= word - 1) take(std::uint32_t{word_offset[lowest_set_bit(word)]});
}

// The numbers base + offset of the set bits of a word, written to out in
// ascending order; returns how many (at most 64). For the loops that collect
// the primes of a block into an array.
template <typename Number>
SIVOTKA_ALWAYS_INLINE std::uint32_t decode_word(std::uint64_t word, std::uint64_t base, Number* out) {
  std::uint32_t n = 0;
  for (; word != 0; word &= word - 1) out[n++] = static_cast<Number>(base + word_offset[lowest_set_bit(word)]);
  return n;
}

// take(n) for every prime n of len bytes whose byte 0 has the given base, in
// ascending order.
template <typename Take>
SIVOTKA_ALWAYS_INLINE void for_each_prime(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base,
                                          Take&& take) {
  for (std::uint32_t i = 0; i < len; i += 8, base += 240)
    for_each_in_word(load_word(bytes + i, len - i), [&](std::uint32_t offset) { take(base + offset); });
}

// The set bits of len bytes: the primes they hold.
std::uint64_t count_set_bits(const std::uint8_t* bytes, std::uint32_t len);
// Its two ways: by words with the compiler's population count (the
// reference), and 32 bytes at a time for AVX2 (use_avx2()).
std::uint64_t count_set_bits_portable(const std::uint8_t* bytes, std::uint32_t len);
std::uint64_t count_set_bits_avx2(const std::uint8_t* bytes, std::uint32_t len);

}  // namespace sivotka
