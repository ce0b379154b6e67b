// The modulo-30 wheel: one byte stands for 30 consecutive numbers.
//
// Byte b of an array with origin `low` (a multiple of 30) stands for the numbers
// low + 30b + 7 .. low + 30b + 31; its bit i for low + 30b + residue[i]. Because
// the byte ends at 31 (≡ 1 mod 30) instead of 29, the twin 29, 31 and every
// counted prime constellation lie inside one byte.
//
// A sieving prime p carries a WheelState = 8·class(p) + class(m), m the next
// multiple of p to cross off; the classes number the residues 1, 7, 11, 13, 17,
// 19, 23, 29 in this order. The state sits in the top 8 bits of a 32-bit
// position word whose low 24 bits hold a byte offset. (The primes that cross
// long turns hold a long-turn state there instead; see below.)
//
// Every table is generated at compile time from its rule, next to the rule.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sivotka {

using WheelState = std::uint8_t;

inline constexpr std::array<std::uint32_t, 8> residue = {7, 11, 13, 17, 19, 23, 29, 31};

// Candidates for the pre-sieve, smallest first.
inline constexpr std::array<std::uint32_t, 8> wheel_primes = {7, 11, 13, 17, 19, 23, 29, 31};

// The residue of each wheel class: class 0 is 1 (the bit of 31), then 7 .. 29.
inline constexpr std::array<std::uint32_t, 8> class_residue = {1, 7, 11, 13, 17, 19, 23, 29};

// n mod 30 as a table index.
constexpr std::uint32_t mod30(std::uint64_t n) { return static_cast<std::uint32_t>(n % 30); }

constexpr bool coprime_to_30(std::uint32_t n) { return n % 2 != 0 && n % 3 != 0 && n % 5 != 0; }

// ---------------------------------------------------------------------------
// wheel_class[n mod 30]: the class of a number coprime to 30; 0 elsewhere.
constexpr std::array<std::uint32_t, 30> make_wheel_class() {
  std::array<std::uint32_t, 30> t{};
  for (std::uint32_t c = 0; c < 8; ++c) t[class_residue[c]] = c;
  return t;
}
inline constexpr std::array<std::uint32_t, 30> wheel_class = make_wheel_class();
static_assert(wheel_class[1] == 0 && wheel_class[7] == 1 && wheel_class[29] == 7);

// ---------------------------------------------------------------------------
// skip_count[c][r]: the least k >= 0 with r + k·R[c] coprime to 30. If a multiple
// of p lies at distance d from a multiple of 30, the first multiple of p at or
// after it that the wheel represents lies at d + p·skip_count[class(p)][d mod 30].
constexpr std::array<std::array<std::uint8_t, 30>, 8> make_skip_count() {
  std::array<std::array<std::uint8_t, 30>, 8> t{};
  for (std::uint32_t c = 0; c < 8; ++c)
    for (std::uint32_t r = 0; r < 30; ++r) {
      std::uint32_t k = 0;
      while (!coprime_to_30((r + k * class_residue[c]) % 30)) ++k;
      t[c][r] = static_cast<std::uint8_t>(k);
    }
  return t;
}
inline constexpr std::array<std::array<std::uint8_t, 30>, 8> skip_count = make_skip_count();
static_assert(skip_count[0][0] == 1 && skip_count[0][2] == 5 && skip_count[1][14] == 5);

// ---------------------------------------------------------------------------
// square_state[p mod 30]: the WheelState of p², where every prime starts.
constexpr std::array<std::uint32_t, 30> make_square_state() {
  std::array<std::uint32_t, 30> t{};
  for (std::uint32_t r = 0; r < 30; ++r)
    if (coprime_to_30(r)) t[r] = 8 * wheel_class[r] + wheel_class[r * r % 30];
  return t;
}
inline constexpr std::array<std::uint32_t, 30> square_state = make_square_state();
static_assert(square_state[7] == 13 && square_state[11] == 16 && square_state[29] == 56);

// ---------------------------------------------------------------------------
// The bit that stands for a residue: 7 → bit 0 .. 29 → bit 6, 1 (that is 31) → bit 7.
constexpr std::uint32_t residue_bit(std::uint32_t r) { return r % 30 == 1 ? 7 : wheel_class[r % 30] - 1; }

// clear_mask[((n − 6) mod 30) + 6]: the AND mask that clears n's bit, 0xFF when
// n shares a factor with 30 (nothing to clear). Indexes 0..5 are never used.
constexpr std::array<std::uint8_t, 36> make_clear_mask() {
  std::array<std::uint8_t, 36> t{};
  for (std::uint32_t i = 0; i < 36; ++i)
    t[i] = (i >= 6 && coprime_to_30(i % 30)) ? static_cast<std::uint8_t>(0xFFu & ~(1u << residue_bit(i)))
                                             : std::uint8_t{0xFF};
  return t;
}
inline constexpr std::array<std::uint8_t, 36> clear_mask = make_clear_mask();
static_assert(clear_mask[7] == 0xFE && clear_mask[31] == 0x7F && clear_mask[9] == 0xFF);

// ---------------------------------------------------------------------------
// step_table[state]: cross off the current multiple with `mask`, move
// factor·(p div 15) + addend bytes on, continue in state `next`.
struct WheelStep {
  std::uint8_t mask;
  std::uint8_t factor;
  std::uint8_t addend;
  std::uint8_t next;
};

// Distance from a cofactor coprime to 30 to the next one.
constexpr std::uint32_t cofactor_gap(std::uint32_t w) {
  switch (w) {
    case 1:
    case 23: return 6;
    case 7:
    case 13:
    case 19: return 4;
    default: return 2;  // 11, 17, 29
  }
}

constexpr std::int64_t floor_div30(std::int64_t a) { return a >= 0 ? a / 30 : -((29 - a) / 30); }

// For state 8c + j: p ≡ r = R[c], the current multiple p·w ≡ R[j]. The next
// multiple the wheel represents is p·w' with w' = w + gap(w). With p = 30a + r
// and q = p div 15 = 2a + [r > 15], factor·q + addend is exactly the byte
// distance ⌊(p·w' − 6)/30⌋ − ⌊(p·w − 6)/30⌋.
constexpr std::array<WheelStep, 64> make_step_table() {
  std::array<WheelStep, 64> t{};
  for (std::uint32_t c = 0; c < 8; ++c)
    for (std::uint32_t j = 0; j < 8; ++j) {
      const std::uint32_t r = class_residue[c];
      std::uint32_t w = 1;
      while (r * w % 30 != class_residue[j]) w += 2;
      const std::uint32_t w2 = w + cofactor_gap(w);
      const std::uint32_t factor = cofactor_gap(w) / 2;
      const std::int64_t addend = floor_div30(std::int64_t(r * w2) - 6) - floor_div30(std::int64_t(r * w) - 6) -
                                  std::int64_t(factor) * (r > 15 ? 1 : 0);
      WheelStep& s = t[8 * c + j];
      s.mask = static_cast<std::uint8_t>(0xFFu & ~(1u << residue_bit(class_residue[j])));
      s.factor = static_cast<std::uint8_t>(factor);
      s.addend = static_cast<std::uint8_t>(addend);
      s.next = static_cast<std::uint8_t>(8 * c + wheel_class[r * w2 % 30]);
    }
  return t;
}
inline constexpr std::array<WheelStep, 64> step_table = make_step_table();
// p ≡ 1: 3q + 1 from 1 to 7; p ≡ 11 at 121 (state 16): q + 1 to 143 (state 22).
static_assert(step_table[0].mask == 0x7F && step_table[0].factor == 3 && step_table[0].addend == 1 &&
              step_table[0].next == 1);
static_assert(step_table[16].factor == 1 && step_table[16].addend == 1 && step_table[16].next == 22);
static_assert(step_table[63].factor == 3 && step_table[63].addend == 3 && step_table[63].next == 62);

// The eight states of a class form one cycle. wheel_cycle[c][k] is the state of
// the k-th multiple of one wheel turn that starts at the cofactor 1, so the
// turn visits p·1, p·7, .., p·29 and then advances exactly p bytes.
constexpr std::array<std::array<std::uint8_t, 8>, 8> make_wheel_cycle() {
  std::array<std::array<std::uint8_t, 8>, 8> t{};
  for (std::uint32_t c = 0; c < 8; ++c) {
    std::uint32_t s = 8 * c + wheel_class[class_residue[c]];
    for (std::uint32_t k = 0; k < 8; ++k) {
      t[c][k] = static_cast<std::uint8_t>(s);
      s = step_table[s].next;
    }
  }
  return t;
}
inline constexpr std::array<std::array<std::uint8_t, 8>, 8> wheel_cycle = make_wheel_cycle();

// cycle_index[state]: where a state stands in its class's cycle.
constexpr std::array<std::uint8_t, 64> make_cycle_index() {
  std::array<std::uint8_t, 64> t{};
  for (std::uint32_t c = 0; c < 8; ++c)
    for (std::uint32_t k = 0; k < 8; ++k) t[wheel_cycle[c][k]] = static_cast<std::uint8_t>(k);
  return t;
}
inline constexpr std::array<std::uint8_t, 64> cycle_index = make_cycle_index();
static_assert(wheel_cycle[0][0] == 0 && wheel_cycle[1][0] == 9 && wheel_cycle[1][1] == 13);

// ---------------------------------------------------------------------------
// The long turn: seven wheel turns, the cofactors 1 .. 209, which move exactly
// 7p bytes. The pre-sieve clears every multiple of 7, so the kernel need not
// cross p·w for the eight cofactors w = 7, 49, 77, 91, 119, 133, 161, 203 of
// a long turn that are multiples of 7: 48 crossings instead of 56. A prime
// that crosses whole long turns carries its place in the long turn as its
// state, 8t + k for the cofactor 30t + class_residue[k] (t < 7), in place of
// the WheelState; its class is that of the run it lies in.
constexpr bool long_turn_skips(std::uint32_t t, std::uint32_t k) { return (30 * t + class_residue[k]) % 7 == 0; }
static_assert(long_turn_skips(0, 1) && long_turn_skips(1, 5) && long_turn_skips(3, 0) && long_turn_skips(3, 7) &&
              long_turn_skips(6, 6) && !long_turn_skips(0, 0) && !long_turn_skips(6, 7));

// The long-turn state of the multiple with cofactor m (coprime to 30).
constexpr std::uint32_t long_turn_state(std::uint64_t m) {
  return static_cast<std::uint32_t>(8 * (m % 210 / 30)) + wheel_class[mod30(m)];
}
static_assert(long_turn_state(1) == 0 && long_turn_state(29) == 7 && long_turn_state(209) == 55 &&
              long_turn_state(211) == 0 && long_turn_state(49) == 13);

// ---------------------------------------------------------------------------
// Per-byte tables for the scans over sieved bytes.
constexpr std::array<std::uint8_t, 256> make_bit_count() {
  std::array<std::uint8_t, 256> t{};
  for (std::uint32_t v = 0; v < 256; ++v)
    for (std::uint32_t b = 0; b < 8; ++b) t[v] = static_cast<std::uint8_t>(t[v] + ((v >> b) & 1));
  return t;
}
inline constexpr std::array<std::uint8_t, 256> bit_count = make_bit_count();

// The residue of the highest and of the lowest set bit; 0 for the byte 0.
constexpr std::array<std::uint8_t, 256> make_extreme_residue(bool highest) {
  std::array<std::uint8_t, 256> t{};
  for (std::uint32_t v = 1; v < 256; ++v)
    for (std::uint32_t b = 0; b < 8; ++b) {
      const std::uint32_t bit = highest ? 7 - b : b;
      if ((v >> bit) & 1) {
        t[v] = static_cast<std::uint8_t>(residue[bit]);
        break;
      }
    }
  return t;
}
inline constexpr std::array<std::uint8_t, 256> highest_residue = make_extreme_residue(true);
inline constexpr std::array<std::uint8_t, 256> lowest_residue = make_extreme_residue(false);
static_assert(highest_residue[0x03] == 11 && lowest_residue[0x06] == 11 && lowest_residue[0x80] == 31);

// ---------------------------------------------------------------------------
// Eight bytes read as one little-endian word: bit b stands for the number
// word_offset[b] above the base of the word's first byte. Scans walk the set
// bits of a word, which costs one loop exit per eight bytes instead of one
// per byte.
constexpr std::array<std::uint8_t, 64> make_word_offset() {
  std::array<std::uint8_t, 64> t{};
  for (std::uint32_t b = 0; b < 64; ++b) t[b] = static_cast<std::uint8_t>(30 * (b / 8) + residue[b % 8]);
  return t;
}
inline constexpr std::array<std::uint8_t, 64> word_offset = make_word_offset();
static_assert(word_offset[0] == 7 && word_offset[7] == 31 && word_offset[63] == 241);

// The word of the up to eight bytes at p that lie before the end (available
// bytes); missing ones read as empty.
constexpr std::uint64_t load_word(const std::uint8_t* p, std::uint32_t available) {
  if constexpr (std::endian::native == std::endian::little) {
    // All but the last word of a block: one load.
    if (!std::is_constant_evaluated() && available >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    }
  }
  const std::uint32_t n = available < 8 ? available : 8;
  std::uint64_t w = 0;
  for (std::uint32_t i = 0; i < n; ++i) w |= std::uint64_t{p[i]} << (8 * i);
  return w;
}

// ---------------------------------------------------------------------------
// keep_below(a): the bits whose residue is below a. Callers pass differences
// taken in unsigned 32-bit arithmetic, so a "negative" a keeps every bit.
constexpr std::array<std::uint8_t, 33> make_keep_below() {
  std::array<std::uint8_t, 33> t{};
  for (std::uint32_t a = 0; a <= 32; ++a)
    for (std::uint32_t b = 0; b < 8; ++b)
      if (residue[b] < a) t[a] = static_cast<std::uint8_t>(t[a] | (1u << b));
  return t;
}
inline constexpr std::array<std::uint8_t, 33> keep_below_table = make_keep_below();

constexpr std::uint8_t keep_below(std::uint32_t a) { return a >= 32 ? std::uint8_t{0xFF} : keep_below_table[a]; }
static_assert(keep_below(7) == 0x00 && keep_below(8) == 0x01 && keep_below(31) == 0x7F && keep_below(32) == 0xFF);

// ---------------------------------------------------------------------------
// The position word: WheelState << 24 | byte offset.
inline constexpr std::uint32_t offset_bits = 24;
inline constexpr std::uint32_t max_offset = (1u << offset_bits) - 1;

constexpr std::uint32_t make_position(std::uint32_t state, std::uint32_t offset) {
  return state << offset_bits | offset;
}
constexpr std::uint32_t position_state(std::uint32_t position) { return position >> offset_bits; }
constexpr std::uint32_t position_offset(std::uint32_t position) { return position & max_offset; }

// ---------------------------------------------------------------------------
// Exact integer square root, ⌊√x⌋. A double alone is off by one near 2^63,
// where a prime equal to the root must still be found.
constexpr std::uint64_t isqrt(std::uint64_t x) {
  if (x == 0) return 0;
  std::uint64_t r = 0;
  if (std::is_constant_evaluated()) {
    // Newton's method from above for compile-time use.
    r = x;
    std::uint64_t y = r / 2 + (r & 1);  // (r + 1) / 2 without passing 2^64
    while (y < r) {
      r = y;
      y = (r + x / r) / 2;
    }
    return r;
  }
  r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(x)));
  while (r > 0xFFFFFFFFull || r * r > x) --r;
  while (r < 0xFFFFFFFFull && (r + 1) * (r + 1) <= x) ++r;
  return r;
}
static_assert(isqrt(99) == 9 && isqrt(100) == 10 && isqrt(~std::uint64_t{0}) == 0xFFFFFFFFu);

}  // namespace sivotka
