#include "engine/segment_loop.hpp"

#include <cstring>

#include "engine/block_kernel.hpp"
#include "engine/buckets.hpp"
#include "engine/presieve.hpp"
#include "engine/sieve_context.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

std::uint64_t range_low(std::int64_t start) {
  const auto s = static_cast<std::uint64_t>(start > 6 ? start - 6 : start);
  return s / 30 * 30;
}

std::uint64_t range_high(std::int64_t stop) {
  const auto t = static_cast<std::uint64_t>(stop > 6 ? stop - 6 : stop);
  return (t + 29) / 30 * 30;
}

// Sets the bytes of the slack that hold crossings back to all ones.
static void clear_slack(SieveContext& context) {
  if (context.slack_fill != 0) std::memset(context.segment + context.window_size, 0xFF, context.slack_fill);
  context.slack_fill = 0;
}

void open_range(SieveContext& context) {
  context.low = range_low(context.start);
  context.high = range_high(context.stop);
  context.window_fill = 0;
  context.range_begun = false;
  // A range left before its end may have left crossings in the slack.
  clear_slack(context);
  create_ring(context);
}

// The first fill covers the whole first window, or the whole range when it
// is shorter; later windows get their bytes from the refills of the one
// before. The tables cleared their own primes: those in the range are prime.
// The numbers below start are cleared here, so that every consumer sees the
// range alone.
static void begin_range(SieveContext& context) {
  const std::uint64_t range_bytes = (context.high - context.low) / 30;
  context.block_off = 0;
  context.block_len = range_bytes < context.window_size ? static_cast<std::uint32_t>(range_bytes) : context.window_size;
  fill_block(context);
  restore_presieve_primes(context, context.block_len);
  std::uint8_t& first = context.segment[0];
  // The pattern clears the pre-sieve primes themselves; 7 .. 31 are all prime.
  if (context.low == 0) first = 0xFF;
  // start − low lies between 1 and 35.
  first &= static_cast<std::uint8_t>(
      ~keep_below(static_cast<std::uint32_t>(static_cast<std::uint64_t>(context.start) - context.low)));
}

// The crossings that the window before left in the slack after the buffer
// belong to this window's first bytes, refilled by then: they are ANDed in,
// and the slack is cleared for the next ones. The length is read into a
// local first: a byte store may alias the record, so a bound read from it
// would be reloaded at every byte and the loop would not vectorize (3.7 %
// of [9·10^10, 10^11] so). The slack lies after the window, which is
// longer, so the two runs do not overlap.
static void take_slack(SieveContext& context) {
  std::uint8_t* __restrict const bytes = context.segment;
  const std::uint8_t* __restrict const slack = bytes + context.window_size;
  const std::uint32_t fill = context.slack_fill;
  for (std::uint32_t i = 0; i < fill; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] & slack[i]);
  clear_slack(context);
}

// How far past the window's end its last turns may reach: a long turn of
// the long-turn primes (7p), a turn of the part primes (p), primes up to
// sieve_max.
static std::uint32_t slack_reach(const SieveContext& context, std::uint64_t sieve_max) {
  const std::uint64_t long_max = sieve_max < context.long_turn_max ? sieve_max : context.long_turn_max;
  const std::uint64_t turn_max = sieve_max < part_prime_max ? sieve_max : part_prime_max;
  const std::uint64_t reach = 7 * long_max > turn_max ? 7 * long_max : turn_max;
  return reach < context.slack_size ? static_cast<std::uint32_t>(reach) : context.slack_size;
}

// A window for a sink that takes it whole: every piece gets its small
// primes first, then the window goes out as one block, and is refilled for
// the next one only once the sink is done with it.
static bool sieve_whole_window(SieveContext& context, std::uint32_t len, bool last_window) {
  const std::uint64_t window_low = context.low;
  const std::uint32_t piece = context.piece_size;
  for (std::uint32_t off = 0; off < len; off += piece) {
    const std::uint32_t piece_len = len - off < piece ? len - off : piece;
    context.block_off = off;
    context.block_len = piece_len;
    sieve_block(context, window_low + 30ull * (off + piece_len) + 1, off + piece_len < len ? piece_len : 0);
  }
  const bool go_on =
      context.sink.consume(context.sink.state, SievedBlock{context.segment, len, window_low, last_window});
  context.block_off = 0;
  context.block_len = len;
  if (!last_window) fill_block(context);
  context.low = window_low + 30ull * len;
  context.window_fill = 0;
  return go_on || last_window;
}

// A window: the large primes (bucket ring) and the medium primes cross off
// over the whole of it; then each piece gets the small primes, and its blocks
// in turn go to the sink and, unless this is the range's last window, are at
// once refilled for the same block of the next window. A piece is a whole
// number of blocks and a window of pieces, except in the last window, which
// ends with the range. The last window's last byte stands for numbers up to
// high + 1, and the sieving primes reach √(high + 1), so every number of it
// is sieved, including the tuplet members above stop.
bool sieve_range(SieveContext& context) {
  const std::uint64_t window_span = 30ull * context.window_size;
  const std::uint32_t piece = context.piece_size;
  const std::uint32_t block = context.block_size;
  if (!context.range_begun) {
    begin_range(context);
    context.range_begun = true;
  }
  for (;;) {
    if (context.window_fill == 0) {
      if (context.low >= context.high) return true;
      const std::uint64_t rest = (context.high - context.low) / 30;
      const bool last = rest <= context.window_size;
      context.window_fill = last ? static_cast<std::uint32_t>(rest) : context.window_size;
      context.block_off = 0;
      take_slack(context);
      sieve_buckets(context);
      const std::uint64_t x = last ? context.high + 1 : context.low + window_span + 1;
      // A window before another crosses its last turns into the slack (not
      // for a sink of whole windows, whose buffers change from window to
      // window); slack_fill then says how far, for its last piece too.
      const std::uint32_t room = last || context.whole_windows ? 0 : context.slack_size;
      sieve_window(context, context.window_fill, x, room);
      if (room != 0) context.slack_fill = slack_reach(context, isqrt(x));
    }
    const std::uint32_t len = context.window_fill;
    const bool last_window = context.high - context.low <= 30ull * (len - context.block_off);
    if (context.whole_windows) {
      if (!sieve_whole_window(context, len, last_window)) return false;
      if (last_window) return true;
      continue;
    }
    while (context.block_off < len) {
      const std::uint32_t off = context.block_off;
      if (off % piece == 0) {
        // The small primes over the piece at off, whose byte 0 stands for
        // low + 7; their multiples matter up to the piece's last number.
        const std::uint32_t piece_len = len - off < piece ? len - off : piece;
        context.block_len = piece_len;
        const std::uint32_t room = off + piece_len < len ? piece_len : context.slack_fill != 0 ? context.slack_size : 0;
        sieve_block(context, context.low + 30ull * piece_len + 1, room);
      }
      context.block_len = len - off < block ? len - off : block;
      const bool final_block = last_window && off + context.block_len == len;
      const SievedBlock sieved{context.segment + off, context.block_len, context.low, final_block};
      const bool go_on = context.sink.consume(context.sink.state, sieved);
      if (!last_window) fill_block(context);
      context.low += 30ull * context.block_len;
      context.block_off = off + context.block_len;
      if (final_block) {
        context.window_fill = 0;
        return true;
      }
      if (!go_on) return false;
    }
    context.window_fill = 0;
  }
}

}  // namespace sivotka
