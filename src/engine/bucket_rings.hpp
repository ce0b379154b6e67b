// The tier of the large primes: the bucket rings, near and far, and the pool
// of their buckets, as one object that owns them all.
//
// A large prime lives in the ring slot of the stretch that holds its next
// multiple (buckets.hpp). It is filed there once, at its first multiple in the
// range that the pre-sieve leaves (bucket_filing.cpp); each window's pass
// crosses the multiples of the entries of its slots and files each entry
// again in the slot of its next multiple's stretch (bucket_pass_loops.hpp). The
// buckets of the slots just passed go back to the pool.
#pragma once

#include <cstdint>

#include "engine/buckets.hpp"
#include "engine/compiler.hpp"
#include "engine/memory.hpp"
#include "sivotka/uint128.hpp"

namespace sivotka {

// The slots a ring needs for windows of window_span numbers, up to stop: what
// the reach of the largest prime (√stop) needs, a power of two.
std::uint32_t ring_slots(const uint128& stop, std::uint64_t window_span);
// The slots of the ring of a range of range_numbers numbers: what the reach of
// the largest prime needs, or fewer for a range of fewer windows.
std::uint32_t ring_slot_count(const uint128& stop, std::uint64_t range_numbers, std::uint64_t window_span);

// Empty buckets, allocated in chunks that grow from a small first one and
// freed all at once with the pool.
class BucketPool {
 public:
  BucketPool() = default;
  BucketPool(const BucketPool&) = delete;
  BucketPool& operator=(const BucketPool&) = delete;
  ~BucketPool();

  Bucket* take() {
    if (SIVOTKA_UNLIKELY(free_ == nullptr)) add_chunk();
    Bucket* const bucket = free_;
    free_ = bucket->next;
    return bucket;
  }
  void give_back(Bucket* bucket) {
    bucket->next = free_;
    free_ = bucket;
  }

 private:
  void add_chunk();
  Bucket* free_ = nullptr;
  // The chunks, linked through their first buckets, which also keep each
  // chunk's length (in entries[0]) and are never handed out.
  Bucket* chunks_ = nullptr;
};

// A ring: mask + 1 slots (a power of two), each for a stretch of 2^shift
// bytes of the windows to come, a whole window or a part of one. The near
// ring's stretch is a window; the far ring's may be a part of it
// (far_stretch_shift), so that its pass crosses a stretch small enough to
// stay in the second-level cache. With ring_pos windows passed, the slot
// of the stretch that holds byte b past the current window's start is
// slots[((ring_pos << (window shift − shift)) + (b >> shift)) & mask].
struct BucketRing {
  RingSlot* slots = nullptr;
  std::uint32_t mask = 0;
  std::uint32_t shift = 0;
};

// The far ring's stretch in a warm window (one engine's, which its pass
// finds in the last-level cache): 512 KiB, the second-level cache of the
// processors it was measured on. A far entry crosses one multiple per visit,
// anywhere in its stretch, and high up each line of a window gets dozens of
// them, so a stretch that stays in that cache pays for a line once rather
// than for nearly every crossing; the primes with p div 15 of a stretch or
// more are far ones, each of whose steps leaves its stretch. A cold window
// (a prime group's) comes from memory in any case and keeps one far slot
// per window, which keeps the rings of many groups small.
inline constexpr std::uint32_t far_stretch_shift = 19;

// Where the filing of a batch of primes puts them, worked out once per batch
// (bucket_filing.cpp).
struct FilingLimits;

class BucketRings {
 public:
  // The rings of a range whose sieve runs from low (the base of a byte) for
  // range_bytes bytes, in windows of window_size bytes (a power of two), up
  // to stop, for the primes above large_prime_min. With cold, the window a
  // pass crosses is not in the cache (a prime group's), and the passes
  // prefetch their crossings.
  BucketRings(const uint128& low, std::uint64_t range_bytes, const uint128& stop, std::uint32_t window_size,
              std::uint32_t large_prime_min, bool cold);
  BucketRings(const BucketRings&) = delete;
  BucketRings& operator=(const BucketRings&) = delete;

  // Files count large primes, in increasing order, each in the slot of its
  // first multiple from the rings' start on that needs crossing, or drops it
  // when that multiple lies beyond the range. The primes come in 32 bits
  // when the range's stop is below 2^64 (wide() is false), in 64 bits when
  // it is above: its sieving primes pass 2^32 and its start passes 2^64.
  void file(const std::uint32_t* primes, std::uint32_t count);
  void file(const std::uint64_t* primes, std::uint32_t count);
  bool wide() const { return wide_; }
  // The pass over the window whose byte 0 stands for window_low + 7, if the
  // rings have begun there: the multiples of its slots' entries crossed, the
  // entries filed again further on. Windows come in order, each once.
  void cross_window(std::uint8_t* window, const uint128& window_low);
  // The same pass compiled portably, or for AVX2 (use_avx2(); without AVX2
  // files the portable one), for the tests that hold them against each
  // other.
  void cross_window_portable(std::uint8_t* window, const uint128& window_low);
  void cross_window_avx2(std::uint8_t* window, const uint128& window_low);

  // The first number of the first window the rings pass over.
  uint128 start() const { return uint128::multiply(start_byte_, 30); }
  std::uint32_t near_slots() const { return near_.mask + 1; }
  std::uint32_t far_slots() const { return far_.mask + 1; }
  // The slots of the far ring per window: 1 or a power of two.
  std::uint32_t far_slots_per_window() const { return 1u << (shift_ - far_.shift); }

  // The filing's two ways, for the tests that hold them against each other:
  // one prime at a time (the reference), and four at a time in AVX2 and FMA
  // (use_avx2()). With drop_early, a prime without a multiple in the range
  // leaves by a branch; without, the append's cursor drops it.
  template <bool drop_early>
  void file_portable(const std::uint32_t* primes, std::uint32_t count);
  template <bool drop_early>
  void file_avx2(const std::uint32_t* primes, std::uint32_t count);
  // The same for 64-bit primes, for the ranges above 2^64 whose cofactors
  // stay below 2^50 (wide_lanes_fit).
  template <bool drop_early>
  void file_avx2(const std::uint64_t* primes, std::uint32_t count);
  // The filing of 64-bit primes, one at a time, for a range above 2^64 (or,
  // in the tests, below, where it must file what the others do).
  template <bool drop_early>
  void file_wide(const std::uint64_t* primes, std::uint32_t count);
  // Every entry the rings hold, in no particular order, and the window of
  // each (counted from the current one): what the tests compare.
  template <typename Visit>
  void for_each_entry(Visit&& visit) const;

 private:
  FilingLimits filing_limits() const;
  template <bool drop_early, typename Prime>
  void file_prime(const FilingLimits& limits, Prime prime);
  template <bool drop_early, typename Prime>
  void file_avx2_lanes(const Prime* primes, std::uint32_t count);
  void take_bucket(RingSlot& slot, Bucket* full);
  void append_if(RingSlot& slot, BucketEntry entry, bool keep);
  void append(RingSlot& slot, BucketEntry entry);
  // The passes (bucket_pass_loops.hpp).
  template <bool avx2>
  void cross_window_as(std::uint8_t* window, const uint128& window_low);
  template <bool avx2, typename Tag>
  friend struct BucketPass;

  BucketPool pool_;
  Buffer<RingSlot> near_slots_;
  Buffer<RingSlot> far_slots_;
  BucketRing near_;             // the large primes with p div 15 below the far stretch's bytes
  BucketRing far_;              // the others: every step a far stretch or more
  std::uint32_t ring_pos_ = 0;  // the windows passed: the current window's place in the rings
  // The slot of a ring's stretch at the current window's start.
  std::uint32_t slot_pos(const BucketRing& ring) const { return ring_pos_ << (shift_ - ring.shift); }
  std::uint32_t shift_ = 0;  // log2 of the window's bytes
  std::uint32_t window_size_ = 0;
  std::uint32_t large_prime_min_ = 0;
  bool cold_ = false;
  bool wide_ = false;               // the range's stop passes 2^64 − 1
  std::uint64_t start_byte_ = 0;    // of a window start: the rings cross from its first number on
  std::uint64_t bucket_bytes_ = 0;  // bytes from start_byte_ to the end of the range
  // The index (base div 30) of the first byte beyond the range: its base
  // passes 2^64 at the top.
  std::uint64_t end_byte_ = 0;
  // The largest step of any entry, 5·(p div 15) + 5 bytes for the largest
  // sieving prime p.
  std::uint64_t largest_step_ = 0;
};

// The head bucket of a slot's list: its cursor lies inside it, never at its
// end (a full head is replaced at once).
SIVOTKA_ALWAYS_INLINE Bucket* head_of(const BucketEntry* cursor) {
  return reinterpret_cast<Bucket*>(reinterpret_cast<std::uintptr_t>(cursor) & ~std::uintptr_t{bucket_size - 1});
}

SIVOTKA_ALWAYS_INLINE bool at_bucket_end(const BucketEntry* cursor) {
  return (reinterpret_cast<std::uintptr_t>(cursor) & (bucket_size - 1)) == 0;
}

// Appends to the head of a slot when keep is true; a full head gets an empty
// one pushed in front at once, so the head always has room. No branch decides
// on keep: whether a prime has a multiple left in the range is a coin toss
// near the range's end, and a mispredicted branch would cost the whole
// dependency chain of the entry. The entry is written in any case, behind the
// last one of the head, and only the cursor decides whether it belongs there;
// so the slot must have a sound head even when keep is false.
SIVOTKA_ALWAYS_INLINE void BucketRings::append_if(RingSlot& slot, BucketEntry entry, bool keep) {
  BucketEntry* cursor = slot.cursor;
  *cursor = entry;
  cursor += keep ? 1 : 0;
  slot.cursor = cursor;
  if (SIVOTKA_UNLIKELY(at_bucket_end(cursor))) take_bucket(slot, head_of(cursor - 1));
}

SIVOTKA_ALWAYS_INLINE void BucketRings::append(RingSlot& slot, BucketEntry entry) {
  BucketEntry* const cursor = slot.cursor;
  SIVOTKA_PREFETCH_WRITE(cursor + 8);
  *cursor = entry;
  slot.cursor = cursor + 1;
  if (SIVOTKA_UNLIKELY(at_bucket_end(cursor + 1))) take_bucket(slot, head_of(cursor));
}

template <typename Visit>
void BucketRings::for_each_entry(Visit&& visit) const {
  for (const BucketRing* ring : {&near_, &far_}) {
    for (std::uint32_t ahead = 0; ahead <= ring->mask; ++ahead) {
      const RingSlot& slot = ring->slots[(slot_pos(*ring) + ahead) & ring->mask];
      const std::uint32_t window = ahead >> (shift_ - ring->shift);
      const BucketEntry* end = slot.cursor;
      for (const Bucket* bucket = head_of(end); bucket != nullptr; bucket = bucket->next) {
        for (const BucketEntry* e = bucket->entries; e != end; ++e) visit(*e, window, ring == &near_);
        end = bucket->next != nullptr ? bucket->next->entries + bucket_entries : nullptr;
      }
    }
  }
}

}  // namespace sivotka
