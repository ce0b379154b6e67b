#include "sieve/segment_loop.hpp"

#include "app/progress.hpp"
#include "app/sieve_context.hpp"
#include "results/gaps.hpp"
#include "results/tuplets.hpp"
#include "sieve/block_kernel.hpp"
#include "sieve/buckets.hpp"
#include "sieve/presieve.hpp"

namespace sivotka {

// Everything a full block goes through once it is sieved; low is its origin.
static void finish_block(SieveContext& context) {
  count_block(context);
  scan_gaps(context, context.low);
  for (int kind = 0; kind < kind_count; ++kind)
    if (context.flags & write_bit(kind)) write_tuplets(context, context.low, kind);
  show_progress(context, context.low + context.block_span);
}

void sieve_range(SieveContext& context) {
  const std::uint64_t window_span = 30ull * context.window_size;
  // The first fill covers the whole first window, or the whole range when it
  // is shorter (block_len was set so by start_positions).
  fill_block(context);
  // The tables cleared their own primes; those in the range are prime.
  restore_presieve_primes(context, context.block_len);
  mask_range_start(context);
  context.block_len = context.block_size;

  // Every window but the last: the large primes (bucket ring) and the medium
  // primes cross off over the whole window; then each block in turn gets the
  // small primes, is consumed, and is at once refilled for the same block of
  // the next window.
  while (context.high - context.low > window_span) {
    sieve_buckets(context);
    sieve_window(context, context.window_size, context.low + window_span + 1);
    for (context.block_off = 0; context.block_off < context.window_size; context.block_off += context.block_len) {
      sieve_block(context, context.low + context.block_span + 1);
      finish_block(context);
      fill_block(context);
      context.low += context.block_span;
    }
  }

  // The last window holds the rest of the range; its bytes were laid down by
  // the refills above (or by the first fill). No pattern is copied here. Its
  // last byte stands for numbers up to high + 1, and the sieving primes reach
  // √(high + 1), so every number of the range's last byte is sieved,
  // including the tuplet members above stop.
  sieve_buckets(context);
  sieve_window(context, static_cast<std::uint32_t>((context.high - context.low) / 30), context.high + 1);
  context.block_off = 0;
  while (context.high - context.low > context.block_span) {
    sieve_block(context, context.low + context.block_span + 1);
    finish_block(context);
    context.low += context.block_span;
    context.block_off += context.block_len;
  }

  // The final block: 1 .. block_size bytes.
  context.block_len = static_cast<std::uint32_t>((context.high - context.low) / 30);
  sieve_block(context, context.high + 1);
  finish_last_block(context);
  show_progress(context, context.low + context.block_span);
  scan_gaps(context, context.low);
}

}  // namespace sivotka
