// The engine's record and the constants of its sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/block_sink.hpp"
#include "engine/buckets.hpp"
#include "engine/memory.hpp"

namespace sivotka {

struct SharedPrimes;

// A sieving prime and the packed position of its next multiple. A list of
// them ends with the prime 0xFFFFFFFF.
struct SievePrimeEntry {
  std::uint32_t prime;
  std::uint32_t position;
};

inline constexpr std::uint32_t list_end = 0xFFFFFFFFu;

inline constexpr std::uint32_t default_size = 16384;
// The sieve buffer holds a window of at least this many bytes. The bucket
// rings pass over a window once and the medium primes part by part, while
// the small primes and everything made of the results work block by block
// inside it; so the cost per prime and pass is spread over a window, not
// over one block. Measured against 256 KiB, one thread, when a window's
// last piece and part still stopped at its end (they now cross into the
// slack after it, window_slack): 5 % faster at 10^10, 11 % at 10^11, 14 % at
// 10^12, a few per cent higher up; on 15 threads 6 % at 10^11.
inline constexpr std::uint32_t preferred_window_size = 1u << 20;
// From stop 2^38 on (√stop above 524288), where the medium primes that cross
// whole windows and the bucket primes make most of the work, windows are
// longer: their passes cross more multiples per visit. Measured against
// 1 MiB, one core, 2 MiB windows: −6 % at [10^12, +10^10], −8 % at
// [10^15, +10^10], −3 % at [10^18, +10^9] and at the top; below, ±0 at 10^11
// and the memory of 15 threads' windows stays as it is.
inline constexpr std::uint32_t high_window_size = 1u << 21;
inline constexpr std::uint64_t high_window_stop = std::uint64_t{1} << 38;
// While every large prime is a near one of a 4 MiB window (√stop below 15
// times its bytes), windows are 4 MiB: the near ring's visits halve again,
// and there is no far ring, whose visits cross one multiple at any length
// and only miss the cache more in a longer window. Against 2 MiB: −3 % at
// [10^12, +10^10], −8 % at [10^15, +10^10]; higher up, with a far ring,
// +2 % at 10^18.
inline constexpr std::uint32_t wide_window_size = 1u << 22;
inline constexpr std::uint64_t wide_window_stop = 225ull * wide_window_size * wide_window_size;
// A prime group's engine (see prime_groups below) crosses a share of the
// multiples over its window, in a buffer that is cold (bucket_ring.cpp), so
// the longer windows above do not pay there: its window is its segment, and
// at least this long, whatever the stop. Measured on 15 threads against the
// 2 MiB of one engine (two rounds of 8 alternating runs): −5 to −11 % at
// [10^18, +10^10], −4 to −10 % at the top; against
// 256 KiB (when the groups had one engine's windows from 1 MiB on) 7 %
// faster at 10^18 and 15 % at the top.
inline constexpr std::uint32_t group_window_size = 1u << 20;
// The window of an engine with segments of segment_bytes that sieves up to stop.
std::uint32_t window_bytes(std::uint32_t segment_bytes, std::uint64_t stop);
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
// turn of every part prime (163840). Measured on one core (medians): −4 % at
// [9·10^10, 10^11], −2 % at 10^10, ±0 at [10^15, +3·10^9].
inline constexpr std::uint32_t window_slack = 1u << 18;
// The small primes cross off a piece of at least this many bytes at a time
// (two default blocks): as much as the first-level cache holds.
inline constexpr std::uint32_t preferred_piece_size = 1u << 15;
inline constexpr std::uint32_t min_size = 1024;  // -s0; -s14 is 16 MiB

// A second pre-sieve stage: periodic tables for the primes above the pattern's
// up to presieve_table_prime_max, ANDed into every block of the range, so that
// these primes, which have the most multiples, never reach the kernel. Up to
// 251 (the primes from 167 on in pairs, 23 tables with the default pattern):
// 2 to 4 % faster than up to 163 from 10^10 to 10^12, since the kernel's
// crossings of these primes cost more than one more AND per byte.
inline constexpr std::uint32_t presieve_table_prime_max = 251;
inline constexpr std::uint32_t presieve_table_max = 32;
// Each table repeats its first presieve_run bytes behind its period, so that a
// run of that many bytes can be read from any position without a wrap.
inline constexpr std::uint32_t presieve_run = 4096;

struct PresieveTable {
  std::uint8_t* bytes = nullptr;  // period + presieve_run bytes
  std::uint32_t period = 0;       // bytes: the product of the table's primes
  std::uint32_t pos = 0;          // the table byte of the next sieve byte
};

// The engine's record of one range: its bounds, sizes, buffers, sieving
// primes, bucket ring and the sink of its blocks. Every engine routine takes
// it by reference and nothing else holds sieve state, so engines run side by
// side on threads. It owns its buffers and frees them when it ends; it cannot
// be copied.
//
// The sieving primes come in three tiers, by how many multiples they have:
//   small primes  (up to block_prime_max, an eighth of a piece): crossed off
//                 piece by piece while the piece sits in the first-level cache;
//   medium primes (up to large_prime_min): crossed off once per window;
//   large primes  (above large_prime_min): fewer multiples than a window has
//                 bytes, kept in the bucket rings (near and far).
// The small and medium primes share one list, `sieving_primes`, in
// increasing order; the large ones are filed into the ring as they are found.
// The seed primes, found by trial division, sieve out the sieving primes.
struct SieveContext {
  SieveContext() = default;
  SieveContext(const SieveContext&) = delete;
  SieveContext& operator=(const SieveContext&) = delete;
  ~SieveContext();

  BlockSink sink;                             // takes every sieved block
  BucketRing ring;                            // the far ring: primes with at most one multiple per window
  BucketRing near_ring;                       // the near ring: the other large primes
  Bucket* bucket_pool = nullptr;              // empty buckets
  SievePrimeEntry* sieving_primes = nullptr;  // the small and medium primes, ascending
  SievePrimeEntry* window_cursor = nullptr;   // the first medium prime
  // The small and the medium primes each lie in eight runs by residue class
  // (p mod 30), each run ascending: small run c from small_runs[c] to
  // small_runs[c + 1] (window_cursor for c = 7), medium run c from
  // medium_runs[c] to medium_runs[c + 1] (the list's end mark for c = 7). A
  // pass then enters one class's loop for a whole run, not a loop picked
  // anew for every prime.
  SievePrimeEntry* small_runs[9] = {};
  SievePrimeEntry* medium_runs[9] = {};
  // In each medium run c, the first prime above part_prime_max (or the run's
  // end): the ones before it cross the window part by part, the rest at once.
  SievePrimeEntry* window_runs[8] = {};
  std::uint8_t* pattern = nullptr;    // the pre-sieve pattern
  std::uint8_t* segment = nullptr;    // the sieve buffer (window_size bytes), one byte per 30 numbers
  std::uint32_t ring_pos = 0;         // bucket passes so far: the current window's place in the rings
  std::uint32_t ring_shift = 0;       // log2(window_size)
  std::uint32_t offset_mask = 0;      // window_size − 1
  std::uint32_t large_prime_min = 0;  // primes above it go through the bucket rings
  std::uint32_t block_span = 30 * default_size;
  std::uint32_t pattern_pos = 0;     // pattern byte of the next sieve byte to fill
  std::uint32_t presieve_limit = 0;  // 7..23 once the buffers are set up
  std::uint32_t block_off = 0;       // offset of the current block in `segment`
  std::uint32_t block_len = 0;       // its length in bytes
  std::uint32_t pattern_bytes = 0;
  std::uint32_t segment_size = default_size;
  std::uint32_t block_size = default_size;
  std::uint32_t window_size = 0;      // bytes of the buffer: see window_bytes
  std::uint32_t piece_size = 0;       // bytes the small primes cross at a time: whole blocks
  std::uint32_t block_prime_max = 0;  // the largest small prime; the window pass takes the medium ones
  // The primes up to it cross long turns (block_kernel.cpp) and keep long-turn
  // states: every small prime and the medium ones up to part_long_turn_max.
  // Zero in a record set up by hand: every prime crosses wheel turns.
  std::uint32_t long_turn_max = 0;
  std::uint32_t window_fill = 0;  // bytes of the window in progress, 0 between windows
  // Bytes after the window that take crossings for the next one: window_slack
  // in a buffer of allocate_buffers, 0 in one of a caller's.
  std::uint32_t slack_size = 0;
  // Bytes of that slack that hold crossings for the next window's first ones.
  std::uint32_t slack_fill = 0;
  bool range_begun = false;  // the first window is filled and the start masked
  // Numbers of the range. `low`, `high` and `bucket_start` are unsigned: near
  // 2^63 the range's end (`high`) and the sieve's bounds pass 2^63 − 1.
  std::uint64_t bucket_start = 0;  // first number of the first bucket pass
  std::uint64_t bucket_bytes = 0;  // bytes from bucket_start to the end of the range
  std::int64_t start = 1;
  std::int64_t stop = 1;
  std::uint64_t low = 0;   // base of the next block, a multiple of 30
  std::uint64_t high = 0;  // base of the first byte beyond the range

  PresieveTable presieve_tables[presieve_table_max];
  std::uint32_t presieve_table_count = 0;
  std::uint32_t presieve_table_primes[64] = {};  // the primes the tables cross off
  std::uint32_t presieve_table_prime_count = 0;
  // An engine that finds another engine's sieving primes uses that engine's
  // pattern and tables (bytes only, not positions) and frees neither.
  bool presieve_borrowed = false;
  // Set by allocate_buffers: the segment, the pattern and the list are the
  // record's own. A record set up by hand over buffers of its caller's keeps
  // them.
  bool owns_buffers = false;
  // Sieving primes found once for many engines, or null: then the engine
  // sieves out its own.
  const SharedPrimes* shared_primes = nullptr;
  // Engines that sieve the same range side by side, each with a share of
  // the sieving primes: this one keeps the primes of group prime_group of
  // prime_groups (dealt out in ascending order, 0 .. n − 1, then n − 1 .. 0,
  // so that no group always gets the smaller primes of a round). The bytes
  // of the range are then the AND of the groups' windows and the pre-sieve.
  std::uint32_t prime_group = 0;
  std::uint32_t prime_groups = 1;
  // The buffer starts from all ones instead of the pre-sieve: the pre-sieve
  // is applied once to the AND of the groups.
  bool presieve_off = false;
  // The sink gets each window whole, as one block, once every piece of it is
  // sieved; it is refilled only after the sink returns.
  bool whole_windows = false;

  std::uint32_t sieving_count = 0;     // small and medium primes found so far
  std::uint32_t sieving_capacity = 0;  // entries of sieving_primes, the end mark included
  Bucket* bucket_chunks = nullptr;     // the first buckets of the chunks, linked
};

void adjust_stop(SieveContext& context, std::int64_t bound);
void setup_presieve(SieveContext& context);
std::uint32_t large_prime_threshold(std::int64_t stop, std::uint32_t block_span);
// Entries for the small and medium primes up to large_prime_min, the end mark included.
std::uint32_t sieving_prime_capacity(std::uint32_t large_prime_min);
void allocate_buffers(SieveContext& context);
// Frees every buffer; the record's end does it too.
void release_context(SieveContext& context);

}  // namespace sivotka
