// The segment loop: window by window over the range. Each window is crossed
// off by the tiers in turn: the large primes (the bucket rings) and the
// medium primes over the whole of it, then the small primes over a piece of
// 32 KiB at a time, whose blocks go to the sink and are refilled with the
// pre-sieve for the next window while they are in the cache.
#include <cstring>

#include "engine/engine.hpp"
#include "engine/range_bounds.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

// The first fill covers the first window, or the whole range when it is
// shorter; later windows get their bytes from the refills of the one before.
// The pre-sieve cleared its own primes: those in the range are prime. The
// numbers below start are cleared here, so that every consumer sees the
// range alone; start − low lies between 0 and 35.
void Engine::begin_range(std::uint8_t* bytes, std::uint32_t len) {
  presieve_->restore_primes(bytes, len, low_);
  bytes[0] &=
      static_cast<std::uint8_t>(~keep_below(static_cast<std::uint32_t>(static_cast<std::uint64_t>(start_ - low_))));
}

// The crossings that the window before left in the slack after the buffer
// belong to this window's first bytes, refilled by then: they are ANDed in,
// and the slack is cleared for the next ones. The length is read into a
// local first: a byte store may alias the engine, so a bound read from it
// would be reloaded at every byte and the loop would not vectorize. The
// slack lies after the window, which is longer, so the two do not overlap.
void Engine::take_slack() {
  std::uint8_t* __restrict const bytes = buffer_.get();
  std::uint8_t* __restrict const slack = bytes + window_size_;
  const std::uint32_t fill = slack_fill_;
  if (fill == 0) return;
  for (std::uint32_t i = 0; i < fill; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] & slack[i]);
  std::memset(slack, 0xFF, fill);
  slack_fill_ = 0;
}

// How far past the window's end its last turns may reach: a long turn of the
// long-turn primes (7p), a turn of the part primes (p), of the primes up to
// √last_number.
std::uint32_t Engine::slack_reach(std::uint64_t last_number) const {
  const std::uint64_t root = isqrt(last_number);
  const std::uint32_t long_turn_max = small_.largest() > part_long_turn_max ? small_.largest() : part_long_turn_max;
  const std::uint64_t long_max = root < long_turn_max ? root : long_turn_max;
  const std::uint64_t turn_max = root < part_prime_max ? root : part_prime_max;
  const std::uint64_t reach = 7 * long_max > turn_max ? 7 * long_max : turn_max;
  return reach < window_slack ? static_cast<std::uint32_t>(reach) : window_slack;
}

// The large primes and the medium primes over the whole window at low_; a
// window before another crosses its last turns into the slack, and
// slack_fill_ then says how far, for its last piece too. The last window's
// last byte stands for numbers up to 30 above stop, and the sieving primes
// reach their square root, so every number of it is sieved, including the
// tuplet members above stop. (The listed tiers see the numbers from 2^63 on
// as 2^63: listed_number.)
void Engine::open_window() {
  std::uint8_t* const window = buffer_.get();
  const bool last = rest_ <= window_size_;
  window_fill_ = last ? static_cast<std::uint32_t>(rest_) : window_size_;
  block_off_ = 0;
  take_slack();
  if (large_) large_->cross_window(window, low_);
  const std::uint64_t window_end = listed_number(low_ + 30ull * window_fill_ + 1u);
  const std::uint32_t room = last ? 0 : window_slack;
  medium_.cross_window(window, window_fill_, listed_number(low_), window_end, room);
  if (room != 0) slack_fill_ = slack_reach(window_end);
}

// Each piece gets the small primes, then its blocks in turn go to the sink
// and, unless this is the range's last window, are at once refilled for the
// same block of the next window. A piece is a whole number of blocks and a
// window of pieces, except in the last window, which ends with the range.
bool Engine::sieve(BlockSink sink) {
  if (!buffer_) {
    buffer_ = allocate_buffer<std::uint8_t>(std::uint64_t{window_size_} + window_slack);
    std::memset(buffer_.get() + window_size_, 0xFF, window_slack);
  }
  std::uint8_t* const window = buffer_.get();
  if (!begun_) {
    const auto len = static_cast<std::uint32_t>(rest_ < window_size_ ? rest_ : window_size_);
    presieve_->fill(window, len, presieve_at_);
    begin_range(window, len);
    begun_ = true;
  }
  const std::uint32_t piece = piece_size_;
  const std::uint32_t block = block_size_;
  for (;;) {
    if (window_fill_ == 0) {
      if (rest_ == 0) return true;
      open_window();
    }
    const std::uint32_t len = window_fill_;
    const bool last_window = rest_ <= len - block_off_;
    while (block_off_ < len) {
      const std::uint32_t off = block_off_;
      if (off % piece == 0) {
        // The small primes over the piece at off, whose byte 0 stands for
        // low_ + 7; their multiples matter up to the piece's last number.
        const std::uint32_t piece_len = len - off < piece ? len - off : piece;
        const std::uint32_t room = off + piece_len < len ? piece_len : slack_fill_ != 0 ? window_slack : 0;
        small_.cross_piece(window + off, piece_len, listed_number(low_ + 30ull * piece_len + 1u), room);
      }
      const std::uint32_t block_len = len - off < block ? len - off : block;
      const bool final_block = last_window && off + block_len == len;
      const bool go_on = sink.consume(sink.state, SievedBlock{window + off, block_len, low_, final_block});
      if (!last_window) presieve_->fill(window + off, block_len, presieve_at_);
      rest_ -= block_len;
      block_off_ = off + block_len;
      if (final_block) {
        window_fill_ = 0;
        return true;
      }
      low_ += 30ull * block_len;
      if (!go_on) return false;
    }
    window_fill_ = 0;
  }
}

// The same window by window into the caller's buffers: every piece gets its
// small primes, and the window is handed back whole. Nothing crosses past
// the window's end, since the next window lies in another buffer.
WindowShape Engine::sieve_window_into(std::uint8_t* buffer, WindowStart from) {
  SIVOTKA_ASSERT(rest_ != 0 && !buffer_);
  const bool last = rest_ <= window_size_;
  const std::uint32_t len = last ? static_cast<std::uint32_t>(rest_) : window_size_;
  if (from == WindowStart::all_ones)
    std::memset(buffer, 0xFF, len);
  else
    presieve_->fill(buffer, len, presieve_at_);
  if (!begun_) {
    begin_range(buffer, len);
    begun_ = true;
  }
  if (large_) large_->cross_window(buffer, low_);
  medium_.cross_window(buffer, len, listed_number(low_), listed_number(low_ + 30ull * len + 1u), 0);
  for (std::uint32_t off = 0; off < len; off += piece_size_) {
    const std::uint32_t piece_len = len - off < piece_size_ ? len - off : piece_size_;
    small_.cross_piece(buffer + off, piece_len, listed_number(low_ + 30ull * (off + piece_len) + 1u),
                       off + piece_len < len ? piece_len : 0);
  }
  const WindowShape shape{low_, len, last};
  rest_ -= len;
  if (!last) low_ += 30ull * len;
  return shape;
}

}  // namespace sivotka
