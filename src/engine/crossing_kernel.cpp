#include "engine/crossing_kernel.hpp"

#include <cstddef>

#include "engine/compiler.hpp"
#include "engine/engine_sizes.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {
namespace {

// The wheel turn of a prime of class C with q = p div 15: the byte offsets
// o1 .. o7 of its multiples with the cofactors 7 .. 29 from the one with the
// cofactor 1, and the turn's length, p bytes. Only the offsets are needed,
// not the steps between them: fewer values than registers.
struct WheelTurn {
  std::size_t o1, o2, o3, o4, o5, o6, o7, turn;
};
template <unsigned C>
SIVOTKA_ALWAYS_INLINE WheelTurn wheel_turn(const std::size_t q) {
  constexpr const std::array<std::uint8_t, 8>& cycle = wheel_cycle[C];
#define SIVOTKA_STEP(j) (std::size_t{step_table[cycle[j]].factor} * q + step_table[cycle[j]].addend)
  WheelTurn w{};
  w.o1 = SIVOTKA_STEP(0);
  w.o2 = w.o1 + SIVOTKA_STEP(1);
  w.o3 = w.o2 + SIVOTKA_STEP(2);
  w.o4 = w.o3 + SIVOTKA_STEP(3);
  w.o5 = w.o4 + SIVOTKA_STEP(4);
  w.o6 = w.o5 + SIVOTKA_STEP(5);
  w.o7 = w.o6 + SIVOTKA_STEP(6);
  w.turn = w.o7 + SIVOTKA_STEP(7);
#undef SIVOTKA_STEP
  return w;
}
// The masks that clear the eight multiples of a turn of class C.
template <unsigned C>
inline constexpr std::array<std::uint8_t, 8> turn_mask = {
    step_table[wheel_cycle[C][0]].mask, step_table[wheel_cycle[C][1]].mask, step_table[wheel_cycle[C][2]].mask,
    step_table[wheel_cycle[C][3]].mask, step_table[wheel_cycle[C][4]].mask, step_table[wheel_cycle[C][5]].mask,
    step_table[wheel_cycle[C][6]].mask, step_table[wheel_cycle[C][7]].mask};
// The offset of multiple k of the turn.
SIVOTKA_ALWAYS_INLINE std::size_t offset_in_turn(unsigned k, std::size_t o1, std::size_t o2, std::size_t o3,
                                                 std::size_t o4, std::size_t o5, std::size_t o6, std::size_t o7) {
  switch (k) {
    case 0: return 0;
    case 1: return o1;
    case 2: return o2;
    case 3: return o3;
    case 4: return o4;
    case 5: return o5;
    case 6: return o6;
    default: return o7;
  }
}

// Crosses the multiples of one prime of class C (p ≡ class_residue[C] mod 30)
// from byte i of the block on, entering its wheel cycle at position k, and
// returns the position of the first multiple beyond the block.
//
// One wheel turn, from the multiple with cofactor 1 to the one with cofactor
// 31, moves exactly p bytes and crosses eight multiples at fixed offsets 0,
// o1 .. o7 below p. The kernel keeps the start of the turn (`base`, which for
// the turn it enters at multiple k lies o_k before i, perhaps before the
// block: the sums base + o_j it uses are the true offsets all the same, in
// unsigned arithmetic). While base + o7 is inside the block the whole turn is
// crossed with no bound check; in the turn it enters and in the last one it
// tests each multiple before crossing it.
// The crossing loops are laid out by hand, a turn's multiples in rows, so that
// the unrolled structure stays visible; the formatter leaves them alone.
// clang-format off
template <unsigned C, bool spill>
SIVOTKA_ALWAYS_INLINE std::uint32_t cross_class(std::uint8_t* const block, const std::size_t len, const std::size_t i,
                                                const std::size_t q, const unsigned k) {
  constexpr const std::array<std::uint8_t, 8>& cycle = wheel_cycle[C];
  const auto [o1, o2, o3, o4, o5, o6, o7, turn] = wheel_turn<C>(q);
  const std::size_t fast_end = len > o7 ? len - o7 : 0;
  constexpr std::size_t o0 = 0;
  constexpr std::uint8_t m0 = turn_mask<C>[0], m1 = turn_mask<C>[1], m2 = turn_mask<C>[2], m3 = turn_mask<C>[3];
  constexpr std::uint8_t m4 = turn_mask<C>[4], m5 = turn_mask<C>[5], m6 = turn_mask<C>[6], m7 = turn_mask<C>[7];

// The eight multiples of the turn that starts at base.
#define SIVOTKA_CROSS_TURN                                                                  \
  block[base] &= m0, block[base + o1] &= m1, block[base + o2] &= m2, block[base + o3] &= m3, \
      block[base + o4] &= m4, block[base + o5] &= m5, block[base + o6] &= m6, block[base + o7] &= m7

// Leave the block when multiple j of the turn lies beyond it, else cross it.
#define SIVOTKA_CROSS_OR_LEAVE(j)                                                             \
  if (base + o##j >= len) return make_position(cycle[j], static_cast<std::uint32_t>(base + o##j - len)); \
  block[base + o##j] &= m##j

  std::size_t base = i - offset_in_turn(k, o1, o2, o3, o4, o5, o6, o7);
  if constexpr (spill) {
    // The bytes after the block belong to the same window and are sieved
    // there later, so the turns need not stop at the block's end: the turn
    // it enters is crossed from multiple k on, then whole turns while one
    // begins inside the block. It leaves at the start of a turn, less than
    // p bytes past the end, so the next block enters at multiple 0, the
    // entry switch is predictable, and no crossing is checked.
    switch (k) {
      case 0: break;
      case 1: block[base + o1] &= m1; [[fallthrough]];
      case 2: block[base + o2] &= m2; [[fallthrough]];
      case 3: block[base + o3] &= m3; [[fallthrough]];
      case 4: block[base + o4] &= m4; [[fallthrough]];
      case 5: block[base + o5] &= m5; [[fallthrough]];
      case 6: block[base + o6] &= m6; [[fallthrough]];
      default: block[base + o7] &= m7; base += turn;
    }
    for (; base < len; base += turn) {
      SIVOTKA_CROSS_TURN;
    }
    return make_position(cycle[0], static_cast<std::uint32_t>(base - len));
  }
  // The turn it enters, from multiple k on.
  switch (k) {
    case 0:
      if (base < fast_end) break;  // a whole turn: the loop below takes it
      SIVOTKA_CROSS_OR_LEAVE(0);
      [[fallthrough]];
    case 1:
      SIVOTKA_CROSS_OR_LEAVE(1);
      [[fallthrough]];
    case 2:
      SIVOTKA_CROSS_OR_LEAVE(2);
      [[fallthrough]];
    case 3:
      SIVOTKA_CROSS_OR_LEAVE(3);
      [[fallthrough]];
    case 4:
      SIVOTKA_CROSS_OR_LEAVE(4);
      [[fallthrough]];
    case 5:
      SIVOTKA_CROSS_OR_LEAVE(5);
      [[fallthrough]];
    case 6:
      SIVOTKA_CROSS_OR_LEAVE(6);
      [[fallthrough]];
    default:
      SIVOTKA_CROSS_OR_LEAVE(7);
      base += turn;
  }
  // base + o7 < len: all eight multiples of the turn lie in the block.
  for (; base < fast_end; base += turn) {
    SIVOTKA_CROSS_TURN;
  }
  // The last turn: base + o7 lies beyond the block, so it leaves by then.
  SIVOTKA_CROSS_OR_LEAVE(0);
  SIVOTKA_CROSS_OR_LEAVE(1);
  SIVOTKA_CROSS_OR_LEAVE(2);
  SIVOTKA_CROSS_OR_LEAVE(3);
  SIVOTKA_CROSS_OR_LEAVE(4);
  SIVOTKA_CROSS_OR_LEAVE(5);
  SIVOTKA_CROSS_OR_LEAVE(6);
  return make_position(cycle[7], static_cast<std::uint32_t>(base + o7 - len));
#undef SIVOTKA_CROSS_OR_LEAVE
#undef SIVOTKA_CROSS_TURN
}

// The same for a prime that crosses whole long turns (wheel_tables.hpp):
// seven wheel turns, 7p bytes, of which it crosses the 48 multiples whose
// cofactor is prime to 7 (the pre-sieve has cleared the others). Multiple
// (t, k) of a long turn lies t·p + o_k bytes after its start, since each
// wheel turn moves exactly p bytes; its position word holds the long-turn
// state 8t + k. With spill, a long turn that begins inside the block is
// crossed whole, so the caller guarantees 7p bytes of the window after it.
template <unsigned C, bool spill>
SIVOTKA_ALWAYS_INLINE std::uint32_t cross_long(std::uint8_t* const block, const std::size_t len, const std::size_t i,
                                               const std::size_t q, const unsigned state) {
  const auto [o1, o2, o3, o4, o5, o6, o7, turn] = wheel_turn<C>(q);
  const std::size_t long_turn = 7 * turn;
  constexpr std::size_t o0 = 0;
  constexpr std::uint8_t m0 = turn_mask<C>[0], m1 = turn_mask<C>[1], m2 = turn_mask<C>[2], m3 = turn_mask<C>[3];
  constexpr std::uint8_t m4 = turn_mask<C>[4], m5 = turn_mask<C>[5], m6 = turn_mask<C>[6], m7 = turn_mask<C>[7];

#define SIVOTKA_LONG_AT(t, k) (base + (t) * turn + o##k)
// Multiple (t, k) of the long turn that starts at base, unless a multiple of 7.
#define SIVOTKA_LONG_CROSS(t, k) \
  if constexpr (!long_turn_skips(t, k)) block[SIVOTKA_LONG_AT(t, k)] &= m##k;
// Leave the block when multiple (t, k) lies beyond it, else cross it. A
// multiple of 7 is neither: a later multiple of the turn, or the last one
// (209, prime to 7), tests the end in its place.
#define SIVOTKA_LONG_OR_LEAVE(t, k)                                                           \
  if constexpr (!long_turn_skips(t, k)) {                                                     \
    const std::size_t at = SIVOTKA_LONG_AT(t, k);                                             \
    if (at >= len) return make_position(8 * (t) + (k), static_cast<std::uint32_t>(at - len)); \
    block[at] &= m##k;                                                                        \
  }
// The entry at multiple (t, k): its case of the switch, falling through to
// the turn's later multiples; crossed as such, or tested first.
#define SIVOTKA_LONG_CASE(t, k) \
  case 8 * (t) + (k):           \
    SIVOTKA_LONG_CROSS(t, k)    \
    [[fallthrough]];
#define SIVOTKA_LONG_TEST(t, k) \
  case 8 * (t) + (k):           \
    SIVOTKA_LONG_OR_LEAVE(t, k) \
    [[fallthrough]];
// The cases of wheel turn t, and wheel turn t with each multiple tested.
#define SIVOTKA_LONG_CASES(t)                                                                                  \
  SIVOTKA_LONG_CASE(t, 0) SIVOTKA_LONG_CASE(t, 1) SIVOTKA_LONG_CASE(t, 2) SIVOTKA_LONG_CASE(t, 3)              \
  SIVOTKA_LONG_CASE(t, 4) SIVOTKA_LONG_CASE(t, 5) SIVOTKA_LONG_CASE(t, 6) SIVOTKA_LONG_CASE(t, 7)
#define SIVOTKA_LONG_TESTS(t)                                                                                  \
  SIVOTKA_LONG_TEST(t, 0) SIVOTKA_LONG_TEST(t, 1) SIVOTKA_LONG_TEST(t, 2) SIVOTKA_LONG_TEST(t, 3)              \
  SIVOTKA_LONG_TEST(t, 4) SIVOTKA_LONG_TEST(t, 5) SIVOTKA_LONG_TEST(t, 6) SIVOTKA_LONG_TEST(t, 7)
#define SIVOTKA_LONG_TESTED_TURN(t)                                                                            \
  SIVOTKA_LONG_OR_LEAVE(t, 0) SIVOTKA_LONG_OR_LEAVE(t, 1) SIVOTKA_LONG_OR_LEAVE(t, 2) SIVOTKA_LONG_OR_LEAVE(t, 3) \
  SIVOTKA_LONG_OR_LEAVE(t, 4) SIVOTKA_LONG_OR_LEAVE(t, 5) SIVOTKA_LONG_OR_LEAVE(t, 6) SIVOTKA_LONG_OR_LEAVE(t, 7)
// A whole long turn from base: wheel turn t from at = block + base + t·p, at
// advanced after each turn and hidden from the optimizer, which would
// otherwise keep the 48 sums t·p + o_k, more than there are registers.
#define SIVOTKA_LONG_CROSS_AT(t, k) \
  if constexpr (!long_turn_skips(t, k)) at[o##k] &= m##k;
#define SIVOTKA_LONG_WHEEL_TURN(t)                                                                                   \
  SIVOTKA_LONG_CROSS_AT(t, 0) SIVOTKA_LONG_CROSS_AT(t, 1) SIVOTKA_LONG_CROSS_AT(t, 2) SIVOTKA_LONG_CROSS_AT(t, 3)    \
  SIVOTKA_LONG_CROSS_AT(t, 4) SIVOTKA_LONG_CROSS_AT(t, 5) SIVOTKA_LONG_CROSS_AT(t, 6) SIVOTKA_LONG_CROSS_AT(t, 7)    \
  at += turn;                                                                                                        \
  SIVOTKA_OPAQUE(at);
#define SIVOTKA_CROSS_LONG_TURN                                                                                      \
  {                                                                                                                  \
    std::uint8_t* at = block + base;                                                                                 \
    SIVOTKA_LONG_WHEEL_TURN(0) SIVOTKA_LONG_WHEEL_TURN(1) SIVOTKA_LONG_WHEEL_TURN(2) SIVOTKA_LONG_WHEEL_TURN(3)      \
    SIVOTKA_LONG_WHEEL_TURN(4) SIVOTKA_LONG_WHEEL_TURN(5) SIVOTKA_LONG_WHEEL_TURN(6)                                 \
  }

  std::size_t base = i - (state >> 3) * turn - offset_in_turn(state & 7, o1, o2, o3, o4, o5, o6, o7);
  if constexpr (spill) {
    // As in cross_class: the long turn it enters from multiple (t, k) on,
    // then whole long turns while one begins inside the block; it leaves at
    // the start of a long turn, less than 7p bytes past the end.
    switch (state) {
      case 0: break;
      SIVOTKA_LONG_CASE(0, 1) SIVOTKA_LONG_CASE(0, 2) SIVOTKA_LONG_CASE(0, 3) SIVOTKA_LONG_CASE(0, 4)
      SIVOTKA_LONG_CASE(0, 5) SIVOTKA_LONG_CASE(0, 6) SIVOTKA_LONG_CASE(0, 7)
      SIVOTKA_LONG_CASES(1) SIVOTKA_LONG_CASES(2) SIVOTKA_LONG_CASES(3) SIVOTKA_LONG_CASES(4) SIVOTKA_LONG_CASES(5)
      SIVOTKA_LONG_CASE(6, 0) SIVOTKA_LONG_CASE(6, 1) SIVOTKA_LONG_CASE(6, 2) SIVOTKA_LONG_CASE(6, 3)
      SIVOTKA_LONG_CASE(6, 4) SIVOTKA_LONG_CASE(6, 5) SIVOTKA_LONG_CASE(6, 6)
      default:
        block[SIVOTKA_LONG_AT(6, 7)] &= m7;
        base += long_turn;
    }
    for (; base < len; base += long_turn) {
      SIVOTKA_CROSS_LONG_TURN
    }
    return make_position(0, static_cast<std::uint32_t>(base - len));
  }
  const std::size_t last = 6 * turn + o7;
  const std::size_t fast_end = len > last ? len - last : 0;
  switch (state) {
    case 0:
      if (base < fast_end) break;  // a whole long turn: the loop below takes it
      SIVOTKA_LONG_OR_LEAVE(0, 0)
      [[fallthrough]];
    SIVOTKA_LONG_TEST(0, 1) SIVOTKA_LONG_TEST(0, 2) SIVOTKA_LONG_TEST(0, 3) SIVOTKA_LONG_TEST(0, 4)
    SIVOTKA_LONG_TEST(0, 5) SIVOTKA_LONG_TEST(0, 6) SIVOTKA_LONG_TEST(0, 7)
    SIVOTKA_LONG_TESTS(1) SIVOTKA_LONG_TESTS(2) SIVOTKA_LONG_TESTS(3) SIVOTKA_LONG_TESTS(4) SIVOTKA_LONG_TESTS(5)
    SIVOTKA_LONG_TEST(6, 0) SIVOTKA_LONG_TEST(6, 1) SIVOTKA_LONG_TEST(6, 2) SIVOTKA_LONG_TEST(6, 3)
    SIVOTKA_LONG_TEST(6, 4) SIVOTKA_LONG_TEST(6, 5) SIVOTKA_LONG_TEST(6, 6)
    default:
      SIVOTKA_LONG_OR_LEAVE(6, 7)
      base += long_turn;
  }
  for (; base < fast_end; base += long_turn) {
    SIVOTKA_CROSS_LONG_TURN
  }
  // The last long turn: its last multiple lies beyond the block.
  SIVOTKA_LONG_TESTED_TURN(0) SIVOTKA_LONG_TESTED_TURN(1) SIVOTKA_LONG_TESTED_TURN(2) SIVOTKA_LONG_TESTED_TURN(3)
  SIVOTKA_LONG_TESTED_TURN(4) SIVOTKA_LONG_TESTED_TURN(5)
  SIVOTKA_LONG_OR_LEAVE(6, 0) SIVOTKA_LONG_OR_LEAVE(6, 1) SIVOTKA_LONG_OR_LEAVE(6, 2) SIVOTKA_LONG_OR_LEAVE(6, 3)
  SIVOTKA_LONG_OR_LEAVE(6, 4) SIVOTKA_LONG_OR_LEAVE(6, 5) SIVOTKA_LONG_OR_LEAVE(6, 6)
  return make_position(8 * 6 + 7, static_cast<std::uint32_t>(SIVOTKA_LONG_AT(6, 7) - len));
#undef SIVOTKA_CROSS_LONG_TURN
#undef SIVOTKA_LONG_WHEEL_TURN
#undef SIVOTKA_LONG_TESTED_TURN
#undef SIVOTKA_LONG_TESTS
#undef SIVOTKA_LONG_CASES
#undef SIVOTKA_LONG_CROSS_AT
#undef SIVOTKA_LONG_TEST
#undef SIVOTKA_LONG_CASE
#undef SIVOTKA_LONG_OR_LEAVE
#undef SIVOTKA_LONG_CROSS
#undef SIVOTKA_LONG_AT
}

// clang-format on

// Phase 2 of a pass: a prime with a few multiples per pass at most, crossed
// one at a time. An offset at or beyond the end only moves one pass closer;
// the subtraction cannot borrow from the state bits.
SIVOTKA_ALWAYS_INLINE void cross_few(std::uint8_t* const block, const std::uint32_t len, SievePrimeEntry* const e) {
  std::uint32_t offset = position_offset(e->position);
  if (offset >= len) {
    e->position -= len;
    return;
  }
  std::uint32_t state = position_state(e->position);
  const std::uint32_t q = e->prime / 15;
  do {
    const WheelStep step = step_table[state];
    block[offset] &= step.mask;
    offset += step.factor * q + step.addend;
    state = step.next;
  } while (offset < len);
  e->position = make_position(state, offset - len);
}

}  // namespace

// Crosses off, in the len bytes at block, the multiples of the primes of
// class C from e to end while prime <= root (ascending, so the first one
// above root ends the run). Each position counts from block on entry and
// from block + len on return. The primes up to long_max (whose positions
// hold long-turn states) cross long turns; the others up to twice the length
// have many multiples per pass and go through the class's unrolled turns;
// the larger ones a few at most, one at a time. With spill, room bytes
// follow the block that take crossings for later: the primes up to room (a
// turn of p bytes) may cross their last turn past the end, and those up to
// long_max, at most room / 7, their last long turn.
template <unsigned C, bool spill>
static void cross_run(std::uint8_t* const block, const std::uint32_t len, SievePrimeEntry* e,
                      SievePrimeEntry* const end, const std::uint32_t root, const std::uint32_t long_max,
                      const std::uint32_t room) {
  const std::uint32_t long_end = long_max < root ? long_max : root;
  for (; e != end && e->prime <= long_end; ++e)
    e->position =
        cross_long<C, spill>(block, len, position_offset(e->position), e->prime / 15, position_state(e->position));
  if constexpr (spill) {
    const std::uint32_t spill_end = room < root ? room : root;
    for (; e != end && e->prime <= spill_end; ++e)
      e->position = cross_class<C, true>(block, len, position_offset(e->position), e->prime / 15,
                                         cycle_index[position_state(e->position)]);
  }
  const std::uint32_t unrolled_end = 2 * len < root ? 2 * len : root;
  for (; e != end && e->prime <= unrolled_end; ++e)
    e->position = cross_class<C, false>(block, len, position_offset(e->position), e->prime / 15,
                                        cycle_index[position_state(e->position)]);
  for (; e != end && e->prime <= root; ++e) cross_few(block, len, e);
}

// The eight runs of a tier, class by class: run c from begins[c] to ends[c].
template <bool spill>
SIVOTKA_ALWAYS_INLINE static void cross_runs(std::uint8_t* const block, const std::uint32_t len,
                                             SievePrimeEntry* const* const begins, SievePrimeEntry* const* const ends,
                                             const std::uint32_t root, const std::uint32_t long_max,
                                             const std::uint32_t room) {
  cross_run<0, spill>(block, len, begins[0], ends[0], root, long_max, room);
  cross_run<1, spill>(block, len, begins[1], ends[1], root, long_max, room);
  cross_run<2, spill>(block, len, begins[2], ends[2], root, long_max, room);
  cross_run<3, spill>(block, len, begins[3], ends[3], root, long_max, room);
  cross_run<4, spill>(block, len, begins[4], ends[4], root, long_max, room);
  cross_run<5, spill>(block, len, begins[5], ends[5], root, long_max, room);
  cross_run<6, spill>(block, len, begins[6], ends[6], root, long_max, room);
  cross_run<7, spill>(block, len, begins[7], ends[7], root, long_max, room);
}

void cross_piece(SievePrimeEntry* const* runs, std::uint8_t* piece, std::uint32_t len, std::uint64_t last_number,
                 std::uint32_t long_max, std::uint32_t room) {
  const auto root = static_cast<std::uint32_t>(isqrt(last_number));
  // The primes that cross wheel turns spill only up to room (cross_run).
  const std::uint64_t overshoot = std::uint64_t{7} * (root < long_max ? root : long_max);
  if (room != 0 && overshoot <= room)
    cross_runs<true>(piece, len, runs, runs + 1, root, long_max, room);
  else
    cross_runs<false>(piece, len, runs, runs + 1, root, long_max, 0);
}

void cross_window(SievePrimeEntry* const* runs, SievePrimeEntry* const* part_ends, std::uint8_t* window,
                  std::uint32_t len, std::uint64_t low, std::uint64_t last_number, std::uint32_t long_max,
                  std::uint32_t room) {
  // The buffer holds at least a part's bytes after every part but the last,
  // and room after the last one. The last part spills only into room for a
  // long turn and a turn of the largest part prime (the slack holds both).
  const bool last_spills = room >= medium_part_size;
  static_assert(std::uint64_t{7} * part_long_turn_max <= medium_part_size && part_prime_max <= medium_part_size);
  for (std::uint32_t off = 0; off < len; off += medium_part_size) {
    const std::uint32_t part_len = len - off < medium_part_size ? len - off : medium_part_size;
    const bool last = off + part_len == len;
    const auto root = static_cast<std::uint32_t>(isqrt(last ? last_number : low + 30ull * (off + part_len) + 1));
    if (!last)
      cross_runs<true>(window + off, part_len, runs, part_ends, root, long_max, part_len);
    else if (last_spills)
      cross_runs<true>(window + off, part_len, runs, part_ends, root, long_max, room);
    else
      cross_runs<false>(window + off, part_len, runs, part_ends, root, long_max, 0);
  }
  // The larger medium primes over the whole window, to its end: crossing
  // their last turn into the slack too did not pay.
  cross_runs<false>(window, len, part_ends, runs + 1, static_cast<std::uint32_t>(isqrt(last_number)), 0, 0);
}

}  // namespace sivotka
