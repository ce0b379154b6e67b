// The kernel: crosses off the multiples of the small primes in a piece and of
// the medium primes in a window, and carries each prime's position on to the
// next piece or window.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// Crosses off, in segment[block_off .. block_off + block_len) (a piece), the
// multiples of the small primes (their runs, small_runs) whose square is at
// most x (those up to block_prime_max). Afterwards each processed prime's
// offset counts from the byte that follows the piece.
// With spill, the piece is not the window's last: the buffer holds at least
// a piece's bytes after it, of the same window (or, in the range's last
// window, past the range's end, where nothing is read), so the primes may
// cross their last turn (long turn: 7p bytes, at most 7/8 of a piece) past
// the piece's end and leave at the start of the next one.
void sieve_block(SieveContext& context, std::uint64_t x, bool spill);

// The same for the medium primes (medium_runs), over the first len
// bytes of the buffer: the window, whose last number is x or beyond. They
// cross it in parts of medium_part_size bytes; each position counts from the
// part's start on entry and from the next part's on return.
void sieve_window(SieveContext& context, std::uint32_t len, std::uint64_t x);

}  // namespace sivotka
