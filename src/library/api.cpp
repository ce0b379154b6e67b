// The library's calls on ranges: counts, lists and gaps, each a run through
// the one door, on std::uint64_t and on uint128.
#include <algorithm>
#include <new>
#include <stdexcept>

#include "engine/prime_count_bounds.hpp"
#include "library/machine.hpp"
#include "library/run_job.hpp"
#include "library/stoppable.hpp"
#include "results/prime_list.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka {

static void check_kind(int k) {
  if (k < 2 || k > 7) throw std::invalid_argument("sivotka: k-tuplets exist for k = 2 .. 7");
}

// The stop a call on a 6- or 7-tuplet range runs to. These count when their
// first member lies in [start, stop), for every stop; a run lowers an even
// stop by one first (odd_stop), which would leave out a tuplet that begins at
// the odd stop − 1. The run to stop + 1 (odd) counts those below stop + 1,
// which are those below stop, since an even stop begins none. At an even
// max_stop (10^20 is 30m + 10) stop − 1 is 30m + 9, a multiple of 3 that
// begins none, so the run to the stop itself loses nothing.
static uint128 call_stop(int kind, const uint128& stop) {
  return kind >= 5 && stop > 2 && (stop.low() & 1) == 0 && stop < max_stop ? stop + 1 : stop;
}

static std::uint64_t count_kind_of(int kind, const uint128& start, const uint128& stop, int threads,
                                   const std::atomic<bool>* flag) {
  options o;
  o.start = start;
  o.stop = call_stop(kind, stop);
  o.count = 1u << kind;
  o.threads = threads;
  o.cancel = flag;
  const result r = run(o);
  if (!r.complete) throw Stopped();
  return r.counts[kind];
}

// The list of a kind, each number less shift (see RunJob::list_shift).
static std::vector<std::uint64_t> list_of(int kind, const uint128& start, const uint128& stop, const uint128& shift,
                                          int threads, const std::atomic<bool>* flag) {
  options o;
  o.start = start;
  o.stop = call_stop(kind, stop);
  o.count = 0;
  o.cancel = flag;
  std::vector<std::uint64_t> numbers;
  RunJob job(o);
  job.threads = thread_count(threads);
  job.numbers = &numbers;
  job.list_kind = kind;
  job.list_shift = shift;
  // A list of primes is sized before the sieve begins: one that cannot fit
  // is refused at once (std::bad_alloc), not after minutes of growing; a
  // bound beyond the limit is refused as such first.
  check_bounds(o);
  if (kind == 0 && !empty_range(job)) {
    const std::uint64_t room = primes_between_upper(start, stop_of(job));
    if (room > numbers.max_size()) throw std::bad_alloc();
    reserve_list(numbers, static_cast<std::size_t>(room));
  }
  run_job(job);
  throw_if_stopped(flag);
  return numbers;
}

// The list of a call on uint128 (whose bounds the run checks). Where the
// range reaches near 2^64 or beyond, its numbers are made in 64 bits less a
// shift: a multiple of 30 that puts the shifted start in [30, 60), above
// the primes and tuplets below 7 that a list adds by itself. That needs
// the range shorter than 2^64 − 128 (its last byte's numbers and a
// tuplet's members beyond the stop stay below 2^64 when shifted); a list of
// a longer range would hold more than 10^17 numbers, more than memory can.
static std::vector<uint128> wide_list_of(int kind, const uint128& start, const uint128& stop, int threads,
                                         const std::atomic<bool>* flag) {
  constexpr std::uint64_t reach = 64;
  const bool shifted = stop > max_stop_64 - reach && start <= stop && stop <= max_stop;
  const uint128 shift = shifted ? start - start % 30u - 30 : uint128{0};
  if (shifted && stop - shift > max_stop_64 - reach)
    throw std::length_error("sivotka: more numbers than a list can hold");
  std::vector<std::uint64_t> low = list_of(kind, start, stop, shift, threads, flag);
  std::vector<uint128> numbers;
  numbers.reserve(low.size());
  for (const std::uint64_t n : low) numbers.push_back(shift + n);
  return numbers;
}

static std::vector<wide_gap> gap_list_of(const uint128& start, const uint128& stop, std::uint64_t threshold,
                                         bool records, int threads, const std::atomic<bool>* flag) {
  check_threads(threads);
  std::vector<wide_gap> found;
  // No gap between primes below 10^20 comes near 2^32.
  if (threshold >= 0xFFFFFFFFull) return found;
  options o;
  o.start = start;
  o.stop = stop;
  o.count = 0;
  o.gaps = true;
  o.gap_threshold = static_cast<std::uint32_t>(threshold);
  o.every_gap = !records;
  o.cancel = flag;
  RunJob job(o);
  job.threads = thread_count(threads);
  job.gap_list = &found;
  run_job(job);
  throw_if_stopped(flag);
  return found;
}

namespace stoppable {

std::uint64_t count_primes(const uint128& start, const uint128& stop, int threads, Flag flag) {
  return count_kind_of(0, start, stop, threads, flag);
}

std::uint64_t count_tuplets(int k, const uint128& start, const uint128& stop, int threads, Flag flag) {
  check_kind(k);
  return count_kind_of(k - 1, start, stop, threads, flag);
}

std::vector<std::uint64_t> primes(std::uint64_t start, std::uint64_t stop, int threads, Flag flag) {
  return list_of(0, start, stop, 0, threads, flag);
}

std::vector<std::uint64_t> tuplets(int k, std::uint64_t start, std::uint64_t stop, int threads, Flag flag) {
  check_kind(k);
  return list_of(k - 1, start, stop, 0, threads, flag);
}

std::vector<uint128> primes(const uint128& start, const uint128& stop, int threads, Flag flag) {
  return wide_list_of(0, start, stop, threads, flag);
}

std::vector<uint128> tuplets(int k, const uint128& start, const uint128& stop, int threads, Flag flag) {
  check_kind(k);
  return wide_list_of(k - 1, start, stop, threads, flag);
}

std::vector<gap> gaps(std::uint64_t start, std::uint64_t stop, std::uint64_t threshold, bool records, int threads,
                      Flag flag) {
  const std::vector<wide_gap> wide = gap_list_of(start, stop, threshold, records, threads, flag);
  std::vector<gap> found;
  found.reserve(wide.size());
  for (const wide_gap& g : wide) found.push_back(gap{static_cast<std::uint64_t>(g.prime), g.length});
  return found;
}

std::vector<wide_gap> gaps(const uint128& start, const uint128& stop, std::uint64_t threshold, bool records,
                           int threads, Flag flag) {
  return gap_list_of(start, stop, threshold, records, threads, flag);
}

}  // namespace stoppable

std::uint64_t count_primes(std::uint64_t start, std::uint64_t stop, int threads) {
  return stoppable::count_primes(start, stop, threads, nullptr);
}

std::uint64_t count_tuplets(int k, std::uint64_t start, std::uint64_t stop, int threads) {
  return stoppable::count_tuplets(k, start, stop, threads, nullptr);
}

std::vector<std::uint64_t> primes(std::uint64_t start, std::uint64_t stop, int threads) {
  return stoppable::primes(start, stop, threads, nullptr);
}

std::vector<std::uint64_t> tuplets(int k, std::uint64_t start, std::uint64_t stop, int threads) {
  return stoppable::tuplets(k, start, stop, threads, nullptr);
}

std::vector<gap> gaps(std::uint64_t start, std::uint64_t stop, std::uint64_t threshold, bool records, int threads) {
  return stoppable::gaps(start, stop, threshold, records, threads, nullptr);
}

std::uint64_t count_primes(const uint128& start, const uint128& stop, int threads) {
  return stoppable::count_primes(start, stop, threads, nullptr);
}

std::uint64_t count_tuplets(int k, const uint128& start, const uint128& stop, int threads) {
  return stoppable::count_tuplets(k, start, stop, threads, nullptr);
}

std::vector<uint128> primes(const uint128& start, const uint128& stop, int threads) {
  return stoppable::primes(start, stop, threads, nullptr);
}

std::vector<uint128> tuplets(int k, const uint128& start, const uint128& stop, int threads) {
  return stoppable::tuplets(k, start, stop, threads, nullptr);
}

std::vector<wide_gap> gaps(const uint128& start, const uint128& stop, std::uint64_t threshold, bool records,
                           int threads) {
  return stoppable::gaps(start, stop, threshold, records, threads, nullptr);
}

}  // namespace sivotka
