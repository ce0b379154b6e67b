// The kernel: crosses off the multiples of the listed primes (the small and
// the medium ones) in a stretch of the sieve buffer, and carries each prime's
// position on to the next stretch.
#pragma once

#include <cstdint>

#include "engine/prime_runs.hpp"

namespace sivotka {

// Crosses off, in the len bytes at piece, the multiples of the primes of the
// runs (runs[c] to runs[c + 1]) up to ⌊√last_number⌋; afterwards each
// processed prime's position counts from the byte that follows the piece.
// The primes up to long_max hold long-turn states and cross long turns. The
// buffer holds room bytes after the piece that take crossings for later (0:
// none): the rest of the window, or the slack after a window that is not the
// range's last. With room for a long turn of the largest such prime (7p), the
// primes cross their last turn past the piece's end and leave at the start of
// a turn.
void cross_piece(SievePrimeEntry* const* runs, std::uint8_t* piece, std::uint32_t len, std::uint64_t last_number,
                 std::uint32_t long_max, std::uint32_t room);

// The same over a window of len bytes whose first byte has base low, in parts
// of medium_part_size bytes for the primes of runs[c] to part_ends[c] (a
// part's multiples matter up to its last number, the window's last_number
// for the last part), then at once for those from part_ends[c] to
// runs[c + 1]. Every part but the last crosses into the next; with room for
// a part after the window (the slack), the last part's primes cross their
// last turn past the window's end.
void cross_window(SievePrimeEntry* const* runs, SievePrimeEntry* const* part_ends, std::uint8_t* window,
                  std::uint32_t len, std::uint64_t low, std::uint64_t last_number, std::uint32_t long_max,
                  std::uint32_t room);

}  // namespace sivotka
