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
// The buffer holds room bytes after the piece that take crossings for
// later (0: none): the rest of the window, or the slack after a window that
// is not the range's last, whose crossings the next window takes over. With
// room for a long turn of the largest prime (7p bytes; room >= 7/8 of a
// piece for every piece but a window's last), the primes cross their last
// turn past the piece's end and leave at the start of a turn.
void sieve_block(SieveContext& context, std::uint64_t x, std::uint32_t room);

// The same for the medium primes (medium_runs), over the first len
// bytes of the buffer: the window, whose last number is x or beyond. They
// cross it in parts of medium_part_size bytes; each position counts from the
// part's start on entry and from the next part's on return. With room (the
// slack after the window, or 0), the last part's primes cross their last
// turn past the window's end.
void sieve_window(SieveContext& context, std::uint32_t len, std::uint64_t x, std::uint32_t room);

}  // namespace sivotka
