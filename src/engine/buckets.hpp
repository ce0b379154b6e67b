// The bucket entries of the large sieving primes, and the buckets and slots
// that hold them (the rings themselves: bucket_rings.hpp).
//
// A large prime has fewer multiples than a window has bytes, so it lives in
// exactly one place: the ring slot of the stretch that holds its next
// multiple (a window, or for the far ring a part of one). When the segment
// loop reaches that stretch it crosses the prime's multiples there and files
// the prime again, in the slot of its next multiple's stretch. There are two
// rings. The far ring holds the primes whose every step is at least its
// stretch (p div 15 >= the stretch's bytes): each visit crosses exactly one
// multiple, in a loop with no inner loop and no branch on how many. The near
// ring holds the others, which may cross several multiples per visit and land
// at most six windows ahead, so it has a few slots only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sivotka {

// An entry is one 64-bit word: its next multiple's byte offset in the slot's
// window in bits 0 .. 23, that multiple's state (see bucket_step in
// bucket_tables.hpp) in bits 24 .. 33 and p div 15 (all the crossing needs of
// p) in bits 34 .. 63. A window is at most 16 MiB, an offset 24 bits; the
// state's place in the turn (its low seven bits, the seventh always 0) lies
// in the low half of the word next to it, which the near pass rewrites
// (refiled_entry); the state's class begins at bit 31. One word is one load
// and one store per visit, and a store through it cannot alias the ring's
// pointers, so the pass keeps them in registers. With the offset at the
// bottom, the refiled entry is the old one with its offset bits cleared (an
// AND with a sign-extended 32-bit constant), the state's step added and the
// new offset put in.
using BucketEntry = std::uint64_t;

inline constexpr std::uint32_t entry_state_shift = 24;
inline constexpr std::uint32_t entry_prime_shift = 34;
inline constexpr BucketEntry entry_offset_bits = (BucketEntry{1} << entry_state_shift) - 1;

constexpr BucketEntry make_entry(std::uint32_t prime_div15, std::uint32_t state, std::uint32_t offset) {
  return BucketEntry{prime_div15} << entry_prime_shift | BucketEntry{state} << entry_state_shift | offset;
}
constexpr std::uint32_t entry_prime_div15(BucketEntry entry) {
  return static_cast<std::uint32_t>(entry >> entry_prime_shift);
}
constexpr std::uint32_t entry_state(BucketEntry entry) {
  return static_cast<std::uint32_t>(entry >> entry_state_shift) & ((1u << (entry_prime_shift - entry_state_shift)) - 1);
}
constexpr std::uint32_t entry_offset(BucketEntry entry) {
  return static_cast<std::uint32_t>(entry & entry_offset_bits);
}
// Every sieving prime is at most 10^10 (sieving_prime_max, the root of the
// largest stop), so p div 15 = 666666666 fits the 30 bits above the state;
// the windows' offsets fit theirs.
static_assert(10'000'000'000ull / 15 < (std::uint64_t{1} << (64 - entry_prime_shift)));
static_assert(std::uint64_t{1} << 24 <= entry_offset_bits + 1);
static_assert(entry_offset(make_entry(0x3FFFFFFF, 1023, 0xFFFFFF)) == 0xFFFFFF &&
              entry_state(make_entry(0x3FFFFFFF, 1023, 0)) == 1023 &&
              entry_prime_div15(make_entry(0x3FFFFFFF, 0, 7)) == 0x3FFFFFFF);

// A bucket is 2 KiB, aligned to its size: the link to the next (full) bucket
// of its list and 255 entries. A slot keeps only its cursor, the place of the
// next entry in its head bucket: the head is the cursor rounded down to the
// bucket size, and the head is full when the cursor reaches the next bucket
// boundary, an address test that needs no load.
inline constexpr std::size_t bucket_size = 2048;
inline constexpr std::uint32_t bucket_entries = bucket_size / sizeof(BucketEntry) - 1;
// Buckets come in chunks; the first bucket of a chunk links the chunks, the
// others are for use. Large chunks keep that waste and the allocator's
// alignment waste small.
inline constexpr std::uint32_t buckets_per_chunk = 256;  // 512 KiB, the largest chunk
inline constexpr std::uint32_t first_chunk_buckets = 16;

// The entries are aligned to 8 bytes in the 32-bit program too, so that the
// last one ends exactly at the bucket's end.
struct alignas(bucket_size) Bucket {
  Bucket* next;
  alignas(sizeof(BucketEntry)) BucketEntry entries[bucket_entries];
};
static_assert(sizeof(Bucket) == bucket_size && offsetof(Bucket, entries) + sizeof(Bucket::entries) == bucket_size);

struct RingSlot {
  BucketEntry* cursor;
};

}  // namespace sivotka
