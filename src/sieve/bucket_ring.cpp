#include <array>
#include <cmath>

#include "app/sieve_context.hpp"
#include "sieve/buckets.hpp"
#include "sieve/compiler.hpp"
#include "sieve/wheel_tables.hpp"

namespace sivotka {

static std::uint32_t round_up_to_power_of_two(std::uint64_t n) {
  std::uint64_t p = 1;
  while (p < n) p <<= 1;
  return static_cast<std::uint32_t>(p);
}

std::uint32_t ring_slots(std::int64_t stop, std::uint64_t window_span) {
  // A large prime p <= √stop moves at most 3·(p div 15) + 3 < √stop/5 + 3
  // bytes per step, so from anywhere in a window its next multiple lies at
  // most 1 + 6·√stop / window_span windows ahead, and a first multiple is at
  // most 7p numbers past bucket_start. With that many windows plus one more,
  // a re-filed prime never lands in the slot being processed, even when its
  // current multiple sits in the last bytes of a window.
  const double b = static_cast<double>(window_span);
  const double c = std::ceil((7 * std::sqrt(static_cast<double>(stop)) + b) / b);
  return round_up_to_power_of_two(static_cast<std::uint64_t>(c) + 1);
}

void create_ring(SieveContext& context) {
  context.bucket_pool = nullptr;
  context.ring_pos = 0;
  const std::uint64_t window_span = 30ull * context.window_size;
  std::uint32_t n = ring_slots(context.stop, window_span);
  // Entries whose next multiple lies beyond the range are dropped, so no prime
  // is ever filed further ahead than the range's last window: a slot per
  // window of the range suffices, and short ranges high up need only a few.
  const std::uint64_t range = context.high > context.low ? context.high - context.low : 0;
  const std::uint32_t range_slots = round_up_to_power_of_two((range + window_span - 1) / window_span + 1);
  if (range_slots < n) n = range_slots;
  context.ring = static_cast<RingSlot*>(allocate_bytes(std::size_t{n} * sizeof(RingSlot)));
  for (std::uint32_t slot = 0; slot < n; ++slot) context.ring[slot] = RingSlot{nullptr, nullptr};
  for (std::uint32_t slot = 0; slot < n; ++slot) take_bucket(context, slot);
  context.ring_mask = n - 1;
}

void take_bucket(SieveContext& context, std::uint32_t slot) {
  if (context.bucket_pool == nullptr) {
    auto* chunk = static_cast<BucketChunk*>(allocate_bytes(sizeof(BucketChunk)));
    chunk->next = context.bucket_chunks;
    context.bucket_chunks = chunk;
    for (std::uint32_t i = 0; i + 1 < buckets_per_chunk; ++i) chunk->buckets[i].next = &chunk->buckets[i + 1];
    chunk->buckets[buckets_per_chunk - 1].next = nullptr;
    context.bucket_pool = &chunk->buckets[0];
  }
  Bucket* bucket = context.bucket_pool;
  context.bucket_pool = bucket->next;
  RingSlot& s = context.ring[slot];
  // The old head, if any, is full: the head is only replaced then.
  if (s.head != nullptr) s.head->count = bucket_entries;
  bucket->count = 0;
  bucket->next = s.head;
  s.head = bucket;
  s.cursor = bucket->entries;
}

// Appends to the head of a slot when keep is true; a full head gets an empty
// one pushed in front at once, so the head always has room. No branch decides
// on keep: whether a prime has a multiple left in the range is a coin toss
// near the range's end, and a mispredicted branch would cost the whole
// dependency chain of the entry. The entry is written in any case, behind the
// last one of the head, and only the count decides whether it belongs there;
// so the slot must have a sound head even when keep is false.
SIVOTKA_ALWAYS_INLINE static void append_if(SieveContext& context, std::uint32_t slot, std::uint32_t q,
                                            std::uint32_t position, bool keep) {
  RingSlot& s = context.ring[slot];
  *s.cursor = BucketEntry{q, position};
  s.cursor += keep ? 1 : 0;
  if (s.cursor == s.head->entries + bucket_entries) take_bucket(context, slot);
}

// next_cofactor_gap[w mod 30]: from a cofactor coprime to 30 to the next one.
constexpr std::array<std::uint8_t, 30> make_next_cofactor_gap() {
  std::array<std::uint8_t, 30> t{};
  for (std::uint32_t r = 0; r < 30; ++r)
    if (coprime_to_30(r)) t[r] = static_cast<std::uint8_t>(cofactor_gap(r));
  return t;
}
static constexpr std::array<std::uint8_t, 30> next_cofactor_gap = make_next_cofactor_gap();

// Bytes from `from` to the end of the range; a multiple at or beyond this
// byte lies outside the range and needs no crossing.
static std::uint32_t bytes_to_range_end(const SieveContext& context, std::uint64_t from) {
  if (context.high <= from) return 0;
  const std::uint64_t bytes = (context.high - from) / 30;
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

// Divisibility by a pre-sieved prime by multiplication: for odd d, n is a
// multiple of d exactly when n · d⁻¹ (mod 2^64) <= (2^64 − 1) / d.
struct Divisor {
  std::uint64_t inverse;
  std::uint64_t limit;
};

constexpr Divisor make_divisor(std::uint64_t d) {
  std::uint64_t x = d;  // right in the lowest 3 bits; each step doubles them
  for (int i = 0; i < 5; ++i) x *= 2 - d * x;
  return Divisor{x, ~std::uint64_t{0} / d};
}

// 7, 11 and 13 are always pre-sieved. A cofactor has one of them with odds of
// 28 %; testing more of the pre-sieved primes drops more entries but costs
// more than it saves in time.
static constexpr std::array<Divisor, 3> presieved_divisors = {make_divisor(7), make_divisor(11), make_divisor(13)};
static_assert(presieved_divisors[0].inverse * 7 == 1 && presieved_divisors[2].inverse * 13 == 1);

static bool has_presieved_factor(std::uint64_t n) {
  bool factor = false;
  for (const Divisor& d : presieved_divisors) factor |= n * d.inverse <= d.limit;
  return factor;
}

void file_large_primes(SieveContext& context, const std::uint32_t* primes, std::uint32_t count) {
  const std::uint64_t from = context.bucket_start;
  const std::uint64_t bucket_bytes = context.bucket_bytes;
  const std::uint64_t ring_bytes = std::uint64_t{context.ring_mask + 1} << context.ring_shift;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t prime = primes[n];
    const std::uint64_t p = prime;
    // w is the cofactor of the first multiple p·w at or after bucket_start + 7
    // (a multiple at bucket_start + 1 would belong to the byte before). When
    // windows are longer than blocks, bucket_start can lie below a large
    // prime: start at 7p then, the first multiple after p itself, so that no
    // prime crosses itself off.
    std::uint64_t w = 7;
    if (from >= p) {
      w = from / p + 1;
      if (w * p - from <= 1) ++w;
    }
    w += skip_count[0][mod30(w)];  // the next cofactor coprime to 30
    // A multiple whose cofactor has a pre-sieved factor is already cleared by
    // the pre-sieve. Far primes often have one or two multiples in the range;
    // starting at the first one that needs crossing drops many of them. The
    // ring reaches only so far (ring_bytes, enough for the first multiple),
    // so a later multiple is taken only when it stays within the ring or lies
    // beyond the range, where the prime is dropped. The first step is taken
    // without a branch; a second one is rarely needed.
    std::uint64_t m = w * p - from;  // the multiple's distance from bucket_start
    std::uint32_t gap = next_cofactor_gap[mod30(w)];
    std::uint64_t next_byte = (m + gap * p - 6) / 30;
    bool skip = has_presieved_factor(w) && (next_byte < ring_bytes || next_byte >= bucket_bytes);
    w += skip ? gap : 0;
    m += skip ? gap * p : 0;
    while (skip && has_presieved_factor(w)) {
      gap = next_cofactor_gap[mod30(w)];
      next_byte = (m + gap * p - 6) / 30;
      skip = next_byte < ring_bytes || next_byte >= bucket_bytes;
      w += skip ? gap : 0;
      m += skip ? gap * p : 0;
    }
    const std::uint64_t byte = (m - 6) / 30;
    const bool keep = byte < bucket_bytes;
    SIVOTKA_ASSERT(!keep || byte < ring_bytes);
    const std::uint32_t state = 8 * wheel_class[prime % 30] + wheel_class[mod30(m)];
    // Slot 0 stands in for a dropped entry; masking keeps the choice free of branches.
    const std::uint32_t slot = static_cast<std::uint32_t>(byte >> context.ring_shift) & (0u - std::uint32_t{keep});
    append_if(context, slot, prime / 15, make_position(state, static_cast<std::uint32_t>(byte) & context.offset_mask),
              keep);
  }
}

void file_large_prime(SieveContext& context, std::uint32_t prime) { file_large_primes(context, &prime, 1); }

void sieve_buckets(SieveContext& context) {
  if (context.low < context.bucket_start) return;
  std::uint8_t* const segment = context.segment;
  const std::uint32_t shift = context.ring_shift;
  const std::uint32_t offset_mask = context.offset_mask;
  const std::uint32_t ring_mask = context.ring_mask;
  const std::uint32_t ring_pos = context.ring_pos;
  const std::uint32_t range_end = bytes_to_range_end(context, context.low);
  const std::uint32_t next_slot = (ring_pos + 1) & ring_mask;  // the ring has two slots at least
  RingSlot& current = context.ring[ring_pos];
  current.head->count = static_cast<std::uint32_t>(current.cursor - current.head->entries);
  Bucket* bucket = current.head;
  while (bucket != nullptr) {
    const BucketEntry* const entries = bucket->entries;
    const std::uint32_t count = bucket->count;
    // The buckets of a slot lie anywhere in memory and are read once per
    // pass; while one is worked through, the next one is brought into the
    // cache, a line per eight entries.
    const Bucket* const ahead = bucket->next != nullptr ? bucket->next : bucket;
    SIVOTKA_PREFETCH(ahead);
    for (std::uint32_t n = 0; n < count; ++n) {
      if (n % 8 == 0) SIVOTKA_PREFETCH(&ahead->entries[n]);
      const std::uint32_t q = entries[n].prime_div15;
      std::uint32_t state = position_state(entries[n].position);
      std::uint32_t offset = position_offset(entries[n].position);
      // Every entry of this slot has at least one multiple in this segment.
      do {
        const WheelStep step = step_table[state];
        segment[offset] &= step.mask;
        offset += step.factor * q + step.addend;
        state = step.next;
      } while ((offset >> shift) == 0);
      // The ring has more slots than a step can span windows, so a kept entry
      // never lands in the slot being read. An entry beyond the range is
      // dropped; it is written, uncounted, to the next slot, whose head is
      // sound, unlike the buckets of this slot, which go back to the pool.
      const bool keep = offset < range_end;
      const std::uint32_t keep_mask = 0u - std::uint32_t{keep};
      const std::uint32_t slot = (((ring_pos + (offset >> shift)) & ring_mask) & keep_mask) | (next_slot & ~keep_mask);
      append_if(context, slot, q, make_position(state, offset & offset_mask), keep);
    }
    Bucket* const next = bucket->next;
    bucket->next = context.bucket_pool;
    context.bucket_pool = bucket;
    bucket = next;
  }
  advance_ring(context);
}

void advance_ring(SieveContext& context) {
  Bucket* const bucket = context.bucket_pool;
  context.bucket_pool = bucket->next;
  bucket->next = nullptr;
  bucket->count = 0;
  context.ring[context.ring_pos] = RingSlot{bucket, bucket->entries};
  context.ring_pos = (context.ring_pos + 1) & context.ring_mask;
}

void release_ring(SieveContext& context) {
  free_bytes(context.ring);
  context.ring = nullptr;
  while (context.bucket_chunks != nullptr) {
    BucketChunk* const next = context.bucket_chunks->next;
    free_bytes(context.bucket_chunks);
    context.bucket_chunks = next;
  }
  context.bucket_pool = nullptr;
}

}  // namespace sivotka
