// The passes of the bucket rings over a window, compiled twice: portably
// (bucket_pass.cpp) and for AVX2 (bucket_pass_avx2.cpp). Each entry of the
// window's slots crosses its multiples there and is filed again in the slot
// of its next multiple's stretch. The near pass walks a prime's turn over
// several multiples per visit; the far pass crosses exactly one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/bucket_rings.hpp"
#include "engine/bucket_tables.hpp"
#include "engine/compiler.hpp"
#include "engine/engine_sizes.hpp"
#include "engine/range_bounds.hpp"
#include "engine/wheel_tables.hpp"
#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace sivotka {

// What one pass reads, copied out of the rings: a byte store into the
// window may alias any member, and values kept here stay in registers.
struct BucketPassBounds {
  std::uint8_t* window;
  std::uint32_t window_size;
  std::uint32_t shift;
  std::uint32_t range_end;  // bytes from the window's start to the range's end
  std::uint32_t ring_pos;   // the near ring's slot of the window
  std::uint32_t far_shift;  // log2 of the far ring's stretch
  std::uint32_t far_pos;    // the far ring's slot of the window's first stretch
  std::uint32_t reading;    // the slot being read, in its ring
};

// The pass compiled for AVX2, for the window of the bounds (bucket_pass_avx2.cpp).
void bucket_pass_avx2(BucketRings& rings, const BucketPassBounds& pass, bool check_end, bool straight, bool cold);

// The pass is compiled apart for the default windows of 2^21 and 2^22 bytes
// (every window of one engine with the default sizes that has large primes:
// they begin at 1310720², above high_window_stop) and for a prime group's
// 2^20, so that the window's size, mask and shift are constants and free
// three registers (fixed_shift 0: read from the pass's bounds).
inline constexpr std::uint32_t high_window_shift = 21, wide_window_shift = 22, group_window_shift = 20;
static_assert(high_window_size == 1u << high_window_shift && wide_window_size == 1u << wide_window_shift &&
              group_window_size == 1u << group_window_shift);

// For a window that is not in the cache: the byte of the entry
// crossing_lead places ahead in the bucket, prefetched for writing, so that
// its line is on the way when that entry is reached (the offset is the
// entry's low bits; the first crossing of a near entry only). The last
// entries prefetch the bucket's last one again rather than read past it.
inline constexpr std::size_t crossing_lead = 16;

// The passes, compiled portably (bucket_pass.cpp) or for AVX2
// (bucket_pass_avx2.cpp, avx2 true). Each file instantiates them with a tag
// type of its own, in an unnamed namespace: their functions then have
// internal linkage, and the linker can never give a portable caller one
// compiled for AVX2.
template <bool avx2, typename Tag>
struct BucketPass {
  using Bounds = BucketPassBounds;

  template <std::uint32_t fixed_shift>
  SIVOTKA_ALWAYS_INLINE static std::uint32_t shift_of(const Bounds& pass) {
    return fixed_shift != 0 ? fixed_shift : pass.shift;
  }
  template <std::uint32_t fixed_shift, bool cold>
  SIVOTKA_ALWAYS_INLINE static std::uint32_t far_shift_of(const Bounds& pass) {
    if constexpr (fixed_shift != 0) return !cold && fixed_shift > far_stretch_shift ? far_stretch_shift : fixed_shift;
    return pass.far_shift;
  }
  template <std::uint32_t fixed_shift>
  SIVOTKA_ALWAYS_INLINE static std::size_t window_of(const Bounds& pass) {
    return fixed_shift != 0 ? std::size_t{1} << fixed_shift : pass.window_size;
  }

  SIVOTKA_ALWAYS_INLINE static void prefetch_crossing(std::uint8_t* window, const BucketEntry* entries, std::size_t n,
                                                      std::size_t count) {
    const std::size_t ahead = n + crossing_lead < count ? n + crossing_lead : count - 1;
    SIVOTKA_PREFETCH_WRITE(window + entry_offset(entries[ahead]));
  }

  // Files a crossed entry again, in the slot of the stretch that holds its
  // next multiple (offset counts from this window's start; the ring has more
  // slots than a step can span stretches, and a far step leaves its
  // stretch, so an entry never lands in the slot being read). With check_end, an entry beyond the range is dropped: it
  // is written, uncounted, to the next slot, whose head is sound, unlike the buckets of this slot, which go back to the
  // pool.
  template <bool far, bool check_end, std::uint32_t fixed_shift, bool cold>
  SIVOTKA_ALWAYS_INLINE static void refile(BucketRings& rings, const BucketRing ring, const Bounds& pass,
                                           const std::size_t offset, const BucketEntry next) {
    const std::uint32_t shift = far ? far_shift_of<fixed_shift, cold>(pass) : shift_of<fixed_shift>(pass);
    const std::uint32_t window_slot = far ? pass.far_pos : pass.ring_pos;
    RingSlot& slot = ring.slots[static_cast<std::uint32_t>(window_slot + (offset >> shift)) & ring.mask];
    if constexpr (check_end) {
      const bool keep = offset < pass.range_end;
      rings.append_if(keep ? slot : ring.slots[(pass.reading + 1) & ring.mask], next, keep);
    } else {
      rings.append(slot, next);
    }
  }

  // The near pass over the entries of one bucket: crosses each entry's
  // multiples in the window and files the entry again in the slot of its
  // next multiple's window. With check_end false every next multiple is
  // known to lie inside the range, so no entry is dropped and the loop
  // carries no select. With straight, no visit crosses more than 80
  // multiples, and the steps are read from the turn laid out over 128 places
  // (near_step), with no test for the turn's end.
  template <bool check_end, std::uint32_t fixed_shift, bool straight, bool cold>
  SIVOTKA_ALWAYS_INLINE static void cross_near(BucketRings& rings, const BucketRing ring, const Bounds& pass,
                                               const BucketEntry* entries, const BucketEntry* const end,
                                               const Bucket* const ahead) {
    std::uint8_t* const window = pass.window;
    const std::size_t window_size = window_of<fixed_shift>(pass);
    // The bucket read next lies this many entries after the one being read.
    const std::ptrdiff_t ahead_distance = ahead->entries - entries;
    const auto count = static_cast<std::size_t>(end - entries);
    for (std::size_t n = 0; entries + n != end; ++n) {
      // Eight entries share a cache line; one prefetch per line would need a
      // branch or an unrolled loop, and the extra ones cost less.
      SIVOTKA_PREFETCH_ONCE(entries + n + ahead_distance);
      if constexpr (cold) prefetch_crossing(window, entries, n, count);
      const BucketEntry entry = entries[n];
      const std::uint32_t q = entry_prime_div15(entry);
      const std::uint32_t state = entry_state(entry);
      std::size_t offset = entry_offset(entry);
      if constexpr (straight) {
        const WheelStep* step = &near_step[state];
        // Every entry of this slot has at least one multiple in this window.
        do {
          window[offset] &= step->mask;
          offset += std::size_t{step->factor} * q + step->addend;
          ++step;
        } while (offset < window_size);
        const BucketEntry next =
            refiled_entry(entry, step->next, static_cast<std::uint32_t>(offset & (window_size - 1)));
        refile<false, check_end, fixed_shift, cold>(rings, ring, pass, offset, next);
        continue;
      }
      // The 48 steps of the prime's class (the first turn of its 128 places),
      // and the one the entry stands at.
      const WheelStep* const turn = &near_step[state & ~(turn_stride - 1)];
      const WheelStep* const turn_end = turn + turn_cofactors;
      const WheelStep* step = turn + (state & (turn_stride - 1));
      // Every entry of this slot has at least one multiple in this window.
      do {
        window[offset] &= step->mask;
        offset += std::size_t{step->factor} * q + step->addend;
        step = step + 1 == turn_end ? turn : step + 1;
      } while (offset < window_size);
      const BucketEntry next = refiled_entry(entry, static_cast<std::uint32_t>(step - turn),
                                             static_cast<std::uint32_t>(offset & (window_size - 1)));
      refile<false, check_end, fixed_shift, cold>(rings, ring, pass, offset, next);
    }
  }

#if defined(__AVX2__)
  // The far pass four entries at a time, in a warm window: each entry's step
  // word, next offset, refiled entry and slot are worked out for the four
  // together in AVX2, and only the crossings and the appends stay scalar,
  // in order, so that the rings end as the pass one entry at a time leaves
  // them. Returns how many entries it took (a multiple of four).
  template <bool check_end, std::uint32_t fixed_shift>
  SIVOTKA_ALWAYS_INLINE static std::size_t cross_far_fours(BucketRings& rings, const BucketRing ring,
                                                           const Bounds& pass, const BucketEntry* entries,
                                                           const std::size_t count,
                                                           const std::ptrdiff_t ahead_distance) {
    std::uint8_t* const window = pass.window;
    const __m256i entry_low = _mm256_set1_epi64x(static_cast<long long>(entry_offset_bits));
    const __m256i byte_bits = _mm256_set1_epi64x(0xFF);
    const __m256i offset_mask = _mm256_set1_epi64x(static_cast<long long>(window_of<fixed_shift>(pass) - 1));
    const __m256i window_slot = _mm256_set1_epi64x(pass.far_pos);
    const __m256i slot_mask = _mm256_set1_epi64x(ring.mask);
    const __m256i range_end = _mm256_set1_epi64x(pass.range_end);
    const __m256i drop_slot = _mm256_set1_epi64x((pass.reading + 1) & ring.mask);
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(far_shift_of<fixed_shift, false>(pass)));
    alignas(32) std::uint64_t offsets[4], words[4], slots[4], nexts[4];
    std::size_t n = 0;
    for (; n + 4 <= count; n += 4) {
      SIVOTKA_PREFETCH_ONCE(entries + n + ahead_distance);
      const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + n));
      // Four loads of the step words: a gather of four is slower.
      const __m256i word = _mm256_set_epi64x(static_cast<long long>(far_word[entry_state(entries[n + 3])]),
                                             static_cast<long long>(far_word[entry_state(entries[n + 2])]),
                                             static_cast<long long>(far_word[entry_state(entries[n + 1])]),
                                             static_cast<long long>(far_word[entry_state(entries[n])]));
      const __m256i offset = _mm256_and_si256(e, entry_low);
      // p div 15 is below 2^30 and the factor below 8: the product of the
      // low 32 bits is exact, and the next offset below 2^32.
      const __m256i q = _mm256_srli_epi64(e, entry_prime_shift);
      const __m256i factor = _mm256_and_si256(_mm256_srli_epi64(word, 8), byte_bits);
      const __m256i addend = _mm256_and_si256(_mm256_srli_epi64(word, 16), byte_bits);
      const __m256i next_offset = _mm256_add_epi64(_mm256_add_epi64(offset, _mm256_mul_epu32(factor, q)), addend);
      const __m256i next =
          _mm256_or_si256(_mm256_add_epi64(_mm256_andnot_si256(entry_low, e), _mm256_andnot_si256(entry_low, word)),
                          _mm256_and_si256(next_offset, offset_mask));
      __m256i slot = _mm256_and_si256(_mm256_add_epi64(_mm256_srl_epi64(next_offset, shift), window_slot), slot_mask);
      int kept = 0;
      if constexpr (check_end) {
        // A dropped entry goes, uncounted, to the slot after the one read.
        const __m256i keep = _mm256_cmpgt_epi64(range_end, next_offset);
        slot = _mm256_blendv_epi8(drop_slot, slot, keep);
        kept = _mm256_movemask_pd(_mm256_castsi256_pd(keep));
      }
      _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), offset);
      _mm256_store_si256(reinterpret_cast<__m256i*>(words), word);
      _mm256_store_si256(reinterpret_cast<__m256i*>(slots), slot);
      _mm256_store_si256(reinterpret_cast<__m256i*>(nexts), next);
      for (std::size_t i = 0; i < 4; ++i) {
        window[static_cast<std::size_t>(offsets[i])] &= static_cast<std::uint8_t>(words[i]);
        RingSlot& to = ring.slots[static_cast<std::size_t>(slots[i])];
        if constexpr (check_end)
          rings.append_if(to, nexts[i], (kept >> i & 1) != 0);
        else
          rings.append(to, nexts[i]);
      }
    }
    return n;
  }
#endif

  // The far pass: the same for entries whose steps are at least a far
  // stretch, so that each crosses exactly one multiple, with no inner loop.
  template <bool check_end, std::uint32_t fixed_shift, bool cold>
  SIVOTKA_ALWAYS_INLINE static void cross_far(BucketRings& rings, const BucketRing ring, const Bounds& pass,
                                              const BucketEntry* entries, const BucketEntry* const end,
                                              const Bucket* const ahead) {
    std::uint8_t* const window = pass.window;
    const std::size_t offset_mask = window_of<fixed_shift>(pass) - 1;
    const std::ptrdiff_t ahead_distance = ahead->entries - entries;
    const auto count = static_cast<std::size_t>(end - entries);
    std::size_t n = 0;
#if defined(__AVX2__)
    if constexpr (avx2 && !cold)
      n = cross_far_fours<check_end, fixed_shift>(rings, ring, pass, entries, count, ahead_distance);
#endif
    for (; entries + n != end; ++n) {
      SIVOTKA_PREFETCH_ONCE(entries + n + ahead_distance);
      if constexpr (cold) prefetch_crossing(window, entries, n, count);
      const BucketEntry entry = entries[n];
      const FarStep& step = far_step[entry_state(entry)];
      // The step and the offset stay below 2^32 for every sieving prime up
      // to 10^10, so std::size_t holds them in the 32-bit build too.
      static_assert(5 * (sieving_prime_max / 15) + 5 + entry_offset_bits <= SIZE_MAX);
      std::size_t offset = entry_offset(entry);
      window[offset] &= step.mask;
      offset += std::size_t{step.factor} * entry_prime_div15(entry) + step.addend;
      const BucketEntry next = ((entry & ~entry_offset_bits) + step.advance) | (offset & offset_mask);
      refile<true, check_end, fixed_shift, cold>(rings, ring, pass, offset, next);
    }
  }

  // One ring's slot of the current window: its buckets, head first (the head
  // up to its cursor, the others full), each handed back to the pool once
  // done.
  template <bool far, bool check_end, std::uint32_t fixed_shift, bool straight, bool cold>
  static void pass_slot(BucketRings& rings, const BucketRing ring, const Bounds pass, RingSlot& current) {
    const BucketEntry* end = current.cursor;
    Bucket* bucket = head_of(end);
    while (bucket != nullptr) {
      // The buckets of a slot lie anywhere in memory and are read once per
      // pass; while one is worked through, the next one is brought into the
      // cache, as data read once, so that the stream of entries does not
      // push the window out of the second-level cache and L3.
      Bucket* const next = bucket->next;
      const Bucket* const ahead = next != nullptr ? next : bucket;
      SIVOTKA_PREFETCH_ONCE(ahead);
      if constexpr (far)
        cross_far<check_end, fixed_shift, cold>(rings, ring, pass, bucket->entries, end, ahead);
      else
        cross_near<check_end, fixed_shift, straight, cold>(rings, ring, pass, bucket->entries, end, ahead);
      rings.pool_.give_back(bucket);
      bucket = next;
      end = bucket != nullptr ? bucket->entries + bucket_entries : nullptr;
    }
  }

  // Both rings' slots of the current window: the near ring's, then the far
  // ring's stretch by stretch.
  template <std::uint32_t fixed_shift, bool straight, bool cold>
  SIVOTKA_ALWAYS_INLINE static void pass_rings(BucketRings& rings, Bounds pass, bool check_end) {
    const BucketRing near = rings.near_, far = rings.far_;
    const std::uint32_t stretches = 1u << (shift_of<fixed_shift>(pass) - far_shift_of<fixed_shift, cold>(pass));
    pass.reading = pass.ring_pos;
    RingSlot& near_slot = near.slots[pass.ring_pos & near.mask];
    if (check_end)
      pass_slot<false, true, fixed_shift, straight, cold>(rings, near, pass, near_slot);
    else
      pass_slot<false, false, fixed_shift, straight, cold>(rings, near, pass, near_slot);
    for (std::uint32_t s = 0; s < stretches; ++s) {
      pass.reading = pass.far_pos + s;
      RingSlot& far_slot = far.slots[pass.reading & far.mask];
      if (check_end)
        pass_slot<true, true, fixed_shift, straight, cold>(rings, far, pass, far_slot);
      else
        pass_slot<true, false, fixed_shift, straight, cold>(rings, far, pass, far_slot);
    }
  }

  // The pass for the window's size, with or without the prefetch of cold
  // windows. The bounds come by value: a copy of the function's own, which
  // no store into the window can alias, stays in registers.
  template <bool cold>
  static void pass_window(BucketRings& rings, const Bounds pass, bool check_end, bool straight) {
    if (straight && pass.shift == high_window_shift) {
      pass_rings<high_window_shift, true, cold>(rings, pass, check_end);
    } else if (straight && pass.shift == wide_window_shift) {
      pass_rings<wide_window_shift, true, cold>(rings, pass, check_end);
    } else if (straight && pass.shift == group_window_shift) {
      pass_rings<group_window_shift, true, cold>(rings, pass, check_end);
    } else {
      pass_rings<0, false, cold>(rings, pass, check_end);
    }
  }
};

}  // namespace sivotka
