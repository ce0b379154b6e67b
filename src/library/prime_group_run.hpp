// The run in prime groups: every thread sieves the same windows with its own
// group of the sieving primes; the calling thread makes the results of the
// combined windows, as of one engine's.
#pragma once

#include <cstdint>

#include "library/run_job.hpp"
#include "library/strategy.hpp"

namespace sivotka {

// A group sieves into group_buffers buffers in turn; the combined windows go
// to output_windows buffers (the memory estimate counts them).
inline constexpr std::uint32_t group_buffers = 4;
inline constexpr std::uint32_t output_windows = 3;

// The range must begin above the pre-sieve's primes, whose own bits a
// one-engine run restores in its first window; groups pay only high up.
inline constexpr std::uint64_t prime_groups_lowest_start = std::uint64_t{1} << 32;

result run_in_prime_groups(const RunJob& job, const StrategyChoice& choice);

}  // namespace sivotka
