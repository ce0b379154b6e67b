#include "engine/bucket_rings.hpp"

#include <cmath>

#include "engine/range_bounds.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

// In 64 bits: a range can hold more than 2^32 windows.
static std::uint64_t round_up_to_power_of_two(std::uint64_t n) {
  std::uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

std::uint32_t ring_slots(const uint128& stop, std::uint64_t window_span) {
  // A large prime p <= √stop moves at most 5·(p div 15) + 5 < √stop/3 + 5
  // bytes per step (bucket_step), that is less than 10√stop + 150 numbers, so
  // from anywhere in a window its next multiple lies at most
  // 1 + (10√stop + 150) / window_span windows ahead, and a first multiple is
  // at most 7p numbers past the rings' start. With that many windows plus one
  // more, a re-filed prime never lands in the slot being processed, even when
  // its current multiple sits in the last bytes of a window.
  const double b = static_cast<double>(window_span);
  const double c = std::ceil((10 * std::sqrt(as_double(stop)) + 150 + b) / b);
  return static_cast<std::uint32_t>(round_up_to_power_of_two(static_cast<std::uint64_t>(c) + 1));
}

std::uint32_t ring_slot_count(const uint128& stop, std::uint64_t range_numbers, std::uint64_t window_span) {
  const std::uint32_t reach = ring_slots(stop, window_span);
  // Entries whose next multiple lies beyond the range are dropped, so no prime
  // is ever filed further ahead than the range's last window: a slot per
  // window of the range suffices, and short ranges high up need only a few.
  // The window count of a long range passes 2^32, so it is capped in 64 bits.
  const std::uint64_t range_slots = round_up_to_power_of_two((range_numbers + window_span - 1) / window_span + 1);
  return range_slots < reach ? static_cast<std::uint32_t>(range_slots) : reach;
}

// Near primes have p div 15 below the window size W, so p < 15W + 15 and a
// step moves at most 5·(p div 15) + 5 <= 5W bytes: as far as the primes up to
// √stop = 15W + 15 would in the formula of ring_slots.
static std::uint64_t near_reach(std::uint64_t window_size) {
  const std::uint64_t p = 15 * window_size + 15;
  return p * p;
}

BucketPool::~BucketPool() {
  while (chunks_ != nullptr) {
    Bucket* const next = chunks_->next;
    free_bytes(chunks_);
    chunks_ = next;
  }
}

void BucketPool::add_chunk() {
  // A range without many large primes needs a few buckets only: the chunks
  // grow from a small first one, each twice the one before, up to the
  // largest size.
  const Bucket* const last = chunks_;
  const std::uint32_t n = last == nullptr ? first_chunk_buckets
                          : last->entries[0] >= buckets_per_chunk / 2
                              ? buckets_per_chunk
                              : 2 * static_cast<std::uint32_t>(last->entries[0]);
  auto* chunk = static_cast<Bucket*>(allocate_aligned(n * sizeof(Bucket), bucket_size));
  chunk[0].entries[0] = n;
  chunk[0].next = chunks_;
  chunks_ = chunk;
  for (std::uint32_t i = 1; i + 1 < n; ++i) chunk[i].next = &chunk[i + 1];
  chunk[n - 1].next = nullptr;
  free_ = &chunk[1];
}

BucketRings::BucketRings(const uint128& low, std::uint64_t range_bytes, const uint128& stop, std::uint32_t window_size,
                         std::uint32_t large_prime_min, bool cold)
    : window_size_(window_size),
      large_prime_min_(large_prime_min),
      cold_(cold),
      wide_(!stop.fits_uint64()),
      end_byte_(div30(low) + range_bytes) {
  // Every composite below L = large_prime_min² has a factor below
  // large_prime_min, so the large primes are needed from L on. Their passes
  // run at window starts, so the rings start at the window (counted from
  // low) that holds L. When a window is longer than √stop + block_span that
  // start can lie below some large primes; the filing then keeps such a
  // prime from crossing itself off.
  // In bytes, with L = 30·Lb + e (e < 30) and low = 30·b below it: L minus
  // (L − low) mod 30W, the window start at or below L, is
  // 30·(Lb − (Lb − b) mod W), since (L − low) mod 30W = 30·((Lb − b) mod W) + e.
  const std::uint64_t lpm = large_prime_min;
  const std::uint64_t limit_byte = lpm * lpm / 30;
  const std::uint64_t low_byte = div30(low);
  const std::uint64_t window_span = 30ull * window_size;
  // The rings have large primes only when the range's end passes L, so
  // the rings' start lies in the range.
  start_byte_ = low_byte >= limit_byte ? low_byte : limit_byte - (limit_byte - low_byte) % window_size;
  const std::uint64_t skipped = start_byte_ - low_byte;
  bucket_bytes_ = range_bytes > skipped ? range_bytes - skipped : 0;
  while ((1u << shift_) < window_size) ++shift_;
  largest_step_ = 5 * (isqrt(byte_base(low_byte + range_bytes) + 1u) / 15) + 5;

  // The numbers of the range, capped below 2^64 (the whole range from 0 has
  // a few more): more than any ring could need.
  const std::uint64_t range = range_bytes < (std::uint64_t{1} << 59) ? 30 * range_bytes : std::uint64_t{1} << 63;
  const std::uint64_t near = near_reach(window_size);
  const std::uint32_t near_count = ring_slot_count(stop < near ? stop : uint128{near}, range, window_span);
  const std::uint32_t far_shift = !cold && shift_ > far_stretch_shift ? far_stretch_shift : shift_;
  const std::uint32_t far_count = ring_slot_count(stop, range, window_span) << (shift_ - far_shift);
  near_slots_ = allocate_buffer<RingSlot>(near_count);
  far_slots_ = allocate_buffer<RingSlot>(far_count);
  near_ = BucketRing{near_slots_.get(), near_count - 1, shift_};
  far_ = BucketRing{far_slots_.get(), far_count - 1, far_shift};
  for (std::uint32_t slot = 0; slot < near_count; ++slot) take_bucket(near_.slots[slot], nullptr);
  for (std::uint32_t slot = 0; slot < far_count; ++slot) take_bucket(far_.slots[slot], nullptr);
}

// Gives the slot an empty head in front of `full`, its full head (or null
// for a new slot).
SIVOTKA_NOINLINE void BucketRings::take_bucket(RingSlot& slot, Bucket* full) {
  Bucket* const bucket = pool_.take();
  bucket->next = full;
  slot.cursor = bucket->entries;
}

}  // namespace sivotka
