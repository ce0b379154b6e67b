#include "results/gaps.hpp"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/compiler.hpp"
#include "engine/wheel_bytes.hpp"
#include "engine/wheel_tables.hpp"
#include "results/range_results.hpp"
#include "results/text_output.hpp"

namespace sivotka {

// The line "p, q − p" and the gap's record; Number is std::uint64_t below
// 2^64 and uint128 above.
template <typename Number>
static void report_gap(RangeResults& results, const Number& p, const Number& q) {
  const auto length = static_cast<std::uint64_t>(q - p);
  if (!results.every_gap) results.gap_min = static_cast<std::uint32_t>(length);
  if (results.gap_list != nullptr) results.gap_list->push_back(wide_gap{p, length});
  TextOutput& out = results.outputs[gaps_file];
  if (!text_usable(out)) return;
  text_reserve(out);
  char* c = write_decimal(out.cursor, p);
  c[0] = ',';
  c[1] = ' ';
  c = write_decimal(c + 2, length);
  *c++ = '\n';
  out.cursor = c;
}

void record_gap(RangeResults& results, std::uint64_t p, std::uint64_t q) { report_gap(results, p, q); }
void record_gap(RangeResults& results, const uint128& p, const uint128& q) { report_gap(results, p, q); }

void record_small_gaps(RangeResults& results) {
  // A gap is reported when it exceeds the threshold and both its primes lie
  // in the range; the gap from 5 to 7 is left to the scan.
  if (results.start <= 2 && results.stop >= 3 && results.gap_min == 0) record_gap(results, 2, 3);
  if (results.start <= 3 && results.stop >= 5 && results.gap_min < 2) record_gap(results, 3, 5);
}

// Two primes of one byte are at most 24 apart, so above a threshold of 32 a
// reportable gap can only end at the lowest prime of a byte.
static constexpr std::uint32_t small_strategy_max = 32;

static std::uint32_t highest_set(std::uint64_t x) { return 63 - static_cast<std::uint32_t>(__builtin_clzll(x)); }

// Bit b is set when byte b of the 64 at p is not zero.
static std::uint64_t nonzero_bytes(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const auto empty = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    mask |= std::uint64_t{~empty & 0xFFFFu} << (16 * k);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= std::uint64_t{p[k] != 0} << k;
  return mask;
#endif
}

// Bit k is set when bits k − 1 .. k − z of empty are all set: byte k follows
// z empty bytes of the chunk. Built by doubling: run has the bits of runs of
// `length`, acc those of `have`.
static std::uint64_t after_empty_run(std::uint64_t empty, std::uint32_t z) {
  if (z >= 64) return 0;
  std::uint64_t acc = ~std::uint64_t{0};
  std::uint32_t have = 0;
  std::uint64_t run = empty << 1;
  std::uint32_t length = 1;
  while (z != 0) {
    if (z & 1) {
      acc &= run << have;
      have += length;
    }
    z >>= 1;
    if (z != 0) {
      run &= run << length;
      length *= 2;
    }
  }
  return acc;
}

// The numbers of a block as the search sees them: their low 64 bits. It only
// compares and subtracts numbers less than 2^63 apart (the last prime and a
// byte's base, the two ends of a gap), which their low words give exactly
// modulo 2^64, wherever the high words change; so the search is the same
// for a block below 2^64 and for one above, and a number is made whole only
// where it is kept: a gap reported, the first and the last prime.
struct Numbers64 {
  std::uint64_t whole(std::uint64_t n) const { return n; }
};
struct Numbers128 {
  uint128 base;  // the block's base, whose low word is the search's base
  // n lies less than 2^63 below or above the base: it is a number of the
  // block, or the last prime before it, a prime gap below its base.
  uint128 whole(std::uint64_t n) const { return base + uint128{static_cast<std::int64_t>(n - base.low())}; }
};

template <typename Numbers>
static void scan(RangeResults& results, const std::uint8_t* block, std::uint32_t len, std::uint64_t base,
                 const Numbers& numbers) {
  std::uint32_t i = 0;
  if (results.no_prime_yet) {
    // The first prime opens the search; it is no gap's upper end.
    while (i < len && block[i] == 0) ++i;
    if (i == len) return;
    results.first_prime = numbers.whole(base + 30ull * i + lowest_residue[block[i]]);
    results.last_prime = results.first_prime;
    results.no_prime_yet = false;
  }
  // last is the last prime passed; B − last + 31 >= 0 except in the range's
  // first byte, where the numbers below start = last are cleared.
  auto last = static_cast<std::uint64_t>(results.last_prime);  // its low word

  // Small strategy: look at single bits only where a gap that ends in the
  // byte could exceed the threshold.
  for (; i < len && results.gap_min <= small_strategy_max; ++i) {
    const std::uint8_t v = block[i];
    if (v == 0) continue;
    const std::uint64_t b = base + 30ull * i;
    if (results.gap_min > static_cast<std::uint32_t>(b - last + 31)) {
      last = b + highest_residue[v];
      continue;
    }
    for_each_in_word(v, [&](std::uint32_t offset) {
      const std::uint64_t q = b + offset;
      const std::uint64_t p = last;
      last = q;
      if (static_cast<std::uint32_t>(q - p) > results.gap_min) record_gap(results, numbers.whole(p), numbers.whole(q));
    });
  }

  // Large strategy, 64 bytes at a time. A gap from a prime in byte j to one in
  // byte k is at most 30(k − j) + 24, so above the threshold G it needs at
  // least z = (G − 24) div 30 empty bytes between them, and it ends at the
  // lowest prime of byte k. A chunk is checked where its first nonzero byte
  // meets the last prime before it, and at nonzero bytes behind a run of z
  // empty bytes; everything else only moves the last prime on.
  while (i < len) {
    const std::uint32_t n = len - i < 64 ? len - i : 64;
    const std::uint8_t* chunk = block + i;
    std::uint8_t tail[64];
    if (n < 64) {
      // Bytes past the block read as empty.
      std::memset(tail, 0, sizeof tail);
      std::memcpy(tail, chunk, n);
      chunk = tail;
    }
    const std::uint64_t nonzero = nonzero_bytes(chunk);
    const std::uint64_t b = base + 30ull * i;
    i += n;
    if (nonzero == 0) continue;
    const std::uint32_t first = lowest_set_bit(nonzero);
    const std::uint64_t q0 = b + 30ull * first + lowest_residue[chunk[first]];
    if (static_cast<std::uint32_t>(q0 - last) > results.gap_min)
      record_gap(results, numbers.whole(last), numbers.whole(q0));
    // A raised threshold only needs longer runs, so z from here on is safe.
    std::uint64_t candidates = (nonzero & (nonzero - 1)) & after_empty_run(~nonzero, (results.gap_min - 24) / 30);
    while (candidates != 0) {
      const std::uint32_t k = lowest_set_bit(candidates);
      candidates &= candidates - 1;
      const std::uint32_t j = highest_set(nonzero & ((std::uint64_t{1} << k) - 1));
      const std::uint64_t p = b + 30ull * j + highest_residue[chunk[j]];
      const std::uint64_t q = b + 30ull * k + lowest_residue[chunk[k]];
      if (static_cast<std::uint32_t>(q - p) > results.gap_min) record_gap(results, numbers.whole(p), numbers.whole(q));
    }
    const std::uint32_t top = highest_set(nonzero);
    last = b + 30ull * top + highest_residue[chunk[top]];
  }
  results.last_prime = numbers.whole(last);
}

void scan_gaps(RangeResults& results, const std::uint8_t* block, std::uint32_t len, std::uint64_t base) {
  scan(results, block, len, base, Numbers64{});
}

void scan_gaps(RangeResults& results, const std::uint8_t* block, std::uint32_t len, const uint128& base) {
  scan(results, block, len, base.low(), Numbers128{base});
}

}  // namespace sivotka
