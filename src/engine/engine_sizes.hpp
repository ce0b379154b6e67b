// The engine's sizes: the blocks its sink gets, the windows it sieves at a
// time, the pieces and parts inside a window, and where the tiers of sieving
// primes meet.
#pragma once

#include <cstdint>

#include "sivotka/uint128.hpp"

namespace sivotka {

inline constexpr std::uint32_t default_size = 16384;
inline constexpr std::uint32_t min_size = 1024;  // -s0; -s14 is 16 MiB

// What the caller chooses: the segment (the least window) and the block that
// the sink gets, powers of two from min_size to 16 MiB, the block at most the
// segment.
struct EngineSizes {
  std::uint32_t segment_bytes = default_size;
  std::uint32_t block_bytes = default_size;
};

// The sieve buffer holds a window of at least this many bytes. The bucket
// rings pass over a window once and the medium primes part by part, while
// the small primes and everything made of the results work block by block
// inside it; so the cost per prime and pass is spread over a window, not
// over one block.
inline constexpr std::uint32_t preferred_window_size = 1u << 20;
// From stop 2^38 on (√stop above 524288), where the medium primes that cross
// whole windows and the bucket primes make most of the work, windows are
// longer: their passes cross more multiples per visit.
inline constexpr std::uint32_t high_window_size = 1u << 21;
inline constexpr std::uint64_t high_window_stop = std::uint64_t{1} << 38;
// While every large prime has p div 15 below a 4 MiB window's bytes (√stop
// below 15 times them), windows are 4 MiB: the near ring's visits halve
// again. The far ring's visits cross one multiple at any length; they
// cross it in stretches of the window that stay in the cache
// (far_stretch_shift in bucket_rings.hpp), whatever the window.
inline constexpr std::uint32_t wide_window_size = 1u << 22;
inline constexpr std::uint64_t wide_window_stop = 225ull * wide_window_size * wide_window_size;
// An engine of a prime group crosses a share of the multiples over its
// window, in a buffer that is cold (bucket_pass.cpp), so the longer windows
// above do not pay there: its window is its segment, and at least this long,
// whatever the stop.
inline constexpr std::uint32_t group_window_size = 1u << 20;
// The window of an engine with segments of segment_bytes that sieves up to
// stop, alone or as one of several prime groups.
std::uint32_t window_bytes(std::uint32_t segment_bytes, const uint128& stop, bool prime_group = false);

// The medium primes cross off a part of at most this many bytes at a time, so
// that what they cross stays in the second-level cache even when the window
// is longer.
inline constexpr std::uint32_t medium_part_size = 1u << 18;
// Every part but a window's last crosses past its end into the next part, so
// it needs a whole part of the window after it. Windows are powers of two,
// and a part that is one too divides every window longer than itself.
static_assert((medium_part_size & (medium_part_size - 1)) == 0);
// Medium primes up to this many have 1.6 turns or more per part and cross a
// window part by part; the larger ones, with a turn or two per window at
// most, cross it at once, so that each pays the entry and the exit of its
// pass once per window.
inline constexpr std::uint32_t part_prime_max = 5 * medium_part_size / 8;
// Medium primes up to this many cross their parts in long turns (seven wheel
// turns, 7p bytes, skipping the multiples of 7; see wheel_tables.hpp): a
// part that is not its window's last may then cross its last long turn past
// its end, into the next part. Every small prime does (8p <= a piece).
inline constexpr std::uint32_t part_long_turn_max = medium_part_size / 7;
// The buffer has this many bytes more after the window. In a window that is
// not the range's last, the last piece and the last part cross their last
// turn past the window's end, into these bytes, as every other piece and
// part does into the next one; what they cross there belongs to the next
// window's first bytes, which take it over (an AND) before that window is
// sieved. It holds a long turn of every long-turn prime (7 · 37449) and a
// turn of every part prime (163840).
inline constexpr std::uint32_t window_slack = 1u << 18;
// The small primes cross off a piece of at least this many bytes at a time
// (two default blocks): as much as the first-level cache holds.
inline constexpr std::uint32_t preferred_piece_size = 1u << 15;
// The piece of an engine whose blocks are block_bytes long: whole blocks.
constexpr std::uint32_t piece_bytes(std::uint32_t block_bytes) {
  return block_bytes > preferred_piece_size ? block_bytes : preferred_piece_size;
}
// Primes up to an eighth of the piece have 64 or more multiples per piece and
// are the small ones, crossed piece by piece while the piece is in the
// first-level cache; the rest pass once per window. (A quarter down to a
// sixteenth of the piece do about equally well; a whole piece does worse.)
inline constexpr std::uint32_t small_prime_divisor = 8;
constexpr std::uint32_t largest_small_prime(std::uint32_t piece) { return piece / small_prime_divisor; }

// The least large prime, for a range up to stop with blocks of block_span
// numbers: the primes above it go through the bucket rings.
std::uint32_t large_prime_threshold(const uint128& stop, std::uint32_t block_span);

// An upper bound of π(x), the primes up to x: what a list of the sieving
// primes up to x needs at most.
std::uint32_t prime_count_bound(std::uint32_t x);

}  // namespace sivotka
