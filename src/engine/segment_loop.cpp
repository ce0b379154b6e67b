#include "engine/segment_loop.hpp"

#include "app/progress.hpp"
#include "engine/sieve_context.hpp"
#include "results/gaps.hpp"
#include "results/tuplets.hpp"
#include "engine/block_kernel.hpp"
#include "engine/buckets.hpp"
#include "engine/presieve.hpp"

namespace sivotka {

// Everything a full block goes through once it is sieved; low is its origin.
static void finish_block(SieveContext& context) {
  count_block(context);
  scan_gaps(context, context.low);
  for (int kind = 0; kind < kind_count; ++kind)
    if (context.flags & write_bit(kind)) write_tuplets(context, context.low, kind);
  show_progress(context, context.low + context.block_span);
}

// The small primes over the len bytes at off, whose byte 0 stands for low + 7;
// their multiples matter up to the piece's last number.
static void sieve_piece(SieveContext& context, std::uint32_t off, std::uint32_t len) {
  context.block_off = off;
  context.block_len = len;
  sieve_block(context, context.low + 30ull * len + 1);
}

void sieve_range(SieveContext& context) {
  const std::uint64_t window_span = 30ull * context.window_size;
  const std::uint32_t piece = context.piece_size;
  const std::uint32_t block = context.block_size;
  // The first fill covers the whole first window, or the whole range when it
  // is shorter (block_len was set so by start_positions).
  fill_block(context);
  // The tables cleared their own primes; those in the range are prime.
  restore_presieve_primes(context, context.block_len);
  mask_range_start(context);

  // Every window but the last: the large primes (bucket ring) and the medium
  // primes cross off over the whole window; then each piece gets the small
  // primes, and its blocks in turn are consumed and at once refilled for the
  // same block of the next window. A piece is a whole number of blocks, and a
  // window of pieces.
  while (context.high - context.low > window_span) {
    sieve_buckets(context);
    sieve_window(context, context.window_size, context.low + window_span + 1);
    for (std::uint32_t piece_off = 0; piece_off < context.window_size; piece_off += piece) {
      sieve_piece(context, piece_off, piece);
      context.block_len = block;
      for (context.block_off = piece_off; context.block_off < piece_off + piece; context.block_off += block) {
        finish_block(context);
        fill_block(context);
        context.low += context.block_span;
      }
    }
  }

  // The last window holds the rest of the range; its bytes were laid down by
  // the refills above (or by the first fill). No pattern is copied here. Its
  // last byte stands for numbers up to high + 1, and the sieving primes reach
  // √(high + 1), so every number of the range's last byte is sieved,
  // including the tuplet members above stop.
  sieve_buckets(context);
  const auto rest = static_cast<std::uint32_t>((context.high - context.low) / 30);
  sieve_window(context, rest, context.high + 1);
  for (std::uint32_t piece_off = 0;; piece_off += piece) {
    // A piece reaching the end of the range stands for numbers up to high + 1.
    sieve_piece(context, piece_off, rest - piece_off < piece ? rest - piece_off : piece);
    context.block_len = block;
    for (context.block_off = piece_off; context.block_off < piece_off + piece; context.block_off += block) {
      if (context.high - context.low <= context.block_span) {
        // The final block: 1 .. block_size bytes.
        context.block_len = static_cast<std::uint32_t>((context.high - context.low) / 30);
        finish_last_block(context);
        show_progress(context, context.low + context.block_span);
        scan_gaps(context, context.low);
        return;
      }
      finish_block(context);
      context.low += context.block_span;
    }
  }
}

}  // namespace sivotka
