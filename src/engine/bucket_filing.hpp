// The filing of the large primes, common to its two ways (bucket_filing.cpp,
// one prime at a time; bucket_filing_avx2.cpp, four at a time, which takes
// the scalar way for the rare primes it leaves out). Everything here is
// inlined where it is used.
#pragma once

#include <cstdint>

#include "engine/bucket_rings.hpp"
#include "engine/bucket_tables.hpp"
#include "engine/compiler.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

// x div p and x mod p for any 64-bit x and p >= 7, without an integer
// division; x_double is x in double precision, rounded (worked out once for
// many primes). The quotient in double precision is x/p with a relative
// error of at most 2^-52 (x rounded, then the quotient rounded), so below
// 2^51 it is within 1/2 of x/p: its truncation is the quotient or one off,
// and the remainder it leaves, between −p and 2p, tells which. Large primes
// are above 81920 (the threshold's least value, 8/3 of the numbers of a
// block of 1 KB), so x/p < 2^64 / 81920 < 2^48 here.
struct Division {
  std::uint64_t quotient;
  std::uint32_t remainder;
};

SIVOTKA_ALWAYS_INLINE Division divide_by_prime(std::uint64_t x, double x_double, std::uint32_t p) {
  const double estimate = x_double / static_cast<double>(p);
  std::uint64_t quotient = static_cast<std::uint64_t>(static_cast<std::int64_t>(estimate));
  auto remainder = static_cast<std::int64_t>(x - quotient * p);
  if (remainder < 0) {
    --quotient;
    remainder += p;
  } else if (remainder >= static_cast<std::int64_t>(p)) {
    ++quotient;
    remainder -= p;
  }
  SIVOTKA_ASSERT(remainder >= 0 && remainder < static_cast<std::int64_t>(p));
  return Division{quotient, static_cast<std::uint32_t>(remainder)};
}

// The same for a prime of 64 bits (below 2^34), from an estimate of x/p
// within 1/2 of it (so below 2^51) that the caller works out.
struct WideDivision {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

SIVOTKA_ALWAYS_INLINE WideDivision divide_by_prime(std::uint64_t x, double estimate, std::uint64_t p) {
  std::uint64_t quotient = static_cast<std::uint64_t>(static_cast<std::int64_t>(estimate));
  auto remainder = static_cast<std::int64_t>(x - quotient * p);
  if (remainder < 0) {
    --quotient;
    remainder += static_cast<std::int64_t>(p);
  } else if (remainder >= static_cast<std::int64_t>(p)) {
    ++quotient;
    remainder -= static_cast<std::int64_t>(p);
  }
  SIVOTKA_ASSERT(remainder >= 0 && remainder < static_cast<std::int64_t>(p));
  return WideDivision{quotient, static_cast<std::uint64_t>(remainder)};
}

// What the filing of a batch of primes needs of the rings, worked out once.
struct FilingLimits {
  // The rings' start, a multiple of 30; above 2^64 − 1 (a wide range's) it
  // stands as 2^64 − 1, above every prime.
  std::uint64_t from;
  double from_1_double;     // from + 1, rounded to double precision
  std::uint64_t from_byte;  // from div 30, below 2^62
  double from_byte_double;  // rounded
  // The limits below in numbers past from rather than in bytes: a
  // multiple m lies in byte (m − 6) div 30, so byte < b exactly when
  // m < 30b + 6. Every multiple filed lies below 47(p + 1) past from
  // (bucket_filing's m_needed), below 2^39 for every p up to 10^10, so the
  // range's numbers are capped at 2^62.
  std::uint64_t range_numbers;
  // The numbers each ring reaches, and how far the range goes beyond that
  // (0 when it does not).
  std::uint64_t near_numbers, far_numbers;
  std::uint64_t near_beyond, far_beyond;
  std::uint32_t offset_mask;
  BucketRing rings[2];        // far, near
  std::uint32_t ring_pos[2];  // each ring's slot at the current window's start
};

// The filing of one prime. With drop_early, a prime whose first multiple
// lies beyond the range leaves at once, by a branch; without it, every prime
// is worked out to its entry, and the append decides by the cursor alone
// whether the entry stays (append_if). Whether a prime has a multiple in the
// range is a coin toss for primes from about the range's length to some 20
// times it; a mispredicted branch there flushes the divisions of the primes
// behind it, which costs more than the rest of a dropped prime's work.
template <bool drop_early, typename Prime>
SIVOTKA_ALWAYS_INLINE void BucketRings::file_prime(const FilingLimits& l, const Prime prime) {
  const std::uint64_t p = prime;
  // w is the cofactor of the first multiple p·w above from + 1 (a multiple
  // at from + 1 would belong to the byte before), m0 that multiple's
  // distance from the rings' start, from. When windows are longer than
  // blocks, from can lie below a large prime: start at 7p then,
  // the first multiple after p itself, so that no prime crosses itself off.
  std::uint64_t w = 7;
  std::uint64_t m0 = 7 * p - l.from;
  if (SIVOTKA_LIKELY(l.from >= p)) {
    if constexpr (sizeof(Prime) == 4) {
      // from is a window start below stop <= 2^64 − 1, and a multiple of 30.
      const Division d = divide_by_prime(l.from + 1, l.from_1_double, prime);
      w = d.quotient + 1;
      m0 = p - d.remainder + 1;
    } else {
      // from = 30B may pass 2^64; B, its byte, is below 2^62. With
      // B = Q·p + R (R < p) and 30R + 1 = Q2·p + R2 (R2 < p; Q2 <= 29, as
      // 30R + 1 < 30p), from + 1 = 30Qp + 30R + 1 = (30Q + Q2)·p + R2: the
      // quotient of from + 1 is 30Q + Q2 and its remainder R2. Both
      // quotients come from one reciprocal of p in double precision: the
      // product of three roundings is within 2^-51 of B/p < 2^62 / 2^16, less
      // than 2^-5 off, and within 2^-47 of (30R + 1)/p < 30. The cofactor w
      // is below 10^20 / 2^16 < 2^51 and m0 at most p + 1.
      const double inverse = 1 / static_cast<double>(p);
      const WideDivision b = divide_by_prime(l.from_byte, l.from_byte_double * inverse, p);
      const std::uint64_t t = 30 * b.remainder + 1;
      const WideDivision c = divide_by_prime(t, static_cast<double>(t) * inverse, p);
      w = 30 * b.quotient + c.quotient + 1;
      m0 = p - c.remainder + 1;
    }
  }
  // The multiple filed below lies at m0 or after it.
  if constexpr (drop_early)
    if (m0 >= l.range_numbers) return;
  const auto q = static_cast<std::uint32_t>(prime / 15);  // below 2^30: p <= 10^10
  // The primes ascend: the near ones come first, the choice is a branch. A
  // prime is a far one from p div 15 of the far stretch's bytes on.
  const bool near = q >> l.rings[0].shift == 0;
  const BucketRing ring = l.rings[near ? 1 : 0];
  const std::uint32_t ring_pos = l.ring_pos[near ? 1 : 0];
  const std::uint32_t prime_residue = static_cast<std::uint32_t>(prime - Prime{15} * q) + 15 * (q & 1);  // p mod 30
  const auto w_residue = static_cast<std::uint32_t>(w % cofactor_period);
  const std::uint32_t code = filing_code[w_residue];
  const std::uint32_t skip = code & 31;
  std::uint64_t m = m0 + skip * p;  // the multiple's distance from from
  std::uint32_t place = code >> 8;  // of the cofactor w + skip in the turn
  // The multiple the range must hold for the prime to stay: m itself when
  // its cofactor w + skip has no factor 17, else (at most) the next one
  // that needs crossing. x is a multiple of 17 exactly when x times the
  // inverse of 17 modulo 2^64 is at most (2^64 − 1) / 17. A mask, not a
  // select: the compiler makes a select a branch, and one time in 17 it
  // goes the other way.
  constexpr std::uint64_t inverse_17 = 0xF0F0F0F0F0F0F0F1ull, multiples_of_17 = 0x0F0F0F0F0F0F0F0Full;
  const bool cofactor_17 = w * inverse_17 + skip * inverse_17 <= multiples_of_17;
  const std::uint64_t after_mask = 0 - static_cast<std::uint64_t>(cofactor_17);
  std::uint64_t m_needed = m + ((2 * (code >> 5 & 7) * p) & after_mask);
  const std::uint64_t ring_numbers = near ? l.near_numbers : l.far_numbers;
  // One test for m in [ring_numbers, range_numbers): below ring_numbers
  // the difference wraps past every bound.
  if (SIVOTKA_UNLIKELY(m - ring_numbers < (near ? l.near_beyond : l.far_beyond))) {
    // The ring does not reach that far (it holds what 7p needs, and more):
    // take the first multiple prime to 210 instead, redundant crossing or not.
    const std::uint32_t to_coprime = next_turn_cofactor[w_residue % 210];
    m = m0 + to_coprime * p;
    place = turn_index[(w_residue + to_coprime) % 210];
    m_needed = m;
  }
  const bool keep = m_needed < l.range_numbers;
  SIVOTKA_ASSERT(!keep || m < ring_numbers);
  // A dropped prime's byte may lie far beyond the ring; its slot is masked
  // into the ring all the same, and its entry is written past that slot's
  // last one and not counted.
  const std::uint64_t byte = (m - 6) / 30;
  const std::uint32_t state = turn_stride * wheel_class[prime_residue] + place;
  const auto slot = static_cast<std::uint32_t>(ring_pos + (byte >> ring.shift)) & ring.mask;
  append_if(ring.slots[slot], make_entry(q, state, static_cast<std::uint32_t>(byte) & l.offset_mask), keep);
}

}  // namespace sivotka
