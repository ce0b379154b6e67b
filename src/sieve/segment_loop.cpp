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
  const std::uint64_t segment_span = 30ull * context.segment_size;
  // The first pattern copy covers the whole first segment, or the whole
  // range when it is shorter (block_len was set so by start_positions).
  copy_pattern(context);
  mask_range_start(context);
  context.block_len = context.block_size;

  // Every segment but the last: the large primes cross off over the whole
  // buffer, then each block is sieved, consumed, and at once refilled with
  // the pattern for the same block of the next segment.
  while (context.high - context.low > segment_span) {
    sieve_buckets(context);
    for (context.block_off = 0; context.block_off < context.segment_size; context.block_off += context.block_len) {
      sieve_block(context, context.low + context.block_span + 1);
      finish_block(context);
      copy_pattern(context);
      context.low += context.block_span;
    }
  }

  // The last segment holds the rest of the range; its bytes were laid down by
  // the refills above (or by the first copy). No pattern is copied here.
  sieve_buckets(context);
  context.block_off = 0;
  while (context.high - context.low > context.block_span) {
    sieve_block(context, context.low + context.block_span + 1);
    finish_block(context);
    context.low += context.block_span;
    context.block_off += context.block_len;
  }

  // The final block: 1 .. block_size bytes. Its last byte stands for numbers up
  // to high + 1, and the sieving primes reach √(high + 1), so every number of
  // the byte is sieved, including the tuplet members above stop.
  context.block_len = static_cast<std::uint32_t>((context.high - context.low) / 30);
  sieve_block(context, context.high + 1);
  finish_last_block(context);
  show_progress(context, context.low + context.block_span);
  scan_gaps(context, context.low);
}

}  // namespace sivotka
