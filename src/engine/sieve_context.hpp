// The one record of a run: options, bounds, buffers, sieving primes, bucket
// ring, counters, output streams and clock marks. Every routine of the engine
// and of the results takes it by reference; nothing else holds run state, so
// several sieves could run side by side in one process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "results/text_output.hpp"
#include "engine/buckets.hpp"

namespace sivotka {

// A sieving prime and the packed position of its next multiple. A list of
// them ends with the prime 0xFFFFFFFF.
struct SievePrimeEntry {
  std::uint32_t prime;
  std::uint32_t position;
};

inline constexpr std::uint32_t list_end = 0xFFFFFFFFu;

// Kinds: 0 the primes, k the (k+1)-tuplets. Kind k has the count bit 1 << k
// and the write bit 0x100 << k in `flags`.
inline constexpr int kind_count = 7;
inline constexpr std::uint32_t count_bit(int kind) { return 1u << kind; }
inline constexpr std::uint32_t write_bit(int kind) { return 0x100u << kind; }
inline constexpr std::uint32_t flag_gaps = 0x10000;       // -g
inline constexpr std::uint32_t flag_fixed_gap = 0x20000;  // -c
inline constexpr std::uint32_t flag_detail = 0x40000;     // -d
inline constexpr int gaps_file = 7;

inline constexpr std::uint32_t default_size = 16384;
// The sieve buffer holds a window of at least this many bytes. The medium
// primes and the bucket ring pass over a window once, while the small primes
// and everything made of the results work block by block inside it; so the
// cost per prime and pass is spread over a window, not over one block.
inline constexpr std::uint32_t preferred_window_size = 1u << 18;
// The small primes cross off a piece of at least this many bytes at a time
// (two default blocks): as much as the first-level cache holds.
inline constexpr std::uint32_t preferred_piece_size = 1u << 15;
inline constexpr std::uint32_t min_size = 1024;  // -s0; -s14 is 16 MiB

// A second pre-sieve stage: periodic tables for the primes above the pattern's
// up to presieve_table_prime_max, ANDed into every block of the range, so that
// these primes, which have the most multiples, never reach the kernel.
inline constexpr std::uint32_t presieve_table_prime_max = 163;
inline constexpr std::uint32_t presieve_table_max = 24;
// Each table repeats its first presieve_run bytes behind its period, so that a
// run of that many bytes can be read from any position without a wrap.
inline constexpr std::uint32_t presieve_run = 4096;

struct PresieveTable {
  std::uint8_t* bytes = nullptr;  // period + presieve_run bytes
  std::uint32_t period = 0;       // bytes: the product of the table's primes
  std::uint32_t pos = 0;          // the table byte of the next sieve byte
};

struct SieveContext {
  TextOutput out_files[8];          // 0 "primes.txt", 1..6 "2-tuplets.txt".., 7 "gaps.txt"
  std::int32_t clock_marks[4] = {};
  std::int64_t counts[kind_count] = {};
  RingSlot* ring = nullptr;          // ring_mask + 1 bucket lists, one per future window
  Bucket* bucket_pool = nullptr;     // empty buckets
  SievePrimeEntry* small_primes = nullptr;    // 3, 5, 7 .. fourth root of the bound
  SievePrimeEntry* sieving_primes = nullptr;  // the medium primes
  SievePrimeEntry* sieving_cursor = nullptr;  // where the block kernel starts reading
  SievePrimeEntry* window_cursor = nullptr;   // the first medium prime crossed per window
  std::uint8_t* pattern = nullptr;   // the pre-sieve pattern
  std::uint8_t* segment = nullptr;   // the sieve buffer (window_size bytes), one byte per 30 numbers
  std::uint32_t ring_pos = 0;        // slot of the current window
  std::uint32_t ring_shift = 0;      // log2(window_size)
  std::uint32_t offset_mask = 0;     // window_size − 1
  std::uint32_t large_prime_min = 0; // primes above it go through the bucket ring
  std::uint32_t flags = 0;
  std::uint32_t gap_min = 0;         // gap threshold: report gaps above it
  std::uint32_t block_span = 30 * default_size;
  std::uint32_t pattern_pos = 0;     // pattern byte of the next sieve byte to fill
  std::uint32_t presieve_limit = 0;  // 7..23 once the buffers are set up
  std::uint32_t block_off = 0;       // offset of the current block in `segment`
  std::uint32_t block_len = 0;       // its length in bytes
  std::uint32_t ring_mask = 0;       // slots − 1; the slot count is a power of two
  std::uint32_t pattern_bytes = 0;
  std::uint32_t segment_size = default_size;
  std::uint32_t block_size = default_size;
  std::uint32_t window_size = 0;     // bytes of the buffer: the segment, at least preferred_window_size
  std::uint32_t piece_size = 0;      // bytes the small primes cross at a time: whole blocks
  std::uint32_t block_prime_max = 0; // the block kernel takes primes up to it, the window pass the rest
  // Numbers of the range. `low`, `high` and `bucket_start` are unsigned: near
  // 2^63 the range's end (`high`) and the sieve's bounds pass 2^63 − 1.
  std::uint64_t bucket_start = 0;    // first number of the first bucket pass
  std::uint64_t bucket_bytes = 0;    // bytes from bucket_start to the end of the range
  std::int64_t start = 1;
  std::int64_t stop = 1;
  std::uint64_t low = 0;             // base of the current block, a multiple of 30
  std::uint64_t high = 0;            // base of the first byte beyond the range
  std::int64_t last_prime = 5;       // lower end of the next gap

  PresieveTable presieve_tables[presieve_table_max];
  std::uint32_t presieve_table_count = 0;
  std::uint32_t presieve_table_primes[40] = {};  // the primes the tables cross off
  std::uint32_t presieve_table_prime_count = 0;

  // Kept with the run rather than in the process: the progress display's last
  // percentage, the number of medium primes found, and the bucket memory.
  std::uint32_t shown_percent = 1;
  std::uint32_t medium_count = 0;
  std::uint32_t medium_capacity = 0;
  std::uint32_t small_capacity = 0;
  BucketChunk* bucket_chunks = nullptr;
  std::FILE* console = stdout;       // progress, count lines and time lines
};

// Never returns null: a buffer the run cannot get ends the program with
// "sivotka: not enough memory" and the size on standard error, status 1.
void* allocate_bytes(std::size_t bytes);
[[noreturn]] void report_out_of_memory(std::size_t bytes);
void free_bytes(void* p);

void adjust_stop(SieveContext& context, std::int64_t bound);
void setup_presieve(SieveContext& context);
std::uint32_t large_prime_threshold(std::int64_t stop, std::uint32_t block_span);
std::uint32_t small_prime_capacity(std::int64_t stop);
std::uint32_t medium_prime_capacity(std::uint32_t large_prime_min);
void allocate_buffers(SieveContext& context);
// Frees every buffer and closes the streams; returns false when a file lost text.
bool release_context(SieveContext& context);

}  // namespace sivotka
