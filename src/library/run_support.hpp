// What the library's runs share: the checks, the set-up of the results from
// the options, the processors.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/engine.hpp"
#include "engine/shared_primes.hpp"
#include "results/range_results.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka {

void check_options(const options& o);
void configure_results(RangeResults& results, const options& o);
EngineSizes engine_sizes(const options& o);
double milliseconds_since(std::chrono::steady_clock::time_point t);
void copy_out(const RangeResults& results, result& r);

// About π(x), a little above it.
double prime_count_estimate(double x);

// The processors this process may run on (its affinity mask), at least 1.
int available_processors();
// A negative thread count throws std::invalid_argument.
void check_threads(int threads);
// The threads a call asked for as it may have them: 0 every processor, n at
// most those (checked as above).
int thread_count(int threads);

// What a run may take: half of the machine's memory, and in a 32-bit
// process no more than half of its address space.
std::uint64_t memory_budget();
// The shared sieving primes below stop: a byte per 30 numbers up to √stop.
std::uint64_t shared_primes_bytes(std::uint64_t stop);

// Between one engine (or the windows of prime groups) and the results: the
// progress and the cancel flag.
struct SingleRun {
  RangeResults* results;
  const options* o;
  std::uint64_t block_span;
  bool cancelled = false;
  std::uint64_t stopped_at = 0;
};
bool take_block(void* single_run, const SievedBlock& block);
// The results of a run on one stream of blocks; gap_list as for run_single.
void open_single_results(RangeResults& results, const options& o, std::vector<gap>* gap_list);

// gap_list: the gaps go there, not to "gaps.txt", and the search opens at
// the first prime of the range.
result run_single(const options& o, std::vector<gap>* gap_list = nullptr);
result run_parallel(const options& o, int threads);
// The same range sieved by `threads` engines at once, each with a share of
// the sieving primes (prime_group_run.cpp); gap_list as for run_single.
result run_prime_groups(const options& o, int threads, std::vector<gap>* gap_list = nullptr);
// Sieves the shared primes, in parts side by side on up to `threads`
// threads; false when cancel was set first.
bool find_shared_primes_on_threads(SharedPrimes& shared, const EngineSizes& sizes, const Presieve& presieve,
                                   int threads, const std::atomic<bool>* cancel);
// Whether a run makes text on every thread when it runs in chunks: files of
// primes or tuplets, or the gaps file of every gap (the records are few and
// go to the merge as a list).
inline bool makes_text(const options& o) { return o.write != 0 || (o.gaps && o.every_gap); }
// Whether a run does better in prime groups than in chunks: high up, where
// every chunk would file the large primes again, and with no files to write.
bool prime_groups_fit(const options& o, int threads);
// About the most memory a run of `groups` prime groups below stop takes.
std::uint64_t prime_groups_memory(std::uint64_t stop, int groups);
// The groups a run on `threads` threads below stop has: as many as there
// are threads, but no more than fit into the memory budget.
int prime_group_count(std::uint64_t stop, int threads);

// The gaps of a run into a list rather than "gaps.txt"; they lie between
// primes of the range only (the first prime opens the search).
void run_gaps(const options& o, std::vector<gap>& list);

// The list of one kind over [start, stop], on one engine or in chunks of
// about chunk_numbers (0: chosen). Once cancel is set it stops, with the
// list cut short.
std::vector<std::uint64_t> list_kind_single(int kind, std::uint64_t start, std::uint64_t stop,
                                            const std::atomic<bool>* cancel = nullptr);
std::vector<std::uint64_t> list_kind(int kind, std::uint64_t start, std::uint64_t stop, int threads,
                                     std::uint64_t chunk_numbers, const std::atomic<bool>* cancel = nullptr);

}  // namespace sivotka
