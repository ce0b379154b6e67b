// The pre-sieve pattern: the multiples of the smallest wheel primes repeat
// with the period 30 × (their product), so that period is built once and
// copied into the sieve buffer instead of being crossed off.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

// Builds the pattern for the primes 7 .. presieve_limit and returns their
// number. These primes never become sieving primes.
std::uint32_t build_pattern(SieveContext& context);
// pattern_pos = the pattern byte of the sieve byte whose base is origin.
void locate_pattern(SieveContext& context, std::uint64_t origin);
// Copies block_len pattern bytes to segment + block_off, wrapping around.
void copy_pattern(SieveContext& context);

// The second stage: tables for the primes above presieve_limit up to
// presieve_table_prime_max, grouped so that each period stays small.
void build_presieve_tables(SieveContext& context);
void locate_presieve_tables(SieveContext& context, std::uint64_t origin);
// ANDs the tables into the current block and moves them on by its length.
void apply_presieve_tables(SieveContext& context);
// The pattern and the tables for the current block: what the block holds
// before the kernel runs (all ones with presieve_off).
void fill_block(SieveContext& context);
// What fill_block gives len bytes from base on (a multiple of 30), written to
// out; the context's positions stay as they are, so threads may call it on
// one context at once.
void presieve_into(const SieveContext& context, std::uint8_t* out, std::uint32_t len, std::uint64_t base);
// Lets engine use the pattern and tables of owner, which outlives it.
void borrow_presieve(SieveContext& engine, const SieveContext& owner);
// Sets again the bits of the table primes themselves in the first len bytes
// of a range whose origin is low.
void restore_presieve_primes(SieveContext& context, std::uint32_t len);
// The largest prime the tables cross off, 0 without tables.
std::uint32_t presieve_table_top(const SieveContext& context);
void release_presieve_tables(SieveContext& context);

}  // namespace sivotka
