// The library's run: the options checked, then the one door every run of the
// library goes through, to the strategy that suits it.
#include <chrono>
#include <stdexcept>

#include "library/chunk_run.hpp"
#include "library/machine.hpp"
#include "library/prime_group_run.hpp"
#include "library/run_job.hpp"
#include "library/single_engine_run.hpp"
#include "library/strategy.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka {

const char* version() { return "sivotka " SIVOTKA_VERSION_STRING; }

int processors() { return available_processors(); }

// Every start and stop of 64 bits is in range: max_stop is the largest.
static void check_options(const options& o) {
  if ((o.count | o.write) > 0x7F)
    throw std::invalid_argument("sivotka: kinds are bits 0 .. 6 (the primes, 2- .. 7-tuplets)");
  if (!is_sieve_size(o.segment_bytes) || !is_sieve_size(o.block_bytes) || o.block_bytes > o.segment_bytes)
    throw std::invalid_argument("sivotka: sizes are powers of two from 1 KiB to 16 MiB, the block at most the segment");
  if (o.presieve_limit < 7 || o.presieve_limit > 23) throw std::invalid_argument("sivotka: presieve_limit is 7 .. 23");
  check_threads(o.threads);
}

EngineSizes engine_sizes(const options& o) { return EngineSizes{o.segment_bytes, o.block_bytes}; }

double milliseconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

result run_job(const RunJob& job) {
  const StrategyChoice choice = choose_strategy(job);
  switch (choice.strategy) {
    case Strategy::chunks: return run_in_chunks(job, choice);
    case Strategy::prime_groups: return run_in_prime_groups(job, choice);
    case Strategy::one_engine: break;
  }
  return run_on_one_engine(job);
}

result run(const options& o) {
  check_options(o);
  RunJob job(o);
  job.threads = thread_count(o.threads);
  return run_job(job);
}

}  // namespace sivotka
