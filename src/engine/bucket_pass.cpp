// The passes of the bucket rings over a window: each entry of the window's
// slots crosses its multiples there and is filed again in the slot of its
// next multiple's window. The near pass walks a prime's turn over several
// multiples per visit; the far pass crosses exactly one.
#include "engine/bucket_rings.hpp"
#include "engine/bucket_tables.hpp"
#include "engine/engine_sizes.hpp"
#include "engine/range_bounds.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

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

struct BucketPass {
  // What one pass reads, copied out of the rings: a byte store into the
  // window may alias any member, and values kept here stay in registers.
  struct Bounds {
    std::uint8_t* window;
    std::uint32_t window_size;
    std::uint32_t shift;
    std::uint32_t range_end;  // bytes from the window's start to the range's end
    std::uint32_t ring_pos;
  };

  template <std::uint32_t fixed_shift>
  SIVOTKA_ALWAYS_INLINE static std::uint32_t shift_of(const Bounds& pass) {
    return fixed_shift != 0 ? fixed_shift : pass.shift;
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

  // Files a crossed entry again, in the slot of the window that holds its
  // next multiple (offset counts from this window's start; the ring has more
  // slots than a step can span windows, so an entry never lands in the slot
  // being read). With check_end, an entry beyond the range is dropped: it is
  // written, uncounted, to the next slot, whose head is sound, unlike the
  // buckets of this slot, which go back to the pool.
  template <bool check_end, std::uint32_t fixed_shift>
  SIVOTKA_ALWAYS_INLINE static void refile(BucketRings& rings, const BucketRing ring, const Bounds& pass,
                                           const std::size_t offset, const BucketEntry next) {
    RingSlot& slot =
        ring.slots[static_cast<std::uint32_t>(pass.ring_pos + (offset >> shift_of<fixed_shift>(pass))) & ring.mask];
    if constexpr (check_end) {
      const bool keep = offset < pass.range_end;
      rings.append_if(keep ? slot : ring.slots[(pass.ring_pos + 1) & ring.mask], next, keep);  // two slots at least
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
        refile<check_end, fixed_shift>(rings, ring, pass, offset, next);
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
      refile<check_end, fixed_shift>(rings, ring, pass, offset, next);
    }
  }

  // The far pass: the same for entries whose steps are at least a window, so
  // that each crosses exactly one multiple, with no inner loop.
  template <bool check_end, std::uint32_t fixed_shift, bool cold>
  SIVOTKA_ALWAYS_INLINE static void cross_far(BucketRings& rings, const BucketRing ring, const Bounds& pass,
                                              const BucketEntry* entries, const BucketEntry* const end,
                                              const Bucket* const ahead) {
    std::uint8_t* const window = pass.window;
    const std::size_t offset_mask = window_of<fixed_shift>(pass) - 1;
    const std::ptrdiff_t ahead_distance = ahead->entries - entries;
    const auto count = static_cast<std::size_t>(end - entries);
    for (std::size_t n = 0; entries + n != end; ++n) {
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
      refile<check_end, fixed_shift>(rings, ring, pass, offset, next);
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

  // Both rings' slots of the current window, near first.
  template <std::uint32_t fixed_shift, bool straight, bool cold>
  SIVOTKA_ALWAYS_INLINE static void pass_rings(BucketRings& rings, const Bounds& pass, bool check_end) {
    const BucketRing near = rings.near_, far = rings.far_;
    RingSlot& near_slot = near.slots[pass.ring_pos & near.mask];
    RingSlot& far_slot = far.slots[pass.ring_pos & far.mask];
    if (check_end) {
      pass_slot<false, true, fixed_shift, straight, cold>(rings, near, pass, near_slot);
      pass_slot<true, true, fixed_shift, straight, cold>(rings, far, pass, far_slot);
    } else {
      pass_slot<false, false, fixed_shift, straight, cold>(rings, near, pass, near_slot);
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
      // The far ring is empty below wide_window_stop, but not with a longer
      // segment's window or above it with -s: it is passed all the same.
      pass_rings<wide_window_shift, true, cold>(rings, pass, check_end);
    } else if (straight && pass.shift == group_window_shift) {
      pass_rings<group_window_shift, true, cold>(rings, pass, check_end);
    } else {
      pass_rings<0, false, cold>(rings, pass, check_end);
    }
  }
};

// The passes cross off through window, held in the pass's bounds.
void BucketRings::cross_window(std::uint8_t* window,  // NOLINT(readability-non-const-parameter)
                               const uint128& window_low) {
  const std::uint64_t window_byte = div30(window_low);
  if (window_byte < start_byte_) return;
  // Bytes from the window's start to the end of the range; a multiple at or
  // beyond that byte lies outside the range and needs no crossing.
  const std::uint64_t rest = end_byte_ > window_byte ? end_byte_ - window_byte : 0;
  const auto range_end = static_cast<std::uint32_t>(rest > 0xFFFFFFFFull ? 0xFFFFFFFFull : rest);
  const BucketPass::Bounds pass{window, window_size_, shift_, range_end, ring_pos_};
  // An entry's next multiple lies less than a window plus its largest step
  // past this window's start. While the range reaches beyond that, every
  // entry is kept.
  const bool check_end = pass.range_end < pass.window_size + largest_step_;
  // A near prime's step is at least p div 15 > large_prime_min div 15 bytes,
  // so a visit crosses at most (window − 1) div that + 1 multiples.
  const std::uint32_t q_min = large_prime_min_ / 15;
  const bool straight = q_min > 0 && (pass.window_size - 1) / q_min + 1 <= straight_crossings;
  // An engine of a prime group crosses a share of the multiples (1/n of them
  // with n groups) over a whole window, in a buffer that it last sieved
  // several windows before and that the other groups have read since: nearly
  // every line it touches comes from memory, for a few crossings each, while
  // one engine's window stays in the last-level cache and gets n times as
  // many per line. The crossings of those engines are prefetched; one
  // engine's, which hit the cache, would only lose by it.
  if (cold_)
    BucketPass::pass_window<true>(*this, pass, check_end, straight);
  else
    BucketPass::pass_window<false>(*this, pass, check_end, straight);
  // The current window's slots get an empty head each (their buckets went
  // back to the pool), and the rings move on by one window.
  take_bucket(near_.slots[ring_pos_ & near_.mask], nullptr);
  take_bucket(far_.slots[ring_pos_ & far_.mask], nullptr);
  ++ring_pos_;
}

}  // namespace sivotka
