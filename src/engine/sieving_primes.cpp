#include "engine/sieving_primes.hpp"

#include "engine/sieve_context.hpp"
#include "engine/block_kernel.hpp"
#include "engine/buckets.hpp"
#include "engine/compiler.hpp"
#include "engine/presieve.hpp"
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

std::uint64_t find_small_primes(SieveContext& context) {
  // The range's bytes stand for numbers up to high + 1; a k-tuplet counted at
  // the end may reach that far above stop, so the sieve covers all of them.
  const std::uint64_t limit = isqrt(context.high + 1);
  const auto limit4 = static_cast<std::uint32_t>(isqrt(limit));
  SievePrimeEntry* const list = context.small_primes;
  list[0].prime = 3;
  list[1].prime = 5;
  std::uint32_t n = 2;
  for (std::uint32_t c = 7; c <= limit4; c += 2) {
    const auto root = static_cast<std::uint32_t>(isqrt(c));
    // The list holds every prime below c, so the walk meets a divisor or a
    // prime above √c.
    for (std::uint32_t i = 0;; ++i) {
      const std::uint32_t q = list[i].prime;
      if (q > root) {
        list[n++].prime = c;
        break;
      }
      if (c % q == 0) break;
    }
  }
  SIVOTKA_ASSERT(n < context.small_capacity);
  list[n].prime = list_end;
  return limit;
}

// Takes the primes of the sieved block whose byte 0 stands for base + 7:
// medium primes into the list, large primes into the ring. The set bits are
// walked a word at a time, so the loop branches once per eight bytes rather
// than per byte; large primes are filed in batches, so that the filing of
// one overlaps with the next.
static void collect_primes(SieveContext& context, std::uint64_t base) {
  const std::uint8_t* const block = context.segment + context.block_off;
  SievePrimeEntry* const medium = context.sieving_primes;
  const std::uint32_t lpm = context.large_prime_min;
  // The pre-sieve tables cross off the primes up to this one in the range.
  const std::uint32_t presieved = presieve_table_top(context);
  std::uint32_t n = context.medium_count;
  constexpr std::uint32_t batch = 1024;
  std::uint32_t large[batch + 64];
  std::uint32_t large_count = 0;
  const std::uint32_t len = context.block_len;
  for (std::uint32_t i = 0; i < len; i += 8, base += 240) {
    for (std::uint64_t w = load_word(block + i, len - i); w != 0; w &= w - 1) {
      const auto prime = static_cast<std::uint32_t>(base + word_offset[static_cast<std::uint32_t>(__builtin_ctzll(w))]);
      if (prime > lpm) {
        large[large_count++] = prime;
      } else if (prime > presieved) {
        SIVOTKA_ASSERT(n + 1 < context.medium_capacity);
        medium[n++].prime = prime;
      }
    }
    if (large_count >= batch) {
      file_large_primes(context, large, large_count);
      large_count = 0;
    }
  }
  file_large_primes(context, large, large_count);
  medium[n].prime = list_end;
  context.medium_count = n;
}

// Sieves the first len bytes of the buffer, whose byte 0 has the given base:
// the primes above block_prime_max once over the whole window, the others
// piece by piece. No multiple beyond `limit` needs crossing.
static void sieve_window_pieces(SieveContext& context, std::uint64_t base, std::uint32_t len, std::uint64_t limit) {
  const std::uint64_t window_end = base + 30ull * len + 1;
  sieve_window(context, len, window_end < limit ? window_end : limit);
  for (context.block_off = 0; context.block_off < len; context.block_off += context.piece_size) {
    const std::uint32_t rest = len - context.block_off;
    context.block_len = rest < context.piece_size ? rest : context.piece_size;
    const std::uint64_t piece_end = base + 30ull * (context.block_off + context.block_len) + 1;
    sieve_block(context, piece_end < limit ? piece_end : limit);
  }
  context.block_off = 0;
  context.block_len = len;
}

void sieve_sieving_primes(SieveContext& context, std::uint64_t limit) {
  // The pre-sieve tables take the small primes up to their largest; the
  // kernel starts behind it. Those primes never become medium primes either.
  const std::uint32_t presieved = presieve_table_top(context);
  while (context.sieving_cursor->prime <= presieved) ++context.sieving_cursor;
  SievePrimeEntry* e = context.sieving_cursor;
  const std::uint64_t piece_span = 30ull * context.piece_size;
  for (; e->prime <= context.block_prime_max; ++e) {
    const std::uint64_t p = e->prime;
    e->position = make_position(square_state[mod30(p)], static_cast<std::uint32_t>((p * p - 6) % piece_span / 30));
  }
  context.window_cursor = e;
  const std::uint64_t window_span = 30ull * context.window_size;
  for (; e->prime != list_end; ++e) {
    const std::uint64_t p = e->prime;
    e->position = make_position(square_state[mod30(p)], static_cast<std::uint32_t>((p * p - 6) % window_span / 30));
  }
  context.medium_count = 0;
  context.sieving_primes[0].prime = list_end;
  locate_pattern(context, 0);
  locate_presieve_tables(context, 0);

  std::uint64_t base = 0;
  context.block_off = 0;
  context.block_len = context.window_size;
  // Full windows, whose last number base + window_span + 1 is below the limit.
  for (; base + window_span + 1 < limit; base += window_span) {
    fill_block(context);
    sieve_window_pieces(context, base, context.window_size, limit);
    collect_primes(context, base);
  }
  // The last window holds the bytes whose first number is at most the limit;
  // that is never more than a window.
  if (limit < base + 7) return;
  const auto len = static_cast<std::uint32_t>((limit - base + 23) / 30);
  context.block_len = len;
  fill_block(context);
  sieve_window_pieces(context, base, len, limit);
  const std::uint64_t last_base = base + 30ull * (len - 1);
  context.segment[len - 1] &= keep_below(static_cast<std::uint32_t>(limit - last_base + 1));
  collect_primes(context, base);
}

void start_positions(SieveContext& context) {
  const std::uint64_t low = context.low;
  context.sieving_cursor = context.sieving_primes;
  context.block_off = 0;
  const std::uint64_t range_bytes = (context.high - low) / 30;
  context.block_len = range_bytes < context.window_size ? static_cast<std::uint32_t>(range_bytes) : context.window_size;
  const std::uint64_t t = isqrt(low + 1);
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
    e->position = make_position(8 * c + wheel_class[w % 30], (w - 6) / 30);
  }
  // The others start at their square, counted from the piece (small primes)
  // or the window (medium primes) that holds it; the kernel leaves them
  // alone until it reaches that piece or window.
  for (; e->prime != list_end; ++e) {
    const std::uint64_t p = e->prime;
    const std::uint64_t span = 30ull * (p <= context.block_prime_max ? context.piece_size : context.window_size);
    const std::uint64_t offset = (p * p - low - 6) % span / 30;
    e->position = make_position(square_state[mod30(p)], static_cast<std::uint32_t>(offset));
  }
  e = context.sieving_primes;
  while (e->prime <= context.block_prime_max) ++e;
  context.window_cursor = e;
}

// Primes up to an eighth of the piece size have 64 or more multiples per
// piece and are crossed piece by piece, while the piece is in the first-level
// cache; the rest pass once per window. (Measured: from a quarter down to a
// sixteenth of the piece are about equally fast; a whole piece is slower.)
static constexpr std::uint32_t block_prime_divisor = 8;

void prepare_sieve(SieveContext& context) {
  place_buckets(context);
  const std::uint64_t limit = find_small_primes(context);
  context.block_prime_max = context.piece_size / block_prime_divisor;
  sieve_sieving_primes(context, limit);
  start_positions(context);
  locate_pattern(context, context.low);
  locate_presieve_tables(context, context.low);
}

}  // namespace sivotka
