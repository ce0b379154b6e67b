// The library's run: the options checked, then the one door every run of the
// library goes through, to the strategy that suits it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/prime_count_bounds.hpp"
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

void check_bounds(const options& o) {
  if (o.start > max_stop || o.stop > max_stop) throw std::out_of_range("sivotka: bound above " + to_string(max_stop));
}

// Leaves the range's bounds out: run_job tests those for every caller, while these settings are
// tested only on the way through run.
static void check_options(const options& o) {
  if ((o.count | o.write) > 0x7F)
    throw std::invalid_argument("sivotka: kinds are bits 0 .. 6 (the primes, 2- .. 7-tuplets)");
  // As both sizes are powers of two, a block no larger than the segment divides it evenly.
  if (!is_sieve_size(o.segment_bytes) || !is_sieve_size(o.block_bytes) || o.block_bytes > o.segment_bytes)
    throw std::invalid_argument("sivotka: sizes are powers of two from 1 KiB to 16 MiB, the block at most the segment");
  if (o.presieve_limit < 7 || o.presieve_limit > 23) throw std::invalid_argument("sivotka: presieve_limit is 7 .. 23");
  check_threads(o.threads);
}

EngineSizes engine_sizes(const options& o) { return EngineSizes{o.segment_bytes, o.block_bytes}; }

double milliseconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

std::uint64_t primes_between_upper(const uint128& start, const uint128& stop) {
  if (start > stop) return 0;
  // With start at most stop here, start fits 64 bits too, so low() drops nothing of either.
  if (stop.fits_uint64()) return primes_between_upper(start.low(), stop.low());
  const double a = to_double(start), b = to_double(stop);
  const double width = b - a + 1;
  double n = prime_count_upper(b) - prime_count_lower(a);
  // The difference of the two bounds is loose for a short range high up, so the density at its
  // start caps it: about a million numbers from 2^64 give 1000000 / 43.26 + 100, some 23200. From
  // 17 on the divisor is well above 0.
  if (a >= 17) n = std::min(n, width / (std::log(a) - 1.1) + 100);
  return static_cast<std::uint64_t>(std::min(n, width)) + 16;
}

result run_job(const RunJob& job) {
  check_bounds(*job.o);
  const StrategyChoice choice = choose_strategy(job);
  switch (choice.strategy) {
    case Strategy::chunks: return run_in_chunks(job, choice);
    case Strategy::prime_groups: return run_in_prime_groups(job, choice);
    // Leaves the switch for the return below, which needs nothing from the choice.
    case Strategy::one_engine: break;
  }
  return run_on_one_engine(job);
}

result run(const options& o) {
  check_options(o);
  // The job keeps only a pointer to o, which must stay alive until run_job returns.
  RunJob job(o);
  job.threads = thread_count(o.threads);
  return run_job(job);
}

}  // namespace sivotka
