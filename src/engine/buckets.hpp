// The bucket ring for the large sieving primes.
//
// A large prime has fewer multiples than a segment has bytes, so it lives in
// exactly one place: the ring slot of the segment that holds its next multiple.
// When the segment loop reaches that segment it crosses the prime's multiples
// there and files the prime again, in the slot of its next multiple's segment.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// An entry is one 64-bit word: p div 15 (all the crossing needs of p; below
// 2^29 for p < 2^32) in bits 0 .. 28, the state of its next multiple (see
// bucket_step in bucket_ring.cpp) in bits 29 .. 37 and that multiple's byte
// offset in the slot's window in bits 38 .. 63. One word is one load and one
// store per visit, and a store through it cannot alias the ring's pointers,
// so the pass keeps them in registers.
using BucketEntry = std::uint64_t;

inline constexpr std::uint32_t entry_state_shift = 29;
inline constexpr std::uint32_t entry_offset_shift = 38;

constexpr BucketEntry make_entry(std::uint32_t prime_div15, std::uint32_t state, std::uint32_t offset) {
  return std::uint64_t{offset} << entry_offset_shift | std::uint64_t{state} << entry_state_shift | prime_div15;
}
constexpr std::uint32_t entry_prime_div15(BucketEntry entry) {
  return static_cast<std::uint32_t>(entry & ((std::uint64_t{1} << entry_state_shift) - 1));
}
constexpr std::uint32_t entry_state(BucketEntry entry) {
  return static_cast<std::uint32_t>(entry >> entry_state_shift) & ((1u << (entry_offset_shift - entry_state_shift)) - 1);
}
constexpr std::uint32_t entry_offset(BucketEntry entry) { return static_cast<std::uint32_t>(entry >> entry_offset_shift); }
static_assert(entry_offset(make_entry(0x1FFFFFFF, 511, 0x3FFFFFF)) == 0x3FFFFFF &&
              entry_state(make_entry(0x1FFFFFFF, 511, 0)) == 511 && entry_prime_div15(make_entry(0x1FFFFFFF, 0, 7)) == 0x1FFFFFFF);

inline constexpr std::uint32_t bucket_entries = 256;
inline constexpr std::uint32_t buckets_per_chunk = 32;

struct Bucket {
  Bucket* next;
  std::uint32_t count;  // of a full bucket; a slot's head counts by its cursor
  BucketEntry entries[bucket_entries];
};

// A ring slot: the list of buckets of one window, its head first, and where
// the next entry goes in the head. Appending touches only this record and the
// entry itself, and "head full" is an address test; the scattered bucket
// headers are read once per pass, not once per entry.
struct RingSlot {
  Bucket* head;
  BucketEntry* cursor;
};

// Bucket memory comes in chunks that stay with the run until the context is released.
struct BucketChunk {
  BucketChunk* next;
  Bucket buckets[buckets_per_chunk];
};

// The slots a ring needs for windows of window_span numbers.
std::uint32_t ring_slots(std::int64_t stop, std::uint64_t window_span);
// The slots of the ring of a range of range_numbers numbers: what the reach of
// the largest prime needs, or fewer for a range of fewer windows.
std::uint32_t ring_slot_count(std::int64_t stop, std::uint64_t range_numbers, std::uint64_t window_span);
void create_ring(SieveContext& context);
void take_bucket(SieveContext& context, std::uint32_t slot);
// Files count large primes, in increasing order, each in the slot of its first
// multiple from bucket_start on that needs crossing, or drops it when that
// multiple lies beyond the range.
void file_large_primes(SieveContext& context, const std::uint32_t* primes, std::uint32_t count);
void sieve_buckets(SieveContext& context);
void advance_ring(SieveContext& context);
void release_ring(SieveContext& context);

}  // namespace sivotka
