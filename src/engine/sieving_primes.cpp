#include "engine/sieving_primes.hpp"

#include "engine/block_kernel.hpp"
#include "engine/buckets.hpp"
#include "engine/compiler.hpp"
#include "engine/engine.hpp"
#include "engine/presieve.hpp"
#include "engine/segment_loop.hpp"
#include "engine/sieve_context.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

void place_buckets(SieveContext& context) {
  // Every composite below L = large_prime_min² has a factor below
  // large_prime_min, so the large primes are needed from L on. Their passes
  // run at window starts, so bucket_start is the start of the window (counted
  // from low) that holds L. When a window is longer than √stop + block_span
  // that start can lie below some large primes; file_large_primes then keeps
  // such a prime from crossing itself off.
  const std::uint64_t lpm = context.large_prime_min;
  const std::uint64_t limit = lpm * lpm;
  const std::uint64_t window_span = 30ull * context.window_size;
  context.bucket_start = context.low >= limit ? context.low : limit - (limit - context.low) % window_span;
  context.bucket_bytes = context.high > context.bucket_start ? (context.high - context.bucket_start) / 30 : 0;
  std::uint32_t shift = 0;
  while ((1u << shift) < context.window_size) ++shift;
  context.ring_shift = shift;
  context.offset_mask = (1u << shift) - 1;
}

// Takes the sieving primes in increasing order: the small and medium ones
// into the list, the large ones into the ring, in batches, so that the filing
// of one overlaps with the next. The pre-sieve primes are left out: the
// pattern and the tables cross them off.
struct PrimeCollector {
  static constexpr std::uint32_t batch = 1024;
  SieveContext* context;
  std::uint64_t limit;      // the largest number that can be a sieving prime
  std::uint32_t presieved;  // the largest pre-sieve prime
  std::uint32_t deal;       // the place of the next sieving prime in the deal over 2 · prime_groups
  bool dealing;             // the primes taken are dealt; false: they were chosen for this group already
  std::uint32_t large_count;
  std::uint32_t large[batch];
};

static void file_batch(PrimeCollector& collector) {
  file_large_primes(*collector.context, collector.large, collector.large_count);
  collector.large_count = 0;
}

// Whether the next sieving prime goes to this engine's group: the primes are
// dealt to groups 0, 1, .., n − 1, n − 1, .., 0 and again.
SIVOTKA_ALWAYS_INLINE static bool dealt_here(PrimeCollector& collector) {
  const SieveContext& context = *collector.context;
  const std::uint32_t n = context.prime_groups;
  const std::uint32_t place = collector.deal;
  collector.deal = place + 1 == 2 * n ? 0 : place + 1;
  return (place < n ? place : 2 * n - 1 - place) == context.prime_group;
}

SIVOTKA_ALWAYS_INLINE static void take_prime(PrimeCollector& collector, std::uint32_t prime) {
  SieveContext& context = *collector.context;
  if (collector.dealing && prime > collector.presieved && !dealt_here(collector)) return;
  if (prime > context.large_prime_min) {
    collector.large[collector.large_count++] = prime;
    if (collector.large_count == PrimeCollector::batch) file_batch(collector);
  } else if (prime > collector.presieved) {
    SIVOTKA_ASSERT(context.sieving_count + 1 < context.sieving_capacity);
    context.sieving_primes[context.sieving_count++].prime = prime;
  }
}

// The sink of the engine that sieves out the sieving primes of another: the
// set bits of its blocks, walked a word at a time, so that the loop branches
// once per eight bytes rather than per byte.
static bool collect_block(void* state, const SievedBlock& block) {
  auto& collector = *static_cast<PrimeCollector*>(state);
  std::uint64_t base = block.base;
  // Most blocks hold large primes only, none past the limit, and none to
  // deal: their primes go straight into the batch, with no test per prime.
  // A word holds at most 64 of them, so the batch is filed before a word
  // could overflow it.
  if (!collector.dealing && base + 7 > collector.context->large_prime_min &&
      base + 30ull * block.length + 1 <= collector.limit) {
    constexpr std::uint32_t room = PrimeCollector::batch - 64;
    for (std::uint32_t i = 0; i < block.length; i += 8, base += 240) {
      if (collector.large_count > room) file_batch(collector);
      std::uint32_t* const out = collector.large + collector.large_count;
      std::uint32_t n = 0;
      for (std::uint64_t w = load_word(block.bytes + i, block.length - i); w != 0; w &= w - 1)
        out[n++] = static_cast<std::uint32_t>(base + word_offset[static_cast<std::uint32_t>(__builtin_ctzll(w))]);
      collector.large_count += n;
    }
    return true;
  }
  for (std::uint32_t i = 0; i < block.length; i += 8, base += 240) {
    for (std::uint64_t w = load_word(block.bytes + i, block.length - i); w != 0; w &= w - 1) {
      const std::uint64_t prime = base + word_offset[static_cast<std::uint32_t>(__builtin_ctzll(w))];
      // The final block reaches past the limit; the primes ascend.
      if (prime > collector.limit) return false;
      take_prime(collector, static_cast<std::uint32_t>(prime));
    }
  }
  return true;
}

// Below this limit trial division finds the sieving primes faster than an
// engine would be set up for them. A prime below 2^16 has a divisor below
// 2^8 unless it is prime, and there are 54 primes below 2^8.
inline constexpr std::uint64_t seed_limit = 1u << 16;

static void find_by_trial_division(PrimeCollector& collector) {
  std::uint32_t seeds[64] = {3, 5};
  std::uint32_t seed_count = 2;
  const auto limit = static_cast<std::uint32_t>(collector.limit);
  for (std::uint32_t c = 7; c <= limit; c += 2) {
    // seeds holds every prime below min(c, 2^8), so the walk meets a divisor
    // or a prime above √c.
    for (std::uint32_t i = 0;; ++i) {
      if (i == seed_count || seeds[i] * seeds[i] > c) {
        if (c < 256) seeds[seed_count++] = c;
        take_prime(collector, c);
        break;
      }
      if (c % seeds[i] == 0) break;
    }
  }
}

// Sieves 7 .. limit with an engine of its own that borrows this one's sizes,
// pattern and tables, and whose blocks go to the collector. Its own sieving
// primes lie below √limit < 2^16, so it needs no engine below it.
static void find_by_sieving(PrimeCollector& collector) {
  const SieveContext& outer = *collector.context;
  SieveContext inner;
  inner.start = 7;
  adjust_stop(inner, static_cast<std::int64_t>(collector.limit));
  inner.segment_size = outer.segment_size;
  inner.block_size = outer.block_size;
  inner.block_span = outer.block_span;
  borrow_presieve(inner, outer);
  allocate_buffers(inner);
  open_range(inner);
  prepare_sieve(inner);
  inner.sink = BlockSink{&collector, collect_block};
  sieve_range(inner);
}

// The deal of the shared bytes to prime groups: the first bytes' primes one
// by one, as the collector deals them; above, whole lines of deal_line bytes
// to groups 0, 1, .., n − 1, n − 1, .., 0 and again, so that a group reads its
// own lines only. Neighbouring lines hold primes of about the same size,
// whose work is about the same, while the first bytes hold the primes with
// the most multiples.
inline constexpr std::uint64_t dealt_one_by_one = 1u << 16;
inline constexpr std::uint64_t deal_line = 64;

// Walks the shared bytes in slices, as if they were the blocks of an engine.
static void find_in_shared(PrimeCollector& collector, const SharedPrimes& shared) {
  constexpr std::uint64_t slice = 1u << 16;
  const std::uint64_t length = collector.limit / 30 + 1 < shared.length ? collector.limit / 30 + 1 : shared.length;
  const SieveContext& context = *collector.context;
  const std::uint64_t dealt = context.prime_groups > 1 && length > dealt_one_by_one ? dealt_one_by_one : length;
  for (std::uint64_t at = 0; at < dealt; at += slice) {
    const std::uint64_t n = dealt - at < slice ? dealt - at : slice;
    const SievedBlock block{shared.bytes + at, static_cast<std::uint32_t>(n), 30 * at, false};
    if (!collect_block(&collector, block)) return;
  }
  if (dealt == length) return;
  collector.dealing = false;
  const std::uint64_t n = context.prime_groups;
  for (std::uint64_t line = dealt / deal_line;; ++line) {
    const std::uint64_t place = line % (2 * n);
    if ((place < n ? place : 2 * n - 1 - place) != context.prime_group) continue;
    const std::uint64_t at = line * deal_line;
    if (at >= length) return;
    const std::uint64_t bytes = length - at < deal_line ? length - at : deal_line;
    const SievedBlock block{shared.bytes + at, static_cast<std::uint32_t>(bytes), 30 * at, false};
    if (!collect_block(&collector, block)) return;
  }
}

void find_sieving_primes(SieveContext& context) {
  // The range's bytes stand for numbers up to high + 1; a k-tuplet counted at
  // the end may reach that far above stop, so the sieve covers all of them.
  PrimeCollector collector;
  collector.context = &context;
  collector.limit = isqrt(context.high + 1);
  const std::uint32_t top = presieve_table_top(context);
  collector.presieved = top > context.presieve_limit ? top : context.presieve_limit;
  collector.deal = 0;
  collector.dealing = context.prime_groups > 1;
  collector.large_count = 0;
  context.sieving_count = 0;
  if (collector.limit < seed_limit)
    find_by_trial_division(collector);
  else if (context.shared_primes != nullptr && collector.limit <= context.shared_primes->limit)
    find_in_shared(collector, *context.shared_primes);
  else
    find_by_sieving(collector);
  file_batch(collector);
  context.sieving_primes[context.sieving_count].prime = list_end;
}

// Sorts the entries from first to end by residue class, stably (a counting
// sort through a copy), so that each class's run stays ascending, and sets
// the runs' bounds.
static void group_by_class(SievePrimeEntry* const first, SievePrimeEntry* const end, SievePrimeEntry** runs) {
  const auto n = static_cast<std::size_t>(end - first);
  std::size_t counts[9] = {};
  for (const SievePrimeEntry* e = first; e != end; ++e) ++counts[wheel_class[e->prime % 30] + 1];
  for (std::uint32_t c = 0; c < 8; ++c) counts[c + 1] += counts[c];
  for (std::uint32_t c = 0; c <= 8; ++c) runs[c] = first + counts[c];
  if (n == 0) return;
  auto* const copy = static_cast<SievePrimeEntry*>(allocate_bytes(n * sizeof(SievePrimeEntry)));
  for (std::size_t i = 0; i < n; ++i) copy[i] = first[i];
  for (std::size_t i = 0; i < n; ++i) first[counts[wheel_class[copy[i].prime % 30]]++] = copy[i];
  free_bytes(copy);
}

void group_sieving_primes(SieveContext& context) {
  SievePrimeEntry* end = context.window_cursor;
  while (end->prime != list_end) ++end;
  group_by_class(context.sieving_primes, context.window_cursor, context.small_runs);
  group_by_class(context.window_cursor, end, context.medium_runs);
  for (std::uint32_t c = 0; c < 8; ++c) {
    SievePrimeEntry* e = context.medium_runs[c];
    while (e != context.medium_runs[c + 1] && e->prime <= part_prime_max) ++e;
    context.window_runs[c] = e;
  }
}

void start_positions(SieveContext& context) {
  const std::uint64_t low = context.low;
  context.block_off = 0;
  const std::uint64_t range_bytes = (context.high - low) / 30;
  context.block_len = range_bytes < context.window_size ? static_cast<std::uint32_t>(range_bytes) : context.window_size;
  const std::uint64_t t = isqrt(low + 1);
  // The primes that cross long turns start with the long-turn state of their
  // first multiple.
  const std::uint32_t long_max = context.long_turn_max;
  SievePrimeEntry* e = context.sieving_primes;
  // Primes whose square lies at or below the range start: the first multiple
  // in the range that the wheel represents. v <= 1 would put the multiple at
  // low + 1, in the byte before the range. The offset counts from low, the
  // start of the first piece and of the first window alike.
  for (; e->prime <= t; ++e) {
    const std::uint32_t p = e->prime;
    std::uint32_t v = p - static_cast<std::uint32_t>(low % p);
    if (v <= 1) v += p;
    const std::uint32_t c = wheel_class[p % 30];
    const std::uint32_t w = v + p * skip_count[c][v % 30];
    const std::uint32_t state = p <= long_max ? long_turn_state((low + w) / p) : 8 * c + wheel_class[w % 30];
    e->position = make_position(state, (w - 6) / 30);
  }
  // The others start at their square, counted from the piece (small primes),
  // the part of a window (medium primes up to part_prime_max) or the window
  // (the larger medium primes) that holds it; the kernel leaves them alone
  // until it reaches that piece, part or window. A window holds whole parts.
  for (; e->prime != list_end; ++e) {
    const std::uint64_t p = e->prime;
    const std::uint64_t span = 30ull * (p <= context.block_prime_max ? context.piece_size
                                        : p <= part_prime_max        ? medium_part_size
                                                                     : context.window_size);
    const std::uint64_t offset = (p * p - low - 6) % span / 30;
    const std::uint32_t state = p <= long_max ? long_turn_state(p) : square_state[mod30(p)];
    e->position = make_position(state, static_cast<std::uint32_t>(offset));
  }
  e = context.sieving_primes;
  while (e->prime <= context.block_prime_max) ++e;
  context.window_cursor = e;
  group_sieving_primes(context);
}

// Primes up to an eighth of the piece size have 64 or more multiples per
// piece and are crossed piece by piece, while the piece is in the first-level
// cache; the rest pass once per window. (Measured: from a quarter down to a
// sixteenth of the piece are about equally fast; a whole piece is slower.)
static constexpr std::uint32_t block_prime_divisor = 8;

void prepare_sieve(SieveContext& context) {
  place_buckets(context);
  context.block_prime_max = context.piece_size / block_prime_divisor;
  context.long_turn_max = context.block_prime_max > part_long_turn_max ? context.block_prime_max : part_long_turn_max;
  find_sieving_primes(context);
  start_positions(context);
  locate_pattern(context, context.low);
  locate_presieve_tables(context, context.low);
}

}  // namespace sivotka
