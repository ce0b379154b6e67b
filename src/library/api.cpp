// The library's calls on ranges: counts, lists and gaps, each a run through
// the one door.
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
// the odd stop − 1. The run to stop + 1 (odd, and at most max_stop, since
// the stop is even) counts those below stop + 1, which are those below stop,
// since an even stop begins none.
static std::uint64_t call_stop(int kind, std::uint64_t stop) {
  return kind >= 5 && stop > 2 && stop % 2 == 0 ? stop + 1 : stop;
}

static std::uint64_t count_kind_of(int kind, std::uint64_t start, std::uint64_t stop, int threads,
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

static std::vector<std::uint64_t> list_of(int kind, std::uint64_t start, std::uint64_t stop, int threads,
                                          const std::atomic<bool>* flag) {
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
  // A list of primes is sized before the sieve begins: one that cannot fit
  // is refused at once (std::bad_alloc), not after minutes of growing.
  if (kind == 0 && !empty_range(job)) {
    const std::uint64_t room = primes_between_upper(start, static_cast<std::uint64_t>(stop_of(job)));
    if (room > numbers.max_size()) throw std::bad_alloc();
    reserve_list(numbers, static_cast<std::size_t>(room));
  }
  run_job(job);
  throw_if_stopped(flag);
  return numbers;
}

namespace stoppable {

std::uint64_t count_primes(std::uint64_t start, std::uint64_t stop, int threads, Flag flag) {
  return count_kind_of(0, start, stop, threads, flag);
}

std::uint64_t count_tuplets(int k, std::uint64_t start, std::uint64_t stop, int threads, Flag flag) {
  check_kind(k);
  return count_kind_of(k - 1, start, stop, threads, flag);
}

std::vector<std::uint64_t> primes(std::uint64_t start, std::uint64_t stop, int threads, Flag flag) {
  return list_of(0, start, stop, threads, flag);
}

std::vector<std::uint64_t> tuplets(int k, std::uint64_t start, std::uint64_t stop, int threads, Flag flag) {
  check_kind(k);
  return list_of(k - 1, start, stop, threads, flag);
}

std::vector<gap> gaps(std::uint64_t start, std::uint64_t stop, std::uint64_t threshold, bool records, int threads,
                      Flag flag) {
  check_threads(threads);
  std::vector<gap> found;
  // No gap between primes below 2^64 comes near 2^32.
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
  std::vector<wide_gap> wide;
  job.gap_list = &wide;
  run_job(job);
  throw_if_stopped(flag);
  found.reserve(wide.size());
  for (const wide_gap& g : wide) found.push_back(gap{static_cast<std::uint64_t>(g.prime), g.length});
  return found;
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

}  // namespace sivotka
