#include <array>
#include <cmath>

#include "engine/buckets.hpp"
#include "engine/compiler.hpp"
#include "engine/sieve_context.hpp"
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

// Near primes have p div 15 below the window size W, so p < 15W + 15 and a
// step moves at most 5·(p div 15) + 5 <= 5W bytes: as far as the primes up to
// √stop = 15W + 15 would in the formula of ring_slots.
static std::int64_t near_reach(std::uint64_t window_size) {
  const std::int64_t p = 15 * static_cast<std::int64_t>(window_size) + 15;
  return p * p;
}

static void take_bucket(SieveContext& context, RingSlot& slot, Bucket* full);

static void open_ring(SieveContext& context, BucketRing& ring, std::int64_t stop) {
  const std::uint64_t window_span = 30ull * context.window_size;
  const std::uint64_t range = context.high > context.low ? context.high - context.low : 0;
  const std::uint32_t n = ring_slot_count(stop, range, window_span);
  ring.slots = static_cast<RingSlot*>(allocate_bytes(std::size_t{n} * sizeof(RingSlot)));
  ring.mask = n - 1;
  for (std::uint32_t slot = 0; slot < n; ++slot) take_bucket(context, ring.slots[slot], nullptr);
}

void create_ring(SieveContext& context) {
  context.bucket_pool = nullptr;
  context.ring_pos = 0;
  const std::int64_t near = near_reach(context.window_size);
  open_ring(context, context.near_ring, context.stop < near ? context.stop : near);
  open_ring(context, context.ring, context.stop);
}

// The head bucket of a slot's list: its cursor lies inside it, never at its
// end (a full head is replaced at once).
SIVOTKA_ALWAYS_INLINE static Bucket* head_of(const BucketEntry* cursor) {
  return reinterpret_cast<Bucket*>(reinterpret_cast<std::uintptr_t>(cursor) & ~std::uintptr_t{bucket_size - 1});
}

SIVOTKA_ALWAYS_INLINE static bool at_bucket_end(const BucketEntry* cursor) {
  return (reinterpret_cast<std::uintptr_t>(cursor) & (bucket_size - 1)) == 0;
}

// Gives the slot an empty head in front of `full`, its full head (or null
// for a new slot).
static void take_bucket(SieveContext& context, RingSlot& slot, Bucket* full) {
  if (context.bucket_pool == nullptr) {
    // A run without many large primes needs a few buckets only: the chunks
    // grow from a small first one, each twice the one before, up to the
    // largest size. The first bucket of a chunk keeps the chunk's size.
    const Bucket* const last = context.bucket_chunks;
    const std::uint32_t n = last == nullptr ? first_chunk_buckets
                            : last->entries[0] >= buckets_per_chunk / 2
                                ? buckets_per_chunk
                                : 2 * static_cast<std::uint32_t>(last->entries[0]);
    auto* chunk = static_cast<Bucket*>(allocate_aligned(n * sizeof(Bucket), bucket_size));
    chunk[0].entries[0] = n;
    chunk[0].next = context.bucket_chunks;
    context.bucket_chunks = chunk;
    for (std::uint32_t i = 1; i + 1 < n; ++i) chunk[i].next = &chunk[i + 1];
    chunk[n - 1].next = nullptr;
    context.bucket_pool = &chunk[1];
  }
  Bucket* const bucket = context.bucket_pool;
  context.bucket_pool = bucket->next;
  bucket->next = full;
  slot.cursor = bucket->entries;
}

// Appends to the head of a slot when keep is true; a full head gets an empty
// one pushed in front at once, so the head always has room. No branch decides
// on keep: whether a prime has a multiple left in the range is a coin toss
// near the range's end, and a mispredicted branch would cost the whole
// dependency chain of the entry. The entry is written in any case, behind the
// last one of the head, and only the cursor decides whether it belongs there;
// so the slot must have a sound head even when keep is false.
SIVOTKA_ALWAYS_INLINE static void append_if(SieveContext& context, RingSlot& slot, BucketEntry entry, bool keep) {
  BucketEntry* cursor = slot.cursor;
  *cursor = entry;
  cursor += keep ? 1 : 0;
  slot.cursor = cursor;
  if (SIVOTKA_UNLIKELY(at_bucket_end(cursor))) take_bucket(context, slot, head_of(cursor - 1));
}

SIVOTKA_ALWAYS_INLINE static void append(SieveContext& context, RingSlot& slot, BucketEntry entry) {
  BucketEntry* const cursor = slot.cursor;
  SIVOTKA_PREFETCH_WRITE(cursor + 8);
  *cursor = entry;
  slot.cursor = cursor + 1;
  if (SIVOTKA_UNLIKELY(at_bucket_end(cursor + 1))) take_bucket(context, slot, head_of(cursor));
}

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

// The filing's table: for w by w mod 30030, the distance d to the next
// cofactor that needs crossing (bits 0 .. 4); in bits 5 .. 7, half the
// distance from that one to the one after it, capped at 7; and in bits
// 8 .. 13 the place of the cofactor w + d in the turn. The pre-sieve clears
// the multiples of 17 too: a prime whose only multiple left in the range has
// a cofactor 17k is dropped (about 4 % of the entries of a short range at
// 10^18, which meet one multiple each). The capped distance only makes that
// test drop fewer primes, never one that has a multiple to cross; the entry
// that stays still starts at the multiple with the factor 17, a redundant
// crossing, since moving it would cost a second table read. One entry more
// at the end lets a gather read each entry as four bytes.
constexpr std::array<std::uint16_t, cofactor_period + 1> make_filing_code() {
  std::array<std::uint16_t, cofactor_period + 1> t{};
  for (std::uint32_t r = 0; r < cofactor_period; ++r) {
    const std::uint32_t d = next_needed[r];
    const std::uint32_t after = (r + d + 1) % cofactor_period;
    const std::uint32_t gap = 1 + next_needed[after];
    const std::uint32_t half = gap / 2 < 7 ? gap / 2 : 7;
    t[r] = static_cast<std::uint16_t>(d | half << 5 | std::uint32_t{turn_index[(r + d) % 210]} << 8);
  }
  return t;
}
static constexpr std::array<std::uint16_t, cofactor_period + 1> filing_code = make_filing_code();
static_assert(filing_code[1] == (0 | 7 << 5 | 0 << 8) && filing_code[17] == (0 | 1 << 5 | 3 << 8) &&
              (filing_code[7] & 31) == 10 && filing_code[7] >> 8 == 3);

// A bucket entry's state is 128·class(p) + k for the multiple with the k-th
// cofactor of the turn (k < 48: each class's steps start at a multiple of
// 128, so that the near pass's steps, laid out over 128 places, are indexed
// by the state itself). bucket_step[state] crosses it and moves on to the
// cofactor k + 1 (k = 47 goes on to 211, the first of the next turn): with
// p = 30a + r and q = p div 15 = 2a + [r > 15], factor·q + addend is exactly
// the byte distance ⌊(p·w' − 6)/30⌋ − ⌊(p·w − 6)/30⌋, which depends on p only
// through q and r. The pass walks a class's steps with a pointer: the next
// step is known before the current one is loaded, so the steps form no chain
// through memory. The passes read the tables built from this one, near_step
// and far_step; of far_step only 48 places of each 128 are ever read.
inline constexpr std::uint32_t turn_stride = 128;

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

// The steps of the near pass: each class's turn laid out again and again
// over its 128 places, so that a visit entering at place k < 48 walks on from
// it without wrapping round, as long as it crosses at most 80 multiples
// (straight_crossings; see sieve_buckets). The `next` of place j is j mod 48,
// the place in the turn that a refiled entry keeps.
inline constexpr std::uint32_t straight_crossings = turn_stride - turn_cofactors;

constexpr std::array<WheelStep, 8 * turn_stride> make_near_step() {
  std::array<WheelStep, 8 * turn_stride> t{};
  for (std::uint32_t c = 0; c < 8; ++c)
    for (std::uint32_t j = 0; j < turn_stride; ++j) {
      WheelStep s = bucket_step[turn_stride * c + j % turn_cofactors];
      s.next = static_cast<std::uint8_t>(j % turn_cofactors);
      t[turn_stride * c + j] = s;
    }
  return t;
}
static constexpr std::array<WheelStep, 8 * turn_stride> near_step = make_near_step();
static_assert(near_step[turn_stride + turn_cofactors + 3].factor == bucket_step[turn_stride + 3].factor &&
              near_step[turn_stride + turn_cofactors + 3].next == 3);

// A near entry refiled at a new place in the turn and a new offset in its
// window. The low half of an entry is its offset and its place (below 48, so
// bit 32, the state's seventh, is 0); the high half, the class and p div 15,
// stays. Put in by two exclusive ors of the low half, with no 64-bit mask to
// keep in a register.
SIVOTKA_ALWAYS_INLINE constexpr BucketEntry refiled_entry(BucketEntry entry, std::uint32_t place,
                                                          std::uint32_t offset) {
  const std::uint32_t low = place << entry_state_shift | offset;
  return entry ^ (static_cast<std::uint32_t>(entry) ^ low);
}
static_assert(turn_stride == 128 && entry_prime_shift - entry_state_shift == 10 && entry_state_shift + 6 <= 32);
static_assert(refiled_entry(make_entry(0xFFFFFFF, 7 * turn_stride + 47, 0x3FFFFFF), 5, 9) ==
              make_entry(0xFFFFFFF, 7 * turn_stride + 5, 9));

// A step of a far prime: the same as bucket_step, with what it adds to the
// entry's state field (to the next multiple's state: + 1, or − 47 at the end
// of the turn) already shifted into place, wrapping modulo 2^64 when negative.
struct FarStep {
  BucketEntry advance;
  std::uint8_t mask;
  std::uint8_t factor;
  std::uint8_t addend;
};

constexpr std::array<FarStep, 8 * turn_stride> make_far_step() {
  std::array<FarStep, 8 * turn_stride> t{};
  for (std::uint32_t state = 0; state < 8 * turn_stride; ++state) {
    const WheelStep& s = bucket_step[state];
    const std::uint32_t k = state % turn_stride;
    const BucketEntry up = BucketEntry{1} << entry_state_shift;
    t[state] =
        FarStep{k + 1 < turn_cofactors ? up : BucketEntry{0} - (turn_cofactors - 1) * up, s.mask, s.factor, s.addend};
  }
  return t;
}
static constexpr std::array<FarStep, 8 * turn_stride> far_step = make_far_step();
static_assert(entry_state(make_entry(5, turn_stride + 47, 9) + far_step[turn_stride + 47].advance) == turn_stride &&
              entry_state(make_entry(5, turn_stride + 3, 9) + far_step[turn_stride + 3].advance) == turn_stride + 4);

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

// What the filing of a batch of primes needs of the context, worked out once.
struct FilingLimits {
  std::uint64_t from;  // bucket_start
  // The limits below in numbers past bucket_start rather than in bytes: a
  // multiple m lies in byte (m − 6) div 30, so byte < b exactly when
  // m < 30b + 6.
  std::uint64_t range_numbers;
  // The numbers each ring reaches, and how far the range goes beyond that
  // (0 when it does not).
  std::uint64_t near_numbers, far_numbers;
  std::uint64_t near_beyond, far_beyond;
  std::uint32_t shift, offset_mask, window_size;
};

static FilingLimits filing_limits(const SieveContext& context) {
  FilingLimits l{};
  l.from = context.bucket_start;
  l.range_numbers = 30 * context.bucket_bytes + 6;
  l.shift = context.ring_shift;
  l.offset_mask = context.offset_mask;
  l.window_size = context.offset_mask + 1;
  l.near_numbers = 30 * (std::uint64_t{context.near_ring.mask + 1} << l.shift) + 6;
  l.far_numbers = 30 * (std::uint64_t{context.ring.mask + 1} << l.shift) + 6;
  l.near_beyond = l.range_numbers > l.near_numbers ? l.range_numbers - l.near_numbers : 0;
  l.far_beyond = l.range_numbers > l.far_numbers ? l.range_numbers - l.far_numbers : 0;
  return l;
}

// The filing of one prime. With drop_early, a prime whose first multiple
// lies beyond the range leaves at once, by a branch; without it, every prime
// is worked out to its entry, and the append decides by the cursor alone
// whether the entry stays (append_if). Whether a prime has a multiple in the
// range is a coin toss for primes from about the range's length to some 20
// times it; a mispredicted branch there flushes the divisions of the primes
// behind it, which costs more than the rest of a dropped prime's work.
template <bool drop_early>
SIVOTKA_ALWAYS_INLINE static void file_prime(SieveContext& context, const FilingLimits& l, const std::uint32_t prime) {
  const std::uint64_t p = prime;
  // w is the cofactor of the first multiple p·w above bucket_start + 1 (a
  // multiple at bucket_start + 1 would belong to the byte before), m0 that
  // multiple's distance from bucket_start. When windows are longer than
  // blocks, bucket_start can lie below a large prime: start at 7p then,
  // the first multiple after p itself, so that no prime crosses itself off.
  std::uint64_t w = 7;
  std::uint64_t m0 = 7 * p - l.from;
  if (SIVOTKA_LIKELY(l.from >= p)) {
    // bucket_start is a window start below stop < 2^63 − 1.
    const Division d = divide_by_prime(l.from + 1, prime);
    w = d.quotient + 1;
    m0 = p - d.remainder + 1;
  }
  // The multiple filed below lies at m0 or after it.
  if constexpr (drop_early)
    if (m0 >= l.range_numbers) return;
  const std::uint32_t q = prime / 15;
  // The primes ascend: the near ones come first, the choice is a branch.
  const bool near = q < l.window_size;
  BucketRing& ring = near ? context.near_ring : context.ring;
  const std::uint32_t prime_residue = prime - 15 * q + 15 * (q & 1);  // p mod 30
  const auto w_residue = static_cast<std::uint32_t>(w % cofactor_period);
  const std::uint32_t code = filing_code[w_residue];
  const std::uint32_t skip = code & 31;
  std::uint64_t m = m0 + skip * p;  // the multiple's distance from bucket_start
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
  const auto slot = static_cast<std::uint32_t>(context.ring_pos + (byte >> l.shift)) & ring.mask;
  append_if(context, ring.slots[slot], make_entry(q, state, static_cast<std::uint32_t>(byte) & l.offset_mask), keep);
}

template <bool drop_early>
static void file_primes(SieveContext& context, const std::uint32_t* primes, std::uint32_t count) {
  const FilingLimits l = filing_limits(context);
  for (std::uint32_t n = 0; n < count; ++n) file_prime<drop_early>(context, l, primes[n]);
}

#if SIVOTKA_HAVE_AVX2_DISPATCH
// The filing four primes at a time, in the lanes of AVX2 registers: the
// division, the cofactor's residues, the multiple, its byte and the entry
// with no scalar step, the appends one by one, in the primes' order, as
// file_primes makes them. Every integer here below 2^52 is exact in double
// precision, and a product or difference of such integers that is one is
// too; an integer of the lanes below 2^52 becomes a double by the bits of
// 2^52 + x, and back.
SIVOTKA_TARGET("avx2,fma") SIVOTKA_ALWAYS_INLINE static __m256d to_double(__m256i x) {
  const __m256i bits = _mm256_set1_epi64x(0x4330000000000000);  // 2^52
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(x, bits)), _mm256_castsi256_pd(bits));
}
SIVOTKA_TARGET("avx2,fma") SIVOTKA_ALWAYS_INLINE static __m256i to_integer(__m256d x) {
  const __m256i bits = _mm256_set1_epi64x(0x4330000000000000);
  return _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(x, _mm256_castsi256_pd(bits))), bits);
}
// w mod d for integers w >= 0 as doubles, w + d < 2^50 (a cofactor w is
// below 2^63 / 10240 < 2^49.7): (w + 1/2)/d lies at least 1/(2d) from the
// integers, and w times the rounded reciprocal plus 1/(2d), with one
// rounding, is within (w/d + 1)·2^-52 < 1/(4d) of it; so it truncates to
// w div d, and w − d·(w div d) is exact.
SIVOTKA_TARGET("avx2,fma") SIVOTKA_ALWAYS_INLINE static __m128i residue_of(__m256d w, double d) {
  const __m256d t = _mm256_round_pd(_mm256_fmadd_pd(w, _mm256_set1_pd(1 / d), _mm256_set1_pd(0.5 / d)),
                                    _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  return _mm256_cvttpd_epi32(_mm256_fnmadd_pd(t, _mm256_set1_pd(d), w));
}
// The low 32 bits of the four 64-bit lanes.
SIVOTKA_TARGET("avx2,fma") SIVOTKA_ALWAYS_INLINE static __m128i low_halves(__m256i x) {
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// The class of an odd residue r mod 30 by r div 2, for a byte shuffle.
constexpr std::array<std::uint8_t, 16> make_class_by_half() {
  std::array<std::uint8_t, 16> t{};
  for (std::uint32_t h = 0; h < 15; ++h) t[h] = static_cast<std::uint8_t>(wheel_class[2 * h + 1]);
  return t;
}
static constexpr std::array<std::uint8_t, 16> class_by_half = make_class_by_half();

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

template <bool drop_early>
SIVOTKA_TARGET("avx2,fma")
static void file_primes_avx2(SieveContext& context, const std::uint32_t* primes, std::uint32_t count) {
  const FilingLimits l = filing_limits(context);
  // Every m below is less than 2^40; the range's bound is capped far above
  // that, so that the signed comparisons of 64-bit lanes hold.
  constexpr std::uint64_t cap = std::uint64_t{1} << 62;
  const __m256i range_numbers =
      _mm256_set1_epi64x(static_cast<long long>(l.range_numbers < cap ? l.range_numbers : cap));
  const __m256i near_numbers = _mm256_set1_epi64x(static_cast<long long>(l.near_numbers < cap ? l.near_numbers : cap));
  const __m256i far_numbers = _mm256_set1_epi64x(static_cast<long long>(l.far_numbers < cap ? l.far_numbers : cap));
  const __m256i window_size = _mm256_set1_epi64x(l.window_size);
  const __m256i offset_mask = _mm256_set1_epi64x(l.offset_mask);
  const __m256i from_1 = _mm256_set1_epi64x(static_cast<long long>(l.from + 1));
  const __m256d from_1_double = _mm256_set1_pd(static_cast<double>(static_cast<std::int64_t>(l.from + 1)));
  const __m256i one = _mm256_set1_epi64x(1);
  const __m128i class_table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(class_by_half.data()));
  BucketRing* const rings[2] = {&context.ring, &context.near_ring};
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
      const std::uint32_t* const four = primes + n + 4 * g;
      // The primes ascend: only the first ones can lie above bucket_start.
      if (SIVOTKA_UNLIKELY(four[3] > l.from)) {
        group.how = FiledGroup::one_by_one;
        continue;
      }
      const __m128i prime32 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
      const __m256i p = _mm256_cvtepu32_epi64(prime32);
      // As divide_by_prime: the quotient in double precision, then the
      // remainder in 64 bits (q < 2^50, so q·p is two products of 32 bits).
      __m256i w = to_integer(
          _mm256_round_pd(_mm256_div_pd(from_1_double, to_double(p)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
      const __m256i qp = _mm256_add_epi64(_mm256_mul_epu32(w, p),
                                          _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(w, 32), p), 32));
      __m256i r = _mm256_sub_epi64(from_1, qp);
      const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), r);
      r = _mm256_add_epi64(r, _mm256_and_si256(negative, p));
      w = _mm256_add_epi64(w, negative);
      const __m256i over = _mm256_cmpgt_epi64(r, _mm256_sub_epi64(p, one));
      r = _mm256_sub_epi64(r, _mm256_and_si256(over, p));
      w = _mm256_sub_epi64(_mm256_add_epi64(w, one), over);  // the quotient + 1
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
      const __m128i prime32 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(primes + n + 4 * g));
      const __m256i p = _mm256_cvtepu32_epi64(prime32);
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
      const __m256i m = _mm256_add_epi64(m0, _mm256_mul_epu32(_mm256_cvtepu32_epi64(skip), p));
      const __m256i after =
          _mm256_mul_epu32(_mm256_cvtepu32_epi64(_mm_and_si128(_mm_srli_epi32(code, 4), _mm_set1_epi32(14))), p);
      const __m256i m_needed = _mm256_add_epi64(m, _mm256_and_si256(after, _mm256_cvtepi32_epi64(cofactor_17)));
      // p div 15 = (p · 0x88888889) >> 35 for every p < 2^32; p mod 30 from it.
      const __m256i q = _mm256_srli_epi64(_mm256_mul_epu32(p, _mm256_set1_epi64x(0x88888889)), 35);
      const __m256i near = _mm256_cmpgt_epi64(window_size, q);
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
      const __m256i window =
          _mm256_add_epi64(_mm256_srli_epi64(byte, static_cast<int>(l.shift)), _mm256_set1_epi64x(context.ring_pos));
      _mm256_store_si256(reinterpret_cast<__m256i*>(group.entries), entry);
      _mm_store_si128(reinterpret_cast<__m128i*>(group.windows), low_halves(window));
    }
    for (std::uint32_t g = 0; g < groups; ++g, n += 4) {
      const FiledGroup& group = batch[g];
      if (SIVOTKA_LIKELY(group.how == FiledGroup::appended)) {
        for (std::uint32_t i = 0; i < 4; ++i) {
          BucketRing& ring = *rings[group.near >> i & 1];
          append_if(context, ring.slots[group.windows[i] & ring.mask], group.entries[i], (group.keep >> i & 1) != 0);
        }
      } else if (group.how == FiledGroup::one_by_one) {
        for (std::uint32_t i = n; i < n + 4; ++i) file_prime<drop_early>(context, l, primes[i]);
      }
    }
  }
  for (; n < count; ++n) file_prime<drop_early>(context, l, primes[n]);
}
#endif

template <bool drop_early>
static void file_primes_dispatched(SieveContext& context, const std::uint32_t* primes, std::uint32_t count) {
#if SIVOTKA_HAVE_AVX2_DISPATCH
  // The processor's features were read when the program was loaded.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return file_primes_avx2<drop_early>(context, primes, count);
#endif
  file_primes<drop_early>(context, primes, count);
}

void file_large_primes(SieveContext& context, const std::uint32_t* primes, std::uint32_t count) {
  if (count == 0) return;
  // The primes ascend. From 20 times the range's length on, fewer than one
  // prime in 20 has a multiple in it, and the early branch is predicted.
  const std::uint64_t range_numbers = 30 * context.bucket_bytes + 6;
  if (primes[0] / 20 > range_numbers)
    file_primes_dispatched<true>(context, primes, count);
  else
    file_primes_dispatched<false>(context, primes, count);
}

// The bounds of one pass over a ring's slot.
struct PassBounds {
  std::uint8_t* segment;
  std::uint32_t window_size;
  std::uint32_t shift;
  std::uint32_t range_end;  // bytes from the window's start to the range's end
};

// The pass is compiled apart for the default windows of 2^21 and 2^22 bytes
// (every window of one engine with the default sizes that has large primes:
// they begin at 1310720², above high_window_stop) and for a prime group's
// 2^20, so that the window's size, mask and shift are constants and free
// three registers (fixed_shift 0: read from PassBounds).
inline constexpr std::uint32_t high_window_shift = 21, wide_window_shift = 22, group_window_shift = 20;
static_assert(high_window_size == 1u << high_window_shift && wide_window_size == 1u << wide_window_shift &&
              group_window_size == 1u << group_window_shift);

template <std::uint32_t fixed_shift>
SIVOTKA_ALWAYS_INLINE static std::uint32_t shift_of(const PassBounds& pass) {
  return fixed_shift != 0 ? fixed_shift : pass.shift;
}
template <std::uint32_t fixed_shift>
SIVOTKA_ALWAYS_INLINE static std::size_t window_of(const PassBounds& pass) {
  return fixed_shift != 0 ? std::size_t{1} << fixed_shift : pass.window_size;
}

// Files a crossed entry again, in the slot of the window that holds its next
// multiple (offset counts from this window's start; the ring has more slots
// than a step can span windows, so an entry never lands in the slot being
// read). With check_end, an entry beyond the range is dropped: it is
// written, uncounted, to the next slot, whose head is sound, unlike the
// buckets of this slot, which go back to the pool.
template <bool check_end, std::uint32_t fixed_shift>
SIVOTKA_ALWAYS_INLINE static void refile(SieveContext& context, const BucketRing ring, const std::uint32_t ring_pos,
                                         const PassBounds& pass, const std::size_t offset, const BucketEntry next) {
  RingSlot& slot =
      ring.slots[static_cast<std::uint32_t>(ring_pos + (offset >> shift_of<fixed_shift>(pass))) & ring.mask];
  if constexpr (check_end) {
    const bool keep = offset < pass.range_end;
    append_if(context, keep ? slot : ring.slots[(ring_pos + 1) & ring.mask], next, keep);  // two slots at least
  } else {
    append(context, slot, next);
  }
}

// For a window that is not in the cache: the byte of the entry
// crossing_lead places ahead in the bucket, prefetched for writing, so that
// its line is on the way when that entry is reached (the offset is the
// entry's low bits; the first crossing of a near entry only). The last
// entries prefetch the bucket's last one again rather than read past it.
inline constexpr std::size_t crossing_lead = 16;
SIVOTKA_ALWAYS_INLINE static void prefetch_crossing(std::uint8_t* segment, const BucketEntry* entries, std::size_t n,
                                                    std::size_t count) {
  const std::size_t ahead = n + crossing_lead < count ? n + crossing_lead : count - 1;
  SIVOTKA_PREFETCH_WRITE(segment + entry_offset(entries[ahead]));
}

// The near pass over the entries of one bucket: crosses each entry's
// multiples in the window and files the entry again in the slot of its next
// multiple's window. With check_end false every next multiple is known to
// lie inside the range, so no entry is dropped and the loop carries no
// select. With straight, no visit crosses more than 80 multiples, and the
// steps are read from the turn laid out over 128 places (near_step), with no
// test for the turn's end.
template <bool check_end, std::uint32_t fixed_shift, bool straight, bool cold>
SIVOTKA_ALWAYS_INLINE static void cross_near(SieveContext& context, const PassBounds& pass, const BucketEntry* entries,
                                             const BucketEntry* const end, const Bucket* const ahead) {
  std::uint8_t* const segment = pass.segment;
  const BucketRing ring = context.near_ring;
  const std::uint32_t ring_pos = context.ring_pos;
  const std::size_t window_size = window_of<fixed_shift>(pass);
  // The bucket read next lies this many entries after the one being read.
  const std::ptrdiff_t ahead_distance = ahead->entries - entries;
  const std::size_t count = static_cast<std::size_t>(end - entries);
  for (std::size_t n = 0; entries + n != end; ++n) {
    // Eight entries share a cache line; one prefetch per line would need a
    // branch or an unrolled loop, and the extra ones cost less.
    SIVOTKA_PREFETCH_ONCE(entries + n + ahead_distance);
    if constexpr (cold) prefetch_crossing(segment, entries, n, count);
    const BucketEntry entry = entries[n];
    const std::uint32_t q = entry_prime_div15(entry);
    const std::uint32_t state = entry_state(entry);
    std::size_t offset = entry_offset(entry);
    if constexpr (straight) {
      const WheelStep* step = &near_step[state];
      // Every entry of this slot has at least one multiple in this window.
      do {
        segment[offset] &= step->mask;
        offset += std::size_t{step->factor} * q + step->addend;
        ++step;
      } while (offset < window_size);
      const BucketEntry next = refiled_entry(entry, step->next, static_cast<std::uint32_t>(offset & (window_size - 1)));
      refile<check_end, fixed_shift>(context, ring, ring_pos, pass, offset, next);
      continue;
    }
    // The 48 steps of the prime's class (the first turn of its 128 places),
    // and the one the entry stands at.
    const WheelStep* const turn = &near_step[state & ~(turn_stride - 1)];
    const WheelStep* const turn_end = turn + turn_cofactors;
    const WheelStep* step = turn + (state & (turn_stride - 1));
    // Every entry of this slot has at least one multiple in this window.
    do {
      segment[offset] &= step->mask;
      offset += std::size_t{step->factor} * q + step->addend;
      step = step + 1 == turn_end ? turn : step + 1;
    } while (offset < window_size);
    const BucketEntry next = refiled_entry(entry, static_cast<std::uint32_t>(step - turn),
                                           static_cast<std::uint32_t>(offset & (window_size - 1)));
    refile<check_end, fixed_shift>(context, ring, ring_pos, pass, offset, next);
  }
}

// The far pass: the same for entries whose steps are at least a window, so
// that each crosses exactly one multiple, with no inner loop.
template <bool check_end, std::uint32_t fixed_shift, bool cold>
SIVOTKA_ALWAYS_INLINE static void cross_far(SieveContext& context, const PassBounds& pass, const BucketEntry* entries,
                                            const BucketEntry* const end, const Bucket* const ahead) {
  std::uint8_t* const segment = pass.segment;
  const BucketRing ring = context.ring;
  const std::uint32_t ring_pos = context.ring_pos;
  const std::size_t offset_mask = window_of<fixed_shift>(pass) - 1;
  const std::ptrdiff_t ahead_distance = ahead->entries - entries;
  const std::size_t count = static_cast<std::size_t>(end - entries);
  for (std::size_t n = 0; entries + n != end; ++n) {
    SIVOTKA_PREFETCH_ONCE(entries + n + ahead_distance);
    if constexpr (cold) prefetch_crossing(segment, entries, n, count);
    const BucketEntry entry = entries[n];
    const FarStep& step = far_step[entry_state(entry)];
    std::size_t offset = entry_offset(entry);
    segment[offset] &= step.mask;
    offset += std::size_t{step.factor} * entry_prime_div15(entry) + step.addend;
    const BucketEntry next = ((entry & ~entry_offset_bits) + step.advance) | (offset & offset_mask);
    refile<check_end, fixed_shift>(context, ring, ring_pos, pass, offset, next);
  }
}

// One ring's slot of the current window: its buckets, head first (the head
// up to its cursor, the others full), each handed back to the pool once done.
template <bool far, bool check_end, std::uint32_t fixed_shift, bool straight, bool cold>
static void pass_slot(SieveContext& context, const PassBounds& pass, RingSlot& current) {
  const BucketEntry* end = current.cursor;
  Bucket* bucket = head_of(end);
  while (bucket != nullptr) {
    // The buckets of a slot lie anywhere in memory and are read once per
    // pass; while one is worked through, the next one is brought into the
    // cache, as data read once, so that the stream of entries does not push
    // the window out of the second-level cache and L3 (−1 to −3 % high up).
    Bucket* const next = bucket->next;
    const Bucket* const ahead = next != nullptr ? next : bucket;
    SIVOTKA_PREFETCH_ONCE(ahead);
    if constexpr (far)
      cross_far<check_end, fixed_shift, cold>(context, pass, bucket->entries, end, ahead);
    else
      cross_near<check_end, fixed_shift, straight, cold>(context, pass, bucket->entries, end, ahead);
    bucket->next = context.bucket_pool;
    context.bucket_pool = bucket;
    bucket = next;
    end = bucket != nullptr ? bucket->entries + bucket_entries : nullptr;
  }
}

// Both rings' slots of the current window, near first.
template <std::uint32_t fixed_shift, bool straight, bool cold>
SIVOTKA_ALWAYS_INLINE static void pass_rings(SieveContext& context, const PassBounds& pass, bool check_end,
                                             RingSlot& near, RingSlot& far) {
  if (check_end) {
    pass_slot<false, true, fixed_shift, straight, cold>(context, pass, near);
    pass_slot<true, true, fixed_shift, straight, cold>(context, pass, far);
  } else {
    pass_slot<false, false, fixed_shift, straight, cold>(context, pass, near);
    pass_slot<true, false, fixed_shift, straight, cold>(context, pass, far);
  }
}

// The pass for the window's size, with or without the prefetch of cold
// windows.
template <bool cold>
static void pass_window(SieveContext& context, const PassBounds& pass, bool check_end, bool straight, RingSlot& near,
                        RingSlot& far) {
  if (straight && pass.shift == high_window_shift) {
    pass_rings<high_window_shift, true, cold>(context, pass, check_end, near, far);
  } else if (straight && pass.shift == wide_window_shift) {
    // The far ring is empty below wide_window_stop, but not with a longer
    // segment's window or above it with -s: it is passed all the same.
    pass_rings<wide_window_shift, true, cold>(context, pass, check_end, near, far);
  } else if (straight && pass.shift == group_window_shift) {
    pass_rings<group_window_shift, true, cold>(context, pass, check_end, near, far);
  } else {
    pass_rings<0, false, cold>(context, pass, check_end, near, far);
  }
}

void sieve_buckets(SieveContext& context) {
  if (context.low < context.bucket_start) return;
  const PassBounds pass{context.segment, context.offset_mask + 1, context.ring_shift,
                        bytes_to_range_end(context, context.low)};
  // An entry's next multiple lies less than a window plus its largest step,
  // 5·(p div 15) + 5 bytes with p <= √(high + 1), past this window's start.
  // While the range reaches beyond that, every entry is kept.
  const std::uint64_t largest_step = 5 * (isqrt(context.high + 1) / 15) + 5;
  const bool check_end = pass.range_end < pass.window_size + largest_step;
  RingSlot& near = context.near_ring.slots[context.ring_pos & context.near_ring.mask];
  RingSlot& far = context.ring.slots[context.ring_pos & context.ring.mask];
  // A near prime's step is at least p div 15 > large_prime_min div 15 bytes,
  // so a visit crosses at most (window − 1) div that + 1 multiples.
  const std::uint32_t q_min = context.large_prime_min / 15;
  const bool straight = q_min > 0 && (pass.window_size - 1) / q_min + 1 <= straight_crossings;
  // A prime group's engine crosses a share of the multiples (1/n of them
  // with n groups) over a whole window, in a buffer that it last sieved
  // three windows before and that the other groups have read since: nearly
  // every line it touches comes from memory, for a few crossings each, while
  // one engine's window stays in the last-level cache and gets n times as
  // many per line. The crossings of those engines are prefetched (on 15
  // threads at 10^18, 9 % off the run with windows of 2 MiB, 5 % with the
  // groups' 1 MiB; one engine loses 2 % so).
  if (context.prime_groups > 1)
    pass_window<true>(context, pass, check_end, straight, near, far);
  else
    pass_window<false>(context, pass, check_end, straight, near, far);
  advance_ring(context);
}

// The current window's slots get an empty head each (their buckets went
// back to the pool), and the rings move on by one window.
void advance_ring(SieveContext& context) {
  take_bucket(context, context.near_ring.slots[context.ring_pos & context.near_ring.mask], nullptr);
  take_bucket(context, context.ring.slots[context.ring_pos & context.ring.mask], nullptr);
  ++context.ring_pos;
}

void release_ring(SieveContext& context) {
  free_bytes(context.ring.slots);
  free_bytes(context.near_ring.slots);
  context.ring = BucketRing{};
  context.near_ring = BucketRing{};
  while (context.bucket_chunks != nullptr) {
    Bucket* const next = context.bucket_chunks->next;
    free_bytes(context.bucket_chunks);
    context.bucket_chunks = next;
  }
  context.bucket_pool = nullptr;
}

}  // namespace sivotka
