#include <array>
#include <cmath>

#include "engine/sieve_context.hpp"
#include "engine/buckets.hpp"
#include "engine/compiler.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

// In 64 bits: a range can hold more than 2^32 windows.
static std::uint64_t round_up_to_power_of_two(std::uint64_t n) {
  std::uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

std::uint32_t ring_slots(std::int64_t stop, std::uint64_t window_span) {
  // A large prime p <= √stop moves at most 5·(p div 15) + 5 < √stop/3 + 5
  // bytes per step (bucket_step), that is less than 10√stop + 150 numbers, so
  // from anywhere in a window its next multiple lies at most
  // 1 + (10√stop + 150) / window_span windows ahead, and a first multiple is
  // at most 7p numbers past bucket_start. With that many windows plus one
  // more, a re-filed prime never lands in the slot being processed, even when
  // its current multiple sits in the last bytes of a window.
  const double b = static_cast<double>(window_span);
  const double c = std::ceil((10 * std::sqrt(static_cast<double>(stop)) + 150 + b) / b);
  return static_cast<std::uint32_t>(round_up_to_power_of_two(static_cast<std::uint64_t>(c) + 1));
}

std::uint32_t ring_slot_count(std::int64_t stop, std::uint64_t range_numbers, std::uint64_t window_span) {
  const std::uint32_t reach = ring_slots(stop, window_span);
  // Entries whose next multiple lies beyond the range are dropped, so no prime
  // is ever filed further ahead than the range's last window: a slot per
  // window of the range suffices, and short ranges high up need only a few.
  // The window count of a long range passes 2^32, so it is capped in 64 bits.
  const std::uint64_t range_slots = round_up_to_power_of_two((range_numbers + window_span - 1) / window_span + 1);
  return range_slots < reach ? static_cast<std::uint32_t>(range_slots) : reach;
}

void create_ring(SieveContext& context) {
  context.bucket_pool = nullptr;
  context.ring_pos = 0;
  const std::uint64_t window_span = 30ull * context.window_size;
  const std::uint64_t range = context.high > context.low ? context.high - context.low : 0;
  const std::uint32_t n = ring_slot_count(context.stop, range, window_span);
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
SIVOTKA_ALWAYS_INLINE static void append_if(SieveContext& context, RingSlot* const ring, std::uint32_t slot,
                                            BucketEntry entry, bool keep) {
  RingSlot& s = ring[slot];
  BucketEntry* cursor = s.cursor;
  *cursor = entry;
  cursor += keep ? 1 : 0;
  s.cursor = cursor;
  if (SIVOTKA_UNLIKELY(cursor == s.head->entries + bucket_entries)) take_bucket(context, slot);
}

SIVOTKA_ALWAYS_INLINE static void append(SieveContext& context, RingSlot* const ring, std::uint32_t slot,
                                         BucketEntry entry) {
  RingSlot& s = ring[slot];
  BucketEntry* const cursor = s.cursor;
  *cursor = entry;
  s.cursor = cursor + 1;
  if (SIVOTKA_UNLIKELY(cursor + 1 == s.head->entries + bucket_entries)) take_bucket(context, slot);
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

// For a cofactor w by w mod 30030 (30 · 7 · 11 · 13): the distance to the
// next cofactor that is prime to 30 and has none of the factors 7, 11 and 13
// (always pre-sieved), at most 22. The multiples in between are cleared by the
// pre-sieve anyway; far primes often have one or two multiples in the range,
// so starting at the first one that needs crossing drops many of them.
inline constexpr std::uint32_t cofactor_period = 30030;

constexpr std::array<std::uint8_t, cofactor_period> make_next_needed() {
  std::array<std::uint8_t, cofactor_period> t{};
  for (std::uint32_t r = 0; r < cofactor_period; ++r) {
    std::uint32_t d = 0;
    for (;; ++d) {
      const std::uint32_t x = (r + d) % cofactor_period;
      if (coprime_to_30(x % 30) && x % 7 != 0 && x % 11 != 0 && x % 13 != 0) break;
    }
    t[r] = static_cast<std::uint8_t>(d);
  }
  return t;
}
static constexpr std::array<std::uint8_t, cofactor_period> next_needed = make_next_needed();
static_assert(next_needed[1] == 0 && next_needed[7] == 10 && next_needed[30029] == 0);

// The bucket primes step over the multiples whose cofactor is prime to 210,
// not only to 30: a multiple of 7 is cleared by the pre-sieve pattern in any
// case, and leaving those out saves one crossing (and often one entry visit)
// in seven. The 48 cofactors prime to 210 make a turn of 7p bytes.
inline constexpr std::uint32_t turn_cofactors = 48;

constexpr bool coprime_to_210(std::uint32_t n) { return coprime_to_30(n % 30) && n % 7 != 0; }

constexpr std::array<std::uint8_t, turn_cofactors> make_turn_cofactor() {
  std::array<std::uint8_t, turn_cofactors> t{};
  std::uint32_t n = 0;
  for (std::uint32_t w = 1; w < 210; ++w)
    if (coprime_to_210(w)) t[n++] = static_cast<std::uint8_t>(w);
  return t;
}
static constexpr std::array<std::uint8_t, turn_cofactors> turn_cofactor = make_turn_cofactor();
static_assert(turn_cofactor[0] == 1 && turn_cofactor[1] == 11 && turn_cofactor[47] == 209);

// turn_index[w mod 210]: the place of a cofactor prime to 210 in the turn.
constexpr std::array<std::uint8_t, 210> make_turn_index() {
  std::array<std::uint8_t, 210> t{};
  for (std::uint32_t k = 0; k < turn_cofactors; ++k) t[turn_cofactor[k]] = static_cast<std::uint8_t>(k);
  return t;
}
static constexpr std::array<std::uint8_t, 210> turn_index = make_turn_index();

// A bucket entry's state is 64·class(p) + k for the multiple with the k-th
// cofactor of the turn (k < 48: each class's 48 steps start at a multiple of
// 64). bucket_step[state] crosses it and moves on to the cofactor k + 1
// (k = 47 goes on to 211, the first of the next turn): with p = 30a + r and
// q = p div 15 = 2a + [r > 15], factor·q + addend is exactly the byte
// distance ⌊(p·w' − 6)/30⌋ − ⌊(p·w − 6)/30⌋, which depends on p only through
// q and r. The pass walks a class's steps with a pointer: the next step is
// known before the current one is loaded, so the steps form no chain through
// memory.
inline constexpr std::uint32_t turn_stride = 64;

constexpr std::array<WheelStep, 8 * turn_stride> make_bucket_step() {
  std::array<WheelStep, 8 * turn_stride> t{};
  for (std::uint32_t c = 0; c < 8; ++c)
    for (std::uint32_t k = 0; k < turn_cofactors; ++k) {
      const std::uint32_t r = class_residue[c];
      const std::uint32_t w = turn_cofactor[k];
      const std::uint32_t w2 = k + 1 < turn_cofactors ? turn_cofactor[k + 1] : 211;
      const std::uint32_t factor = (w2 - w) / 2;
      const std::int64_t addend = floor_div30(std::int64_t(r * w2) - 6) - floor_div30(std::int64_t(r * w) - 6) -
                                  std::int64_t(factor) * (r > 15 ? 1 : 0);
      WheelStep& s = t[turn_stride * c + k];
      s.mask = static_cast<std::uint8_t>(0xFFu & ~(1u << residue_bit(r * w % 30)));
      s.factor = static_cast<std::uint8_t>(factor);
      s.addend = static_cast<std::uint8_t>(addend);
      s.next = 0;
    }
  return t;
}
static constexpr std::array<WheelStep, 8 * turn_stride> bucket_step = make_bucket_step();

// The bits of an entry that the bucket pass leaves as they are: p div 15 and
// the class, the upper three bits of the state.
inline constexpr BucketEntry entry_keeps_on_refiling =
    make_entry((1u << entry_state_shift) - 1, 7 * turn_stride, 0);
static_assert(turn_stride == 64 && entry_offset_shift - entry_state_shift == 9);

constexpr std::uint32_t largest_addend() {
  std::uint32_t a = 0;
  for (const WheelStep& s : bucket_step) a = s.addend > a ? s.addend : a;  // 0 in the unused places
  return a;
}
// The largest gap between cofactors prime to 210 is 10: factor 5.
static_assert(largest_addend() <= 5);
// p ≡ 1 (class 0) from 1·p to 11·p is 5q + 1 bytes: for p = 31 (q = 2),
// (341 − 6) div 30 − (31 − 6) div 30 = 11.
static_assert(bucket_step[0].factor == 5 && bucket_step[0].addend == 1 && bucket_step[0].mask == 0x7F);

// next_turn_cofactor[w mod 210]: the distance from w to the next cofactor
// prime to 210, 0 when w is one.
constexpr std::array<std::uint8_t, 210> make_next_turn_cofactor() {
  std::array<std::uint8_t, 210> t{};
  for (std::uint32_t w = 0; w < 210; ++w) {
    std::uint32_t d = 0;
    while (!coprime_to_210((w + d) % 210)) ++d;
    t[w] = static_cast<std::uint8_t>(d);
  }
  return t;
}
static constexpr std::array<std::uint8_t, 210> next_turn_cofactor = make_next_turn_cofactor();
static_assert(next_turn_cofactor[1] == 0 && next_turn_cofactor[2] == 9 && next_turn_cofactor[209] == 0);

// x div p and x mod p for x < 2^63 and p >= 7, without an integer division.
// The quotient in double precision is x/p with a relative error of at most
// 2^-52 (x rounded, then the quotient rounded), so below 2^51 it is within
// 1/2 of x/p: its truncation is the quotient or one off, and the remainder it
// leaves tells which. Large primes are above 10240 (the threshold of 1 KB
// blocks), so x/p < 2^50 here.
struct Division {
  std::uint64_t quotient;
  std::uint32_t remainder;
};

SIVOTKA_ALWAYS_INLINE static Division divide_by_prime(std::uint64_t x, std::uint32_t p) {
  const double estimate = static_cast<double>(static_cast<std::int64_t>(x)) / static_cast<double>(p);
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

void file_large_primes(SieveContext& context, const std::uint32_t* primes, std::uint32_t count) {
  const std::uint64_t from = context.bucket_start;
  // The limits below in numbers past bucket_start rather than in bytes: a
  // multiple m lies in byte (m − 6) div 30, so byte < b exactly when
  // m < 30b + 6.
  const std::uint64_t range_numbers = 30 * context.bucket_bytes + 6;
  const std::uint64_t ring_numbers = 30 * (std::uint64_t{context.ring_mask + 1} << context.ring_shift) + 6;
  RingSlot* const ring = context.ring;
  const std::uint32_t shift = context.ring_shift;
  const std::uint32_t offset_mask = context.offset_mask;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t prime = primes[n];
    const std::uint64_t p = prime;
    // w is the cofactor of the first multiple p·w above bucket_start + 1 (a
    // multiple at bucket_start + 1 would belong to the byte before), m0 that
    // multiple's distance from bucket_start. When windows are longer than
    // blocks, bucket_start can lie below a large prime: start at 7p then,
    // the first multiple after p itself, so that no prime crosses itself off.
    std::uint64_t w = 7;
    std::uint64_t m0 = 7 * p - from;
    if (SIVOTKA_LIKELY(from >= p)) {
      // bucket_start is a window start below stop < 2^63 − 1.
      const Division d = divide_by_prime(from + 1, prime);
      w = d.quotient + 1;
      m0 = p - d.remainder + 1;
    }
    // The multiple filed below lies at m0 or after it: a prime whose first
    // multiple is beyond the range needs neither a state nor a slot. Which
    // way this goes is the same for most primes of a batch, so it is a branch.
    if (m0 >= range_numbers) continue;
    const std::uint32_t q = prime / 15;
    const std::uint32_t prime_residue = prime - 15 * q + 15 * (q & 1);  // p mod 30
    const auto w_residue = static_cast<std::uint32_t>(w % cofactor_period);
    const std::uint32_t skip = next_needed[w_residue];
    std::uint64_t m = m0 + skip * p;  // the multiple's distance from bucket_start
    std::uint32_t m_residue = w_residue + skip;  // of the cofactor, modulo 30 below
    if (SIVOTKA_UNLIKELY(m >= ring_numbers && m < range_numbers)) {
      // The ring does not reach that far (it holds what 7p needs, and more):
      // take the first multiple prime to 210 instead, redundant crossing or not.
      const std::uint32_t to_coprime = next_turn_cofactor[w_residue % 210];
      m = m0 + to_coprime * p;
      m_residue = w_residue + to_coprime;
    }
    // Whether the multiple lies in the range is a coin toss for primes about
    // as large as the range is long; a branch still costs less there than
    // the state, the slot and the entry that a dropped prime would be given.
    if (m >= range_numbers) continue;
    SIVOTKA_ASSERT(m < ring_numbers);
    const std::uint64_t byte = (m - 6) / 30;
    const std::uint32_t state = turn_stride * wheel_class[prime_residue] + turn_index[m_residue % 210];
    append(context, ring, static_cast<std::uint32_t>(byte >> shift),
           make_entry(q, state, static_cast<std::uint32_t>(byte) & offset_mask));
  }
}

// The bucket pass over one bucket: crosses each entry's multiples in the
// window and files the entry again in the slot of its next multiple's window.
// With check_end false every next multiple is known to lie inside the range,
// so no entry is dropped and the loop carries no select.
template <bool check_end>
SIVOTKA_ALWAYS_INLINE static void cross_bucket(SieveContext& context, const BucketEntry* const entries,
                                               const std::uint32_t count, const Bucket* const ahead,
                                               std::uint32_t range_end) {
  std::uint8_t* const segment = context.segment;
  RingSlot* const ring = context.ring;
  const std::uint32_t shift = context.ring_shift;
  const std::size_t offset_mask = context.offset_mask;
  const std::size_t window_size = offset_mask + 1;
  const std::uint32_t ring_mask = context.ring_mask;
  const std::uint32_t ring_pos = context.ring_pos;
  const std::uint32_t next_slot = (ring_pos + 1) & ring_mask;  // the ring has two slots at least
  for (std::uint32_t n = 0; n < count; ++n) {
    // Eight entries share a cache line; one prefetch per line would need a
    // branch or an unrolled loop, and the extra ones cost less.
    SIVOTKA_PREFETCH(&ahead->entries[n]);
    const BucketEntry entry = entries[n];
    const std::uint32_t q = entry_prime_div15(entry);
    const std::uint32_t state = entry_state(entry);
    std::size_t offset = entry_offset(entry);
    // The 48 steps of the prime's class, and the one the entry stands at.
    const WheelStep* const turn = &bucket_step[state & ~(turn_stride - 1)];
    const WheelStep* const turn_end = turn + turn_cofactors;
    const WheelStep* step = turn + (state & (turn_stride - 1));
    // Every entry of this slot has at least one multiple in this window.
    do {
      segment[offset] &= step->mask;
      offset += std::size_t{step->factor} * q + step->addend;
      step = step + 1 == turn_end ? turn : step + 1;
    } while (offset < window_size);
    // The ring has more slots than a step can span windows, so an entry never
    // lands in the slot being read.
    const auto slot = static_cast<std::uint32_t>(ring_pos + (offset >> shift)) & ring_mask;
    // The entry keeps its p div 15 and its class; its place in the turn and
    // its offset change.
    const BucketEntry next = (entry & entry_keeps_on_refiling) |
                             std::uint64_t{static_cast<std::uint32_t>(step - turn)} << entry_state_shift |
                             std::uint64_t{offset & offset_mask} << entry_offset_shift;
    if constexpr (check_end) {
      // An entry beyond the range is dropped; it is written, uncounted, to
      // the next slot, whose head is sound, unlike the buckets of this slot,
      // which go back to the pool.
      const bool keep = offset < range_end;
      const std::uint32_t keep_mask = 0u - std::uint32_t{keep};
      append_if(context, ring, (slot & keep_mask) | (next_slot & ~keep_mask), next, keep);
    } else {
      append(context, ring, slot, next);
    }
  }
}

void sieve_buckets(SieveContext& context) {
  if (context.low < context.bucket_start) return;
  const std::uint32_t range_end = bytes_to_range_end(context, context.low);
  // An entry's next multiple lies less than a window plus its largest step,
  // 5·(p div 15) + 5 bytes with p <= √(high + 1), past this window's start.
  // While the range reaches beyond that, every entry is kept.
  const std::uint64_t largest_step = 5 * (isqrt(context.high + 1) / 15) + 5;
  const bool check_end = range_end < context.window_size + largest_step;
  RingSlot& current = context.ring[context.ring_pos];
  current.head->count = static_cast<std::uint32_t>(current.cursor - current.head->entries);
  Bucket* bucket = current.head;
  while (bucket != nullptr) {
    // The buckets of a slot lie anywhere in memory and are read once per
    // pass; while one is worked through, the next one is brought into the
    // cache.
    const Bucket* const ahead = bucket->next != nullptr ? bucket->next : bucket;
    SIVOTKA_PREFETCH(ahead);
    if (check_end)
      cross_bucket<true>(context, bucket->entries, bucket->count, ahead, range_end);
    else
      cross_bucket<false>(context, bucket->entries, bucket->count, ahead, range_end);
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
