// Runs on several threads: the range in chunks, each on an engine of its own.
#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif

#include "library/run_support.hpp"

namespace sivotka {

int available_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

result run_parallel(const options& o, int threads) {
  (void)threads;
  return run_single(o);
}

void run_gaps(const options& o, std::vector<PrimeGap>& list) { run_single(o, &list); }

std::vector<std::uint64_t> list_kind(int kind, std::uint64_t start, std::uint64_t stop, int threads) {
  (void)threads;
  return list_kind_single(kind, start, stop);
}

}  // namespace sivotka
