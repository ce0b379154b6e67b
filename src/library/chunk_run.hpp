// The run in chunks: the range dealt out in chunks to engines of their own on
// the worker threads, their results merged in range order on the calling
// thread.
#pragma once

#include "library/run_job.hpp"
#include "library/strategy.hpp"

namespace sivotka {

result run_in_chunks(const RunJob& job, const StrategyChoice& choice);

}  // namespace sivotka
