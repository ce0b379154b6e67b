// The tables of the large primes' bucket entries, generated at compile time
// from their rules: where the filing puts a prime's first entry (the next
// cofactor that needs crossing), and the steps of the passes, which cross a
// multiple and move on to the next whose cofactor is prime to 210.
#pragma once

#include <array>
#include <cstdint>

#include "engine/buckets.hpp"
#include "engine/compiler.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

// For a cofactor w by w mod 30030 (30 · 7 · 11 · 13): the distance to the
// next cofactor that is prime to 30 and has none of the factors 7, 11 and 13
// (always pre-sieved), at most 22. The multiples in between are cleared by the
// pre-sieve anyway; far primes often have one or two multiples in the range,
// so starting at the first one that needs crossing drops many of them.
inline constexpr std::uint32_t cofactor_period = 30030;

constexpr std::array<std::uint8_t, cofactor_period> make_next_needed() {
  std::array<std::uint8_t, cofactor_period> t{};
  for (std::uint32_t r = 0; r < cofactor_period; ++r) {
    std::uint32_t d = 0;
    for (;; ++d) {
      const std::uint32_t x = (r + d) % cofactor_period;
      if (coprime_to_30(x % 30) && x % 7 != 0 && x % 11 != 0 && x % 13 != 0) break;
    }
    t[r] = static_cast<std::uint8_t>(d);
  }
  return t;
}
inline constexpr std::array<std::uint8_t, cofactor_period> next_needed = make_next_needed();
static_assert(next_needed[1] == 0 && next_needed[7] == 10 && next_needed[30029] == 0);

// The bucket primes step over the multiples whose cofactor is prime to 210,
// not only to 30: a multiple of 7 is cleared by the pre-sieve pattern in any
// case, and leaving those out saves one crossing (and often one entry visit)
// in seven. The 48 cofactors prime to 210 make a turn of 7p bytes.
inline constexpr std::uint32_t turn_cofactors = 48;

constexpr bool coprime_to_210(std::uint32_t n) { return coprime_to_30(n % 30) && n % 7 != 0; }

constexpr std::array<std::uint8_t, turn_cofactors> make_turn_cofactor() {
  std::array<std::uint8_t, turn_cofactors> t{};
  std::uint32_t n = 0;
  for (std::uint32_t w = 1; w < 210; ++w)
    if (coprime_to_210(w)) t[n++] = static_cast<std::uint8_t>(w);
  return t;
}
inline constexpr std::array<std::uint8_t, turn_cofactors> turn_cofactor = make_turn_cofactor();
static_assert(turn_cofactor[0] == 1 && turn_cofactor[1] == 11 && turn_cofactor[47] == 209);

// turn_index[w mod 210]: the place of a cofactor prime to 210 in the turn.
constexpr std::array<std::uint8_t, 210> make_turn_index() {
  std::array<std::uint8_t, 210> t{};
  for (std::uint32_t k = 0; k < turn_cofactors; ++k) t[turn_cofactor[k]] = static_cast<std::uint8_t>(k);
  return t;
}
inline constexpr std::array<std::uint8_t, 210> turn_index = make_turn_index();

// The filing's table: for w by w mod 30030, the distance d to the next
// cofactor that needs crossing (bits 0 .. 4); in bits 5 .. 7, half the
// distance from that one to the one after it, capped at 7; and in bits
// 8 .. 13 the place of the cofactor w + d in the turn. The pre-sieve clears
// the multiples of 17 too: a prime whose only multiple left in the range has
// a cofactor 17k is dropped (in a short range high up most entries meet one
// multiple, and one in 17 of those is such). The capped distance only makes
// that test drop fewer primes, never one that has a multiple to cross; the entry
// that stays still starts at the multiple with the factor 17, a redundant
// crossing, since moving it would cost a second table read. One entry more
// at the end lets a gather read each entry as four bytes.
constexpr std::array<std::uint16_t, cofactor_period + 1> make_filing_code() {
  std::array<std::uint16_t, cofactor_period + 1> t{};
  for (std::uint32_t r = 0; r < cofactor_period; ++r) {
    const std::uint32_t d = next_needed[r];
    const std::uint32_t after = (r + d + 1) % cofactor_period;
    const std::uint32_t gap = 1 + next_needed[after];
    const std::uint32_t half = gap / 2 < 7 ? gap / 2 : 7;
    t[r] = static_cast<std::uint16_t>(d | half << 5 | std::uint32_t{turn_index[(r + d) % 210]} << 8);
  }
  return t;
}
inline constexpr std::array<std::uint16_t, cofactor_period + 1> filing_code = make_filing_code();
static_assert(filing_code[1] == (0 | 7 << 5 | 0 << 8) && filing_code[17] == (0 | 1 << 5 | 3 << 8) &&
              (filing_code[7] & 31) == 10 && filing_code[7] >> 8 == 3);

// A bucket entry's state is 128·class(p) + k for the multiple with the k-th
// cofactor of the turn (k < 48: each class's steps start at a multiple of
// 128, so that the near pass's steps, laid out over 128 places, are indexed
// by the state itself). bucket_step[state] crosses it and moves on to the
// cofactor k + 1 (k = 47 goes on to 211, the first of the next turn): with
// p = 30a + r and q = p div 15 = 2a + [r > 15], factor·q + addend is exactly
// the byte distance ⌊(p·w' − 6)/30⌋ − ⌊(p·w − 6)/30⌋, which depends on p only
// through q and r. The pass walks a class's steps with a pointer: the next
// step is known before the current one is loaded, so the steps form no chain
// through memory. The passes read the tables built from this one, near_step
// and far_step; of far_step only 48 places of each 128 are ever read.
inline constexpr std::uint32_t turn_stride = 128;

constexpr std::array<WheelStep, 8 * turn_stride> make_bucket_step() {
  std::array<WheelStep, 8 * turn_stride> t{};
  for (std::uint32_t c = 0; c < 8; ++c)
    for (std::uint32_t k = 0; k < turn_cofactors; ++k) {
      const std::uint32_t r = class_residue[c];
      const std::uint32_t w = turn_cofactor[k];
      const std::uint32_t w2 = k + 1 < turn_cofactors ? turn_cofactor[k + 1] : 211;
      const std::uint32_t factor = (w2 - w) / 2;
      const std::int64_t addend = floor_div30(std::int64_t(r * w2) - 6) - floor_div30(std::int64_t(r * w) - 6) -
                                  std::int64_t(factor) * (r > 15 ? 1 : 0);
      WheelStep& s = t[turn_stride * c + k];
      s.mask = static_cast<std::uint8_t>(0xFFu & ~(1u << residue_bit(r * w % 30)));
      s.factor = static_cast<std::uint8_t>(factor);
      s.addend = static_cast<std::uint8_t>(addend);
      s.next = 0;
    }
  return t;
}
inline constexpr std::array<WheelStep, 8 * turn_stride> bucket_step = make_bucket_step();

// The steps of the near pass: each class's turn laid out again and again
// over its 128 places, so that a visit entering at place k < 48 walks on from
// it without wrapping round, as long as it crosses at most 80 multiples
// (straight_crossings; see sieve_buckets). The `next` of place j is j mod 48,
// the place in the turn that a refiled entry keeps.
inline constexpr std::uint32_t straight_crossings = turn_stride - turn_cofactors;

constexpr std::array<WheelStep, 8 * turn_stride> make_near_step() {
  std::array<WheelStep, 8 * turn_stride> t{};
  for (std::uint32_t c = 0; c < 8; ++c)
    for (std::uint32_t j = 0; j < turn_stride; ++j) {
      WheelStep s = bucket_step[turn_stride * c + j % turn_cofactors];
      s.next = static_cast<std::uint8_t>(j % turn_cofactors);
      t[turn_stride * c + j] = s;
    }
  return t;
}
inline constexpr std::array<WheelStep, 8 * turn_stride> near_step = make_near_step();
static_assert(near_step[turn_stride + turn_cofactors + 3].factor == bucket_step[turn_stride + 3].factor &&
              near_step[turn_stride + turn_cofactors + 3].next == 3);

// A near entry refiled at a new place in the turn and a new offset in its
// window. The low 31 bits of an entry are its offset and its place (below
// 48, in seven bits); the rest, the class and p div 15, stays. The AND's
// constant is a 32-bit one sign-extended, an immediate operand.
SIVOTKA_ALWAYS_INLINE constexpr BucketEntry refiled_entry(BucketEntry entry, std::uint32_t place,
                                                          std::uint32_t offset) {
  constexpr BucketEntry kept = ~BucketEntry{0x7FFFFFFF};
  static_assert(kept == static_cast<BucketEntry>(std::int64_t{INT32_MIN}));
  return (entry & kept) | (place << entry_state_shift | offset);
}
static_assert(turn_stride == 128 && entry_prime_shift - entry_state_shift == 10 && entry_state_shift + 7 == 31);
static_assert(refiled_entry(make_entry(0x3FFFFFFF, 7 * turn_stride + 47, 0xFFFFFF), 5, 9) ==
                  make_entry(0x3FFFFFFF, 7 * turn_stride + 5, 9) &&
              refiled_entry(make_entry(1, 6 * turn_stride + 40, 3), 0, 0xFFFFFF) ==
                  make_entry(1, 6 * turn_stride, 0xFFFFFF));

// A step of a far prime: the same as bucket_step, with what it adds to the
// entry's state field (to the next multiple's state: + 1, or − 47 at the end
// of the turn) already shifted into place, wrapping modulo 2^64 when negative.
struct FarStep {
  BucketEntry advance;
  std::uint8_t mask;
  std::uint8_t factor;
  std::uint8_t addend;
};

constexpr std::array<FarStep, 8 * turn_stride> make_far_step() {
  std::array<FarStep, 8 * turn_stride> t{};
  for (std::uint32_t state = 0; state < 8 * turn_stride; ++state) {
    const WheelStep& s = bucket_step[state];
    const std::uint32_t k = state % turn_stride;
    const BucketEntry up = BucketEntry{1} << entry_state_shift;
    t[state] =
        FarStep{k + 1 < turn_cofactors ? up : BucketEntry{0} - (turn_cofactors - 1) * up, s.mask, s.factor, s.addend};
  }
  return t;
}
inline constexpr std::array<FarStep, 8 * turn_stride> far_step = make_far_step();
static_assert(entry_state(make_entry(5, turn_stride + 47, 9) + far_step[turn_stride + 47].advance) == turn_stride &&
              entry_state(make_entry(5, turn_stride + 3, 9) + far_step[turn_stride + 3].advance) == turn_stride + 4);

// The far steps as one word each, for the far pass four entries at a time:
// the advance, a multiple of 2^24 (the state's place in the entry), with the
// mask, the factor and the addend in its low three bytes.
constexpr std::array<std::uint64_t, 8 * turn_stride> make_far_word() {
  std::array<std::uint64_t, 8 * turn_stride> t{};
  for (std::uint32_t state = 0; state < 8 * turn_stride; ++state) {
    const FarStep& s = far_step[state];
    t[state] = s.advance | std::uint64_t{s.addend} << 16 | std::uint64_t{s.factor} << 8 | s.mask;
  }
  return t;
}
inline constexpr std::array<std::uint64_t, 8 * turn_stride> far_word = make_far_word();
static_assert((far_step[turn_stride + 47].advance & entry_offset_bits) == 0 &&
              (far_word[turn_stride + 47] & ~entry_offset_bits) == far_step[turn_stride + 47].advance &&
              (far_word[0] & 0xFF) == far_step[0].mask && (far_word[0] >> 8 & 0xFF) == far_step[0].factor &&
              (far_word[0] >> 16 & 0xFF) == far_step[0].addend);

constexpr std::uint32_t largest_addend() {
  std::uint32_t a = 0;
  for (const WheelStep& s : bucket_step) a = s.addend > a ? s.addend : a;  // 0 in the unused places
  return a;
}
// The largest gap between cofactors prime to 210 is 10: factor 5.
static_assert(largest_addend() <= 5);
// p ≡ 1 (class 0) from 1·p to 11·p is 5q + 1 bytes: for p = 31 (q = 2),
// (341 − 6) div 30 − (31 − 6) div 30 = 11.
static_assert(bucket_step[0].factor == 5 && bucket_step[0].addend == 1 && bucket_step[0].mask == 0x7F);

// next_turn_cofactor[w mod 210]: the distance from w to the next cofactor
// prime to 210, 0 when w is one.
constexpr std::array<std::uint8_t, 210> make_next_turn_cofactor() {
  std::array<std::uint8_t, 210> t{};
  for (std::uint32_t w = 0; w < 210; ++w) {
    std::uint32_t d = 0;
    while (!coprime_to_210((w + d) % 210)) ++d;
    t[w] = static_cast<std::uint8_t>(d);
  }
  return t;
}
inline constexpr std::array<std::uint8_t, 210> next_turn_cofactor = make_next_turn_cofactor();
static_assert(next_turn_cofactor[1] == 0 && next_turn_cofactor[2] == 9 && next_turn_cofactor[209] == 0);

// The class of an odd residue r mod 30 by r div 2, for the byte shuffle of
// the filing in AVX2.
constexpr std::array<std::uint8_t, 16> make_class_by_half() {
  std::array<std::uint8_t, 16> t{};
  for (std::uint32_t h = 0; h < 15; ++h) t[h] = static_cast<std::uint8_t>(wheel_class[2 * h + 1]);
  return t;
}
inline constexpr std::array<std::uint8_t, 16> class_by_half = make_class_by_half();

}  // namespace sivotka
