// The filing of the large primes four at a time, in the lanes of AVX2
// registers; compiled for AVX2 and FMA, and taken when the processor has both
// (bucket_filing.cpp). It files exactly the entries that the filing one prime
// at a time files, in the same order: of 32-bit primes below 2^64, of 64-bit
// ones (below 2^34) above, where the division takes two steps.
#include <immintrin.h>

#include "engine/bucket_filing.hpp"

namespace sivotka {
namespace {

// The division, the cofactor's residues, the multiple, its byte and the
// entry are worked out with no scalar step; the appends go one by one, in the
// primes' order, as file_portable makes them. Every integer here below 2^52 is exact in double
// precision, and a product or difference of such integers that is one is
// too; an integer of the lanes below 2^52 becomes a double by the bits of
// 2^52 + x, and back.
SIVOTKA_ALWAYS_INLINE __m256d to_double(__m256i x) {
  const __m256i bits = _mm256_set1_epi64x(0x4330000000000000);  // 2^52
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, bits)), _mm256_castsi256_pd(bits));
}
SIVOTKA_ALWAYS_INLINE __m256i to_integer(__m256d x) {
  const __m256i bits = _mm256_set1_epi64x(0x4330000000000000);
  return _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(x, _mm256_castsi256_pd(bits))), bits);
}
// w mod d for integers w >= 0 as doubles, w + d < 2^50 (a cofactor w is
// below 2^64 / 81920 < 2^48, divide_by_prime): (w + 1/2)/d lies at least 1/(2d) from the
// integers, and w times the rounded reciprocal plus 1/(2d), with one
// rounding, is within (w/d + 1)·2^-52 < 1/(4d) of it; so it truncates to
// w div d, and w − d·(w div d) is exact.
SIVOTKA_ALWAYS_INLINE __m128i residue_of(__m256d w, double d) {
  const __m256d t = _mm256_round_pd(_mm256_fmadd_pd(w, _mm256_set1_pd(1 / d), _mm256_set1_pd(0.5 / d)),
                                    _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  return _mm256_cvttpd_epi32(_mm256_fnmadd_pd(t, _mm256_set1_pd(d), w));
}
// The low 32 bits of the four 64-bit lanes.
SIVOTKA_ALWAYS_INLINE __m128i low_halves(__m256i x) {
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}
// The low 64 bits of the lanes' products a·p, for a below 2^32 and p below
// 2^32 (narrow primes: one product of 32 bits) or 2^64 (two).
template <typename Prime>
SIVOTKA_ALWAYS_INLINE __m256i times_prime(__m256i a, __m256i p) {
  if constexpr (sizeof(Prime) == 4) return _mm256_mul_epu32(a, p);
  return _mm256_add_epi64(_mm256_mul_epu32(a, p), _mm256_slli_epi64(_mm256_mul_epu32(a, _mm256_srli_epi64(p, 32)), 32));
}
// x − a·p and a, moved by one where the remainder lies in [−p, 0) or [p, 2p).
SIVOTKA_ALWAYS_INLINE __m256i corrected(__m256i& a, __m256i r, __m256i p, __m256i one) {
  const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), r);
  r = _mm256_add_epi64(r, _mm256_and_si256(negative, p));
  a = _mm256_add_epi64(a, negative);
  const __m256i over = _mm256_cmpgt_epi64(r, _mm256_sub_epi64(p, one));
  a = _mm256_sub_epi64(a, over);
  return _mm256_sub_epi64(r, _mm256_and_si256(over, p));
}

// Four primes worked out: their entries, the window of each one's slot
// (counted from the ring's place, before the ring's mask), which of them stay
// and which go to the near ring; or that none of them has a multiple in the
// range, or that they need the scalar filing. Halfway, the places of the
// entries and windows hold their first multiples' distances and cofactors
// modulo 30030, w_17 the cofactors modulo 17.
struct FiledGroup {
  enum How : std::uint8_t { appended, none, one_by_one };
  alignas(32) std::uint64_t entries[4];
  alignas(16) std::uint32_t windows[4];
  alignas(16) std::uint32_t w_17[4];
  std::uint8_t keep, near;
  How how;
};

}  // namespace

template <bool drop_early>
void BucketRings::file_avx2(const std::uint32_t* primes, std::uint32_t count) {
  file_avx2_lanes<drop_early>(primes, count);
}
template <bool drop_early>
void BucketRings::file_avx2(const std::uint64_t* primes, std::uint32_t count) {
  file_avx2_lanes<drop_early>(primes, count);
}

template <bool drop_early, typename Prime>
void BucketRings::file_avx2_lanes(const Prime* primes, std::uint32_t count) {
  constexpr bool wide = sizeof(Prime) == 8;
  const FilingLimits l = filing_limits();
  // Every m below is less than 2^40; the range's bound is capped far above
  // that, so that the signed comparisons of 64-bit lanes hold.
  constexpr std::uint64_t cap = std::uint64_t{1} << 62;
  const __m256i range_numbers =
      _mm256_set1_epi64x(static_cast<long long>(l.range_numbers < cap ? l.range_numbers : cap));
  const __m256i near_numbers = _mm256_set1_epi64x(static_cast<long long>(l.near_numbers < cap ? l.near_numbers : cap));
  const __m256i far_numbers = _mm256_set1_epi64x(static_cast<long long>(l.far_numbers < cap ? l.far_numbers : cap));
  const __m256i far_q_min = _mm256_set1_epi64x(std::int64_t{1} << l.rings[0].shift);
  const __m256i offset_mask = _mm256_set1_epi64x(l.offset_mask);
  const __m256i from_1 = _mm256_set1_epi64x(static_cast<long long>(l.from + 1));
  const __m256d from_1_double = _mm256_set1_pd(l.from_1_double);
  const __m256i from_byte = _mm256_set1_epi64x(static_cast<long long>(l.from_byte));
  const __m256d from_byte_double = _mm256_set1_pd(l.from_byte_double);
  const __m256i one = _mm256_set1_epi64x(1);
  const __m128i class_table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(class_by_half.data()));
  // The primes go in batches of groups of four: first every group's entries
  // are worked out, in two loops, then appended. A group's steps form a
  // chain of more than a hundred cycles; in loops of the groups alone, each
  // with half of the chain and no appends between them, the chains of
  // several groups overlap.
  constexpr std::uint32_t batch_groups = 64;
  FiledGroup batch[batch_groups];
  std::uint32_t n = 0;
  while (count - n >= 4) {
    const std::uint32_t groups = (count - n) / 4 < batch_groups ? (count - n) / 4 : batch_groups;
    for (std::uint32_t g = 0; g < groups; ++g) {
      FiledGroup& group = batch[g];
      const Prime* const four = primes + n + 4 * g;
      // The primes ascend: only the first ones can lie above bucket_start.
      if (SIVOTKA_UNLIKELY(four[3] > l.from)) {
        group.how = FiledGroup::one_by_one;
        continue;
      }
      __m256i p, w, r;
      if constexpr (!wide) {
        const __m128i prime32 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
        p = _mm256_cvtepu32_epi64(prime32);
        // As divide_by_prime: the quotient in double precision, then the
        // remainder in 64 bits (q < 2^48, so q·p is two products of 32
        // bits), modulo 2^64: the remainder lies between −p and 2p.
        w = to_integer(
            _mm256_round_pd(_mm256_div_pd(from_1_double, to_double(p)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        const __m256i qp = _mm256_add_epi64(_mm256_mul_epu32(w, p),
                                            _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(w, 32), p), 32));
        r = corrected(w, _mm256_sub_epi64(from_1, qp), p, one);
      } else {
        // As file_prime: B = Q·p + R, then 30R + 1 = Q2·p + R2, both from
        // one reciprocal of p; Q < 2^46 and p < 2^34, so the low 64 bits of
        // Q·p are three products of 32 bits, and Q2·p (Q2 < 31) two.
        p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(four));
        const __m256d inverse = _mm256_div_pd(_mm256_set1_pd(1.0), to_double(p));
        __m256i q = to_integer(
            _mm256_round_pd(_mm256_mul_pd(from_byte_double, inverse), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        const __m256i p_high = _mm256_srli_epi64(p, 32);
        const __m256i qp = _mm256_add_epi64(
            _mm256_mul_epu32(q, p),
            _mm256_slli_epi64(
                _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(q, 32), p), _mm256_mul_epu32(q, p_high)), 32));
        const __m256i rb = corrected(q, _mm256_sub_epi64(from_byte, qp), p, one);
        const __m256i t = _mm256_add_epi64(_mm256_sub_epi64(_mm256_slli_epi64(rb, 5), _mm256_slli_epi64(rb, 1)), one);
        __m256i q2 =
            to_integer(_mm256_round_pd(_mm256_mul_pd(to_double(t), inverse), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        r = corrected(q2, _mm256_sub_epi64(t, times_prime<Prime>(q2, p)), p, one);
        w = _mm256_add_epi64(_mm256_sub_epi64(_mm256_slli_epi64(q, 5), _mm256_slli_epi64(q, 1)), q2);
      }
      w = _mm256_add_epi64(w, one);  // the quotient + 1
      const __m256i m0 = _mm256_add_epi64(_mm256_sub_epi64(p, r), one);
      if constexpr (drop_early)
        if (_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(range_numbers, m0))) == 0) {
          group.how = FiledGroup::none;
          continue;
        }
      group.how = FiledGroup::appended;
      // m0 and w mod 30030 (the filing table's index) wait in the places of
      // the entries and the windows; w mod 17 in its own.
      const __m256d w_double = to_double(w);
      _mm256_store_si256(reinterpret_cast<__m256i*>(group.entries), m0);
      _mm_store_si128(reinterpret_cast<__m128i*>(group.windows), residue_of(w_double, cofactor_period));
      _mm_store_si128(reinterpret_cast<__m128i*>(group.w_17), residue_of(w_double, 17));
    }
    // The second half of each group's work, in a loop of its own for the
    // same reason.
    for (std::uint32_t g = 0; g < groups; ++g) {
      FiledGroup& group = batch[g];
      if (group.how != FiledGroup::appended) continue;
      // The primes, and their low 32 bits.
      __m256i p;
      __m128i prime32;
      if constexpr (!wide) {
        prime32 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(primes + n + 4 * g));
        p = _mm256_cvtepu32_epi64(prime32);
      } else {
        p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(primes + n + 4 * g));
        prime32 = low_halves(p);
      }
      const __m256i m0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(group.entries));
      const __m128i w_17 = _mm_load_si128(reinterpret_cast<const __m128i*>(group.w_17));
      // Four loads of the table: a gather of four is no faster.
      const __m128i code = _mm_setr_epi32(filing_code[group.windows[0]], filing_code[group.windows[1]],
                                          filing_code[group.windows[2]], filing_code[group.windows[3]]);
      const __m128i skip = _mm_and_si128(code, _mm_set1_epi32(31));
      const __m128i place = _mm_srli_epi32(code, 8);
      // w + skip is a multiple of 17 when (w mod 17) + skip, below 17 + 22, is 0, 17 or 34.
      const __m128i sum_17 = _mm_add_epi32(w_17, skip);
      const __m128i cofactor_17 = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi32(sum_17, _mm_setzero_si128()), _mm_cmpeq_epi32(sum_17, _mm_set1_epi32(17))),
          _mm_cmpeq_epi32(sum_17, _mm_set1_epi32(34)));
      const __m256i m = _mm256_add_epi64(m0, times_prime<Prime>(_mm256_cvtepu32_epi64(skip), p));
      const __m256i after =
          times_prime<Prime>(_mm256_cvtepu32_epi64(_mm_and_si128(_mm_srli_epi32(code, 4), _mm_set1_epi32(14))), p);
      const __m256i m_needed = _mm256_add_epi64(m, _mm256_and_si256(after, _mm256_cvtepi32_epi64(cofactor_17)));
      // p div 15 = (p · 0x88888889) >> 35 for every p < 2^32; p mod 30 from
      // it. Above, p/15 in double precision: its fraction, a multiple of
      // 1/15 other than 0, lies farther from the integers than the rounding
      // moves p/15 < 2^30.
      __m256i q;
      if constexpr (!wide)
        q = _mm256_srli_epi64(_mm256_mul_epu32(p, _mm256_set1_epi64x(0x88888889)), 35);
      else
        q = to_integer(_mm256_round_pd(_mm256_mul_pd(to_double(p), _mm256_set1_pd(1.0 / 15)),
                                       _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
      const __m256i near = _mm256_cmpgt_epi64(far_q_min, q);
      const __m256i ring_numbers = _mm256_blendv_epi8(far_numbers, near_numbers, near);
      // The rare multiple beyond its ring's reach but inside the range: these
      // four primes go the scalar way, which takes another multiple for it.
      const __m256i beyond =
          _mm256_andnot_si256(_mm256_cmpgt_epi64(ring_numbers, m), _mm256_cmpgt_epi64(range_numbers, m));
      if (SIVOTKA_UNLIKELY(!_mm256_testz_si256(beyond, beyond))) {
        group.how = FiledGroup::one_by_one;
        continue;
      }
      group.keep = static_cast<std::uint8_t>(
          _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(range_numbers, m_needed))));
      group.near = static_cast<std::uint8_t>(_mm256_movemask_pd(_mm256_castsi256_pd(near)));
      // In 32 bits: p mod 30 < 30 is p − 30·(q div 2) modulo 2^32.
      const __m128i prime_residue =
          _mm_sub_epi32(prime32, _mm_mullo_epi32(_mm_srli_epi32(low_halves(q), 1), _mm_set1_epi32(30)));
      // The residue is odd and below 30, the upper three bytes of each lane 0.
      const __m128i prime_class = _mm_shuffle_epi8(class_table, _mm_srli_epi32(prime_residue, 1));
      const __m128i state = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(prime_class, _mm_set1_epi32(0xFF)), 7), place);
      // The multiple's byte, (m − 6) div 30. The multiple m is prime to 30, so
      // the fraction of (m − 6)/30 lies between 1/30 and 5/6, and the product
      // with the rounded reciprocal (m < 2^40: within 2^-16 of it) truncates
      // to the quotient.
      const __m256d m_6 = to_double(_mm256_sub_epi64(m, _mm256_set1_epi64x(6)));
      const __m256i byte = to_integer(
          _mm256_round_pd(_mm256_mul_pd(m_6, _mm256_set1_pd(1.0 / 30)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
      const __m256i entry =
          _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi64(q, entry_prime_shift),
                                          _mm256_slli_epi64(_mm256_cvtepu32_epi64(state), entry_state_shift)),
                          _mm256_and_si256(byte, offset_mask));
      // Each lane's slot, by the shift and the place of its ring. They are
      // broadcast in this loop (the set-up at 10^18 and 2^63, S18 and S63,
      // measured the same as with one ring's place read from the rings).
      const __m256i shift =
          _mm256_blendv_epi8(_mm256_set1_epi64x(l.rings[0].shift), _mm256_set1_epi64x(l.rings[1].shift), near);
      const __m256i place_in_ring =
          _mm256_blendv_epi8(_mm256_set1_epi64x(l.ring_pos[0]), _mm256_set1_epi64x(l.ring_pos[1]), near);
      const __m256i window = _mm256_add_epi64(_mm256_srlv_epi64(byte, shift), place_in_ring);
      _mm256_store_si256(reinterpret_cast<__m256i*>(group.entries), entry);
      _mm_store_si128(reinterpret_cast<__m128i*>(group.windows), low_halves(window));
    }
    for (std::uint32_t g = 0; g < groups; ++g, n += 4) {
      const FiledGroup& group = batch[g];
      if (SIVOTKA_LIKELY(group.how == FiledGroup::appended)) {
        for (std::uint32_t i = 0; i < 4; ++i) {
          const BucketRing ring = l.rings[group.near >> i & 1];
          append_if(ring.slots[group.windows[i] & ring.mask], group.entries[i], (group.keep >> i & 1) != 0);
        }
      } else if (group.how == FiledGroup::one_by_one) {
        for (std::uint32_t i = n; i < n + 4; ++i) file_prime<drop_early>(l, primes[i]);
      }
    }
  }
  for (; n < count; ++n) file_prime<drop_early>(l, primes[n]);
}
template void BucketRings::file_avx2<false>(const std::uint32_t*, std::uint32_t);
template void BucketRings::file_avx2<true>(const std::uint32_t*, std::uint32_t);
template void BucketRings::file_avx2<false>(const std::uint64_t*, std::uint32_t);
template void BucketRings::file_avx2<true>(const std::uint64_t*, std::uint32_t);

}  // namespace sivotka
