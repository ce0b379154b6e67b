// A run of the library, whichever call made it, and the one door every run
// goes through.
//
// A run sieves its range and makes of the blocks what the job asks: the
// results the options set out (counts, the gap search, the files), or
// instead a list of gaps (the gaps call) or of numbers (primes, tuplets).
// The door (run_job) picks the strategy that is fastest for the job
// (strategy.hpp) and runs it: one engine (single_engine_run.cpp), the range
// in chunks on engines of their own (chunk_run.cpp), or prime groups that
// sieve the same windows, each with a share of the sieving primes
// (prime_group_run.cpp). Every strategy gives the same counts, files and
// lists, honours the cancel flag from its set-up on, and reports progress
// only below points that are done.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/block_sink.hpp"
#include "engine/engine_sizes.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka {

struct RunJob {
  explicit RunJob(const options& run_options) : o(&run_options) {}
  const options* o;  // the range and what to make of it, checked
  int threads = 1;   // the threads the call may have (thread_count)
  // Instead of the gaps file: every gap the search reports, which lie
  // between primes of the range (the search opens at its first prime).
  std::vector<wide_gap>* gap_list = nullptr;
  // Instead of the results: the primes (list_kind 0) or the members of the
  // tuplets of kind list_kind, ascending.
  std::vector<std::uint64_t>* numbers = nullptr;
  int list_kind = 0;
  // The list holds each number less list_shift, a multiple of 30 (0 unless
  // the range passes 2^64): its numbers are made in 64 bits, as the
  // differences to it, which the caller adds back.
  uint128 list_shift = 0;
};

// The stop the job's sieve runs to.
inline uint128 stop_of(const RunJob& job) { return odd_stop(job.o->stop); }
inline bool empty_range(const RunJob& job) { return job.o->start > stop_of(job); }

result run_job(const RunJob& job);

// The bounds of every run, whichever call made it (std::out_of_range naming
// the limit): run_job checks them, and a list checks them before it sizes
// itself by the range.
void check_bounds(const options& o);

// Whether the caller asked the run to stop (polled between blocks and
// during the set-up).
inline bool cancel_asked(const options& o) { return o.cancel != nullptr && o.cancel->load(std::memory_order_relaxed); }

// The largest bound of the calls on std::uint64_t.
inline constexpr std::uint64_t largest_64 = ~std::uint64_t{0};

// a + b, or max_stop where that would lie beyond it: a position past the
// range's end, where a range that ends at max_stop has no number above it.
constexpr uint128 saturating_add(const uint128& a, const uint128& b) { return b > max_stop - a ? max_stop : a + b; }
// The first number after n, or max_stop for n = max_stop.
constexpr uint128 past(const uint128& n) { return saturating_add(n, 1); }

// The first number a block leaves uncovered: the first that can be prime
// after its last byte (byte i holds base + 30i + 7 .. base + 30i + 31), or
// max_stop for the final block of a range at the top, whose last byte
// reaches beyond 2^64.
inline uint128 first_after(const SievedBlock& block) { return saturating_add(block.base, 30ull * block.length + 7); }

// A block as the list sees it: its base less the job's list_shift. The
// wheel's bytes and the trims depend on the numbers modulo 30 alone, so the
// shifted block lists the shifted numbers.
inline SievedBlock shifted_for_list(const SievedBlock& block, const RunJob& job) {
  SievedBlock b = block;
  b.base -= job.list_shift;
  return b;
}

// A number as a double (within its rounding), for estimates.
constexpr double to_double(const uint128& n) {
  return static_cast<double>(n.high()) * 0x1p64 + static_cast<double>(n.low());
}

// A double of at least 0 as a number, its fraction dropped (for estimates,
// below 2^128).
inline uint128 from_double(double x) {
  if (!(x > 0)) return 0;
  if (x < 0x1p64) return uint128{static_cast<std::uint64_t>(x)};
  const double high = std::floor(x / 0x1p64);
  return uint128::from_parts(static_cast<std::uint64_t>(high), static_cast<std::uint64_t>(x - high * 0x1p64));
}

// About as many primes as [start, stop] holds, a little more, for numbers
// of 128 bits: what a list reserves (as primes_between_upper, whose two
// bounds it takes in double precision).
std::uint64_t primes_between_upper(const uint128& start, const uint128& stop);

EngineSizes engine_sizes(const options& o);
double milliseconds_since(std::chrono::steady_clock::time_point t);

}  // namespace sivotka
