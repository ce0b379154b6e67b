// Lists of primes or of k-tuplets in memory, made from the engine's blocks:
// what the library's primes(), tuplets() and iterator hand out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/block_sink.hpp"
#include "engine/wheel_tables.hpp"
#include "sivotka/uint128.hpp"

namespace sivotka {

// A list of the numbers of type Number: std::uint64_t for the library's
// calls on 64-bit numbers, uint128 for those that reach past 2^64.
template <typename Number>
struct BasicPrimeList {
  uint128 start = 0;
  uint128 stop = 0;
  int kind = 0;                            // 0 the primes, k the (k+1)-tuplets
  std::vector<Number>* numbers = nullptr;  // gets the primes, or each tuplet's members in turn
};
using PrimeList = BasicPrimeList<std::uint64_t>;
using WidePrimeList = BasicPrimeList<uint128>;

// Room for n numbers in the list, asked of the system in huge pages where
// it gives them (see prime_list.cpp).
template <typename Number>
void reserve_list(std::vector<Number>& numbers, std::size_t n);
// The primes and tuplets that begin below 7 and lie in the range.
template <typename Number>
void list_small(BasicPrimeList<Number>& list);
// The block sink of a BasicPrimeList<Number>; trims the final block to the
// range's end for the kind. A list of std::uint64_t takes blocks below 2^64
// only (the last one may reach past 2^64 − 1 beyond its stop).
template <typename Number>
bool list_numbers(void* list, const SievedBlock& block);
inline bool list_block(void* list, const SievedBlock& block) { return list_numbers<std::uint64_t>(list, block); }
inline bool list_wide_block(void* list, const SievedBlock& block) { return list_numbers<uint128>(list, block); }

// The decoding of sieved bytes into primes, for callers that keep their own
// buffer. It writes whole rounds of primes, so the room after the primes it
// writes must hold decode_slack more.
inline constexpr std::size_t decode_slack = 8;
// The primes of len bytes, byte 0 of the given base, ascending into out;
// returns the end of what it wrote. out has room for every set bit and
// decode_slack.
std::uint64_t* decode_primes(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base, std::uint64_t* out);
// Its two ways: a word's bits in rounds of four (the reference), and for
// AVX2 (use_avx2()) a byte at a time from byte_offsets, with no branch on
// what a byte holds (prime_list_avx2.cpp).
std::uint64_t* decode_primes_portable(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base,
                                      std::uint64_t* out);
std::uint64_t* decode_primes_avx2(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base, std::uint64_t* out);
// The same into numbers of two words, for a base of any height: the numbers'
// low words made as above, each one's high word the base's, plus one where
// the low word wrapped (a block across a multiple of 2^64).
uint128* decode_primes(const std::uint8_t* bytes, std::uint32_t len, const uint128& base, uint128* out);
// The last byte of a range's final block, with the numbers above stop
// cleared (the byte holds numbers up to 30 above the range's end).
std::uint8_t final_byte(const SievedBlock& block, const uint128& stop);

// A byte's primes as offsets above its base, ascending, padded to eight with
// the last one (0 for an empty byte), and how many there are.
struct ByteOffsets {
  std::array<std::array<std::uint8_t, 8>, 256> offset;
  std::array<std::uint8_t, 256> count;
};
constexpr ByteOffsets make_byte_offsets() {
  ByteOffsets t{};
  for (std::uint32_t v = 0; v < 256; ++v) {
    std::uint32_t n = 0;
    for (std::uint32_t b = 0; b < 8; ++b)
      if ((v >> b & 1) != 0) t.offset[v][n++] = static_cast<std::uint8_t>(residue[b]);
    t.count[v] = static_cast<std::uint8_t>(n);
    for (std::uint32_t j = n; j < 8; ++j) t.offset[v][j] = n == 0 ? 0 : t.offset[v][n - 1];
  }
  return t;
}
inline constexpr ByteOffsets byte_offsets = make_byte_offsets();
// 0x29 = 0b00101001: 7, 17, 23.
static_assert(byte_offsets.count[0x29] == 3 && byte_offsets.offset[0x29][0] == 7 && byte_offsets.offset[0x29][2] == 23);
static_assert(byte_offsets.count[0xFF] == 8 && byte_offsets.offset[0xFF][7] == 31);

}  // namespace sivotka
