// The run on one engine: the whole range on the calling thread.
#pragma once

#include <cstdint>

#include "library/run_job.hpp"

namespace sivotka {

result run_on_one_engine(const RunJob& job);

// The point a run reports as done when it is cancelled before it sieves a
// block: its start, or 7 when it starts lower, since the primes and tuplets
// that begin below 7 are made before the sieve begins.
inline uint128 done_before_sieving(const uint128& start) { return start < 7 ? uint128{7} : start; }

}  // namespace sivotka
