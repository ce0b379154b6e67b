// The counted patterns and their per-byte tables.
//
// An occurrence of kind k (0 the primes, k the (k+1)-tuplets) is a set of k+1
// set bits of one byte that forms one of the admissible constellations of
// minimal width below. All of them lie inside one byte of the wheel, whose
// bits stand for 7, 11, 13, 17, 19, 23, 29, 31 above the byte's base; so the
// occurrences of a byte are counted and listed by table lookup.
#pragma once

#include <array>
#include <cstdint>

#include "engine/wheel_tables.hpp"
#include "sivotka/uint128.hpp"

namespace sivotka {

struct TupletPatterns {
  std::uint32_t count;
  std::uint8_t masks[8];
};

inline constexpr std::array<TupletPatterns, 7> tuplet_patterns = {{
    {8, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}},  // every single bit
    {3, {0x06, 0x18, 0xC0}},        // 0b00000110: 11, 13; 0b00011000: 17, 19; 0b11000000: 29, 31
    {4, {0x07, 0x0E, 0x1C, 0x38}},  // 7 11 13; 11 13 17; 13 17 19; 17 19 23 (offsets 0 4 6 and 0 2 6)
    {1, {0x1E}},                    // 0b00011110: 11, 13, 17, 19
    {2, {0x1F, 0x3E}},              // 7 .. 19 (0 4 6 10 12); 11 .. 23 (0 2 6 8 12)
    {1, {0x3F}},                    // 0b00111111: 7 .. 23
    {1, {0xFE}},                    // 0b11111110: 11 .. 31 (0 2 6 8 12 18 20)
}};

// tuplet_count[k][b]: the kind-k patterns that the byte b holds in full.
constexpr std::array<std::array<std::uint8_t, 256>, 7> make_tuplet_count() {
  std::array<std::array<std::uint8_t, 256>, 7> t{};
  for (std::uint32_t k = 0; k < 7; ++k)
    for (std::uint32_t b = 0; b < 256; ++b)
      for (std::uint32_t m = 0; m < tuplet_patterns[k].count; ++m)
        if ((b & tuplet_patterns[k].masks[m]) == tuplet_patterns[k].masks[m]) ++t[k][b];
  return t;
}
inline constexpr std::array<std::array<std::uint8_t, 256>, 7> tuplet_count = make_tuplet_count();
static_assert(tuplet_count[1][0xFF] == 3 && tuplet_count[2][0xFF] == 4 && tuplet_count[6][0xFE] == 1);
static_assert(tuplet_count[4][0x3E] == 1 && tuplet_count[5][0x7F] == 1 && tuplet_count[0][0xC0] == 2);

// packed_tuplet_count[b]: tuplet_count[k][b] for every kind at once, in bits
// 8k .. 8k + 7. One lookup per byte counts all kinds; no field exceeds 8.
constexpr std::array<std::uint64_t, 256> make_packed_tuplet_count() {
  std::array<std::uint64_t, 256> t{};
  for (std::uint32_t b = 0; b < 256; ++b)
    for (std::uint32_t k = 0; k < 7; ++k) t[b] |= std::uint64_t{tuplet_count[k][b]} << (8 * k);
  return t;
}
inline constexpr std::array<std::uint64_t, 256> packed_tuplet_count = make_packed_tuplet_count();
static_assert(packed_tuplet_count[0xFF] == 0x01010201040308ull);

// The bit of the first member of a pattern mask.
constexpr std::uint8_t lowest_bit(std::uint8_t mask) {
  std::uint8_t b = 0;
  while (((mask >> b) & 1) == 0) ++b;
  return b;
}

// tuplet_first[k][b]: the first member's bit of each occurrence, ascending,
// then zeros. Members of an occurrence are consecutive bits.
constexpr std::array<std::array<std::array<std::uint8_t, 8>, 256>, 7> make_tuplet_first() {
  std::array<std::array<std::array<std::uint8_t, 8>, 256>, 7> t{};
  for (std::uint32_t k = 0; k < 7; ++k)
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t n = 0;
      for (std::uint32_t m = 0; m < tuplet_patterns[k].count; ++m)
        if ((b & tuplet_patterns[k].masks[m]) == tuplet_patterns[k].masks[m])
          t[k][b][n++] = lowest_bit(tuplet_patterns[k].masks[m]);
    }
  return t;
}
inline constexpr std::array<std::array<std::array<std::uint8_t, 8>, 256>, 7> tuplet_first = make_tuplet_first();
static_assert(tuplet_first[1][0xFF][0] == 1 && tuplet_first[1][0xFF][1] == 3 && tuplet_first[1][0xFF][2] == 6);
static_assert(tuplet_first[2][0xFE][0] == 1 && tuplet_first[2][0xFE][2] == 3);

// The primes below 7 and the tuplets that begin there, which the wheel does
// not hold. value is the first member.
struct SmallTuplet {
  std::uint32_t value;
  int kind;
  const char* text;
};

inline constexpr std::array<SmallTuplet, 8> small_tuplets = {{
    {2, 0, "2"},
    {3, 0, "3"},
    {5, 0, "5"},
    {3, 1, "3, 5"},
    {5, 1, "5, 7"},
    {5, 2, "5, 7, 11"},
    {5, 3, "5, 7, 11, 13"},
    {5, 4, "5, 7, 11, 13, 17"},
}};

// The last byte of a range's final block stands for base + 7 .. base + 31
// and may pass the range's (odd) stop; for kind k it keeps the numbers up to
// stop + 3k. The last member of an occurrence lies w = 2, 6, 8, 12, 16, 20
// above its first for k = 1..6, and w <= 3k < w + 2 for k = 1..4: an
// occurrence keeps every member when its first one is at most the stop, and
// loses its last when the first one passes it. For the 6- and 7-tuplets,
// which count only below the stop, w > 3k: they lose it also when the first
// member is the stop. stop >= base − 23 for a stop of 7 or more, so the
// argument of keep_below is at least 2. It is at most 50, so the low words
// of base and stop give it exactly, above 2^64 too.
inline std::uint8_t trim_final_byte(std::uint8_t byte, std::uint64_t base, std::uint64_t stop, int kind) {
  return static_cast<std::uint8_t>(
      byte & keep_below(static_cast<std::uint32_t>(stop + 1 + 3 * static_cast<std::uint64_t>(kind) - base)));
}
inline std::uint8_t trim_final_byte(std::uint8_t byte, const uint128& base, const uint128& stop, int kind) {
  return trim_final_byte(byte, base.low(), stop.low(), kind);
}

}  // namespace sivotka
