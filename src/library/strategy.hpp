// The one strategy choice: how a run uses its threads.
//
// One engine sieves the range on the calling thread. Chunks deal the range
// out to engines of their own, one per thread at a time, and merge their
// results in range order; each chunk files every large sieving prime again,
// which high up costs as much as sieving billions of numbers. Prime groups
// sieve the same windows on every thread, each group with a share of the
// sieving primes, so that each prime is filed once; the calling thread
// makes the results or the list of the combined windows alone. The choice
// estimates each strategy's time from the sieve's cost per number at the
// range's height, the set-up of an engine there, and what the job makes
// of the blocks (its text, its lists) on the threads and on the calling
// thread, and takes the fastest; a threaded strategy only where it is
// clearly faster than one engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/chunk_dealer.hpp"
#include "library/run_job.hpp"

namespace sivotka {

enum class Strategy { one_engine, chunks, prime_groups };

struct StrategyChoice {
  Strategy strategy = Strategy::one_engine;
  int threads = 1;  // chunks: the threads that take them; prime groups: the groups
  ChunkLengths chunks;
  std::size_t chunks_ahead = 0;  // chunks dealt at most ahead of the merge
};

StrategyChoice choose_strategy(const RunJob& job);

// The estimated seconds of each strategy for the job, 0 where it cannot run.
struct StrategyEstimates {
  double one_engine = 0;
  double chunks = 0;
  double prime_groups = 0;
};
StrategyEstimates estimate_strategies(const RunJob& job);

// The chunks of the job on `threads` threads (chunk_numbers, when set,
// gives every chunk's length); threads in the result may be fewer, for a
// short range or the memory.
StrategyChoice chunks_for(const RunJob& job, int threads);
// The sweep of a range in parts, where one engine's rings for the whole
// range would not fit the memory budget (the 32-bit build high up, a small
// machine): chunks on up to `threads` threads, the longest whose engines
// fit a share of the budget each; each part files the sieving primes with
// a multiple in it again.
StrategyChoice sweep_for(const RunJob& job, int threads);
// The groups of the job for `threads` threads: no more than fit into the
// memory budget.
StrategyChoice prime_groups_for(const RunJob& job, int threads);

// About the most memory a run of `groups` prime groups below stop takes.
std::uint64_t prime_groups_memory(const uint128& stop, int groups);
// The bytes of the sieving primes found once for many engines below stop:
// a byte per 30 numbers up to √stop.
std::uint64_t shared_primes_bytes(const uint128& stop);

}  // namespace sivotka
