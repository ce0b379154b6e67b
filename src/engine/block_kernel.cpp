#include "engine/block_kernel.hpp"

#include <cstddef>

#include "engine/sieve_context.hpp"
#include "engine/compiler.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {
namespace {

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
// tests each multiple before crossing it. Only the offsets o_j are needed,
// not the steps between them: fewer values than registers.
template <unsigned C, bool spill>
SIVOTKA_ALWAYS_INLINE std::uint32_t cross_class(std::uint8_t* const block, const std::size_t len, const std::size_t i,
                                                const std::size_t q, const unsigned k) {
  constexpr const std::array<std::uint8_t, 8>& cycle = wheel_cycle[C];
#define SIVOTKA_STEP(j) (std::size_t{step_table[cycle[j]].factor} * q + step_table[cycle[j]].addend)
  const std::size_t s0 = SIVOTKA_STEP(0), s1 = SIVOTKA_STEP(1), s2 = SIVOTKA_STEP(2), s3 = SIVOTKA_STEP(3);
  const std::size_t s4 = SIVOTKA_STEP(4), s5 = SIVOTKA_STEP(5), s6 = SIVOTKA_STEP(6), s7 = SIVOTKA_STEP(7);
#undef SIVOTKA_STEP
  const std::size_t o1 = s0, o2 = o1 + s1, o3 = o2 + s2, o4 = o3 + s3, o5 = o4 + s4, o6 = o5 + s5, o7 = o6 + s6;
  const std::size_t turn = o7 + s7;  // = p
  const std::size_t fast_end = len > o7 ? len - o7 : 0;
  constexpr std::size_t o0 = 0;
  constexpr std::uint8_t m0 = step_table[cycle[0]].mask, m1 = step_table[cycle[1]].mask;
  constexpr std::uint8_t m2 = step_table[cycle[2]].mask, m3 = step_table[cycle[3]].mask;
  constexpr std::uint8_t m4 = step_table[cycle[4]].mask, m5 = step_table[cycle[5]].mask;
  constexpr std::uint8_t m6 = step_table[cycle[6]].mask, m7 = step_table[cycle[7]].mask;

// The eight multiples of the turn that starts at base.
#define SIVOTKA_CROSS_TURN                                                                  \
  block[base] &= m0, block[base + o1] &= m1, block[base + o2] &= m2, block[base + o3] &= m3, \
      block[base + o4] &= m4, block[base + o5] &= m5, block[base + o6] &= m6, block[base + o7] &= m7

// Leave the block when multiple j of the turn lies beyond it, else cross it.
#define SIVOTKA_CROSS_OR_LEAVE(j)                                                             \
  if (base + o##j >= len) return make_position(cycle[j], static_cast<std::uint32_t>(base + o##j - len)); \
  block[base + o##j] &= m##j

  std::size_t base = i;
  switch (k) {
    case 0: break;
    case 1: base -= o1; break;
    case 2: base -= o2; break;
    case 3: base -= o3; break;
    case 4: base -= o4; break;
    case 5: base -= o5; break;
    case 6: base -= o6; break;
    default: base -= o7; break;
  }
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
// class C from e to end while prime <= b2 (ascending, so the first one
// above b2 ends the run). Each position counts from block on entry and from
// block + len on return. Primes up to twice the length have many multiples
// per pass and go through the class's unrolled turns; the larger ones a few
// at most, one at a time. With spill, at least len bytes of the same window
// follow the block: the primes up to len (a turn of p bytes) may cross
// their last turn past the end.
template <unsigned C, bool spill>
static void cross_run(std::uint8_t* const block, const std::uint32_t len, SievePrimeEntry* e,
                      SievePrimeEntry* const end, const std::uint32_t b2) {
  if constexpr (spill) {
    const std::uint32_t b0 = len < b2 ? len : b2;
    for (; e != end && e->prime <= b0; ++e)
      e->position = cross_class<C, true>(block, len, position_offset(e->position), e->prime / 15,
                                         cycle_index[position_state(e->position)]);
  }
  const std::uint32_t b1 = 2 * len < b2 ? 2 * len : b2;
  for (; e != end && e->prime <= b1; ++e)
    e->position = cross_class<C, false>(block, len, position_offset(e->position), e->prime / 15,
                                        cycle_index[position_state(e->position)]);
  for (; e != end && e->prime <= b2; ++e) cross_few(block, len, e);
}

// The eight runs of a tier, class by class: run c from begins[c] to ends[c].
template <bool spill>
SIVOTKA_ALWAYS_INLINE static void cross_runs(std::uint8_t* const block, const std::uint32_t len,
                                             SievePrimeEntry* const* const begins, SievePrimeEntry* const* const ends,
                                             const std::uint32_t b2) {
  cross_run<0, spill>(block, len, begins[0], ends[0], b2);
  cross_run<1, spill>(block, len, begins[1], ends[1], b2);
  cross_run<2, spill>(block, len, begins[2], ends[2], b2);
  cross_run<3, spill>(block, len, begins[3], ends[3], b2);
  cross_run<4, spill>(block, len, begins[4], ends[4], b2);
  cross_run<5, spill>(block, len, begins[5], ends[5], b2);
  cross_run<6, spill>(block, len, begins[6], ends[6], b2);
  cross_run<7, spill>(block, len, begins[7], ends[7], b2);
}

void sieve_block(SieveContext& context, std::uint64_t x, bool spill) {
  const auto b2 = static_cast<std::uint32_t>(isqrt(x));
  std::uint8_t* const block = context.segment + context.block_off;
  const std::uint32_t b = b2 < context.block_prime_max ? b2 : context.block_prime_max;
  SievePrimeEntry* const* const runs = context.small_runs;
  if (spill)
    cross_runs<true>(block, context.block_len, runs, runs + 1, b);
  else
    cross_runs<false>(block, context.block_len, runs, runs + 1, b);
}

void sieve_window(SieveContext& context, std::uint32_t len, std::uint64_t x) {
  // Part by part; a part's multiples matter up to its last number, that of
  // the window (x) for the last part. The buffer holds at least a part's
  // bytes after every part but the last (see sieve_block).
  SievePrimeEntry* const* const runs = context.medium_runs;
  SievePrimeEntry* const* const split = context.window_runs;
  for (std::uint32_t off = 0; off < len; off += medium_part_size) {
    const std::uint32_t part_len = len - off < medium_part_size ? len - off : medium_part_size;
    const bool last = off + part_len == len;
    const auto b2 = static_cast<std::uint32_t>(isqrt(last ? x : context.low + 30ull * (off + part_len) + 1));
    if (last)
      cross_runs<false>(context.segment + off, part_len, runs, split, b2);
    else
      cross_runs<true>(context.segment + off, part_len, runs, split, b2);
  }
  // The larger medium primes over the whole window.
  cross_runs<false>(context.segment, len, split, runs + 1, static_cast<std::uint32_t>(isqrt(x)));
}

}  // namespace sivotka
