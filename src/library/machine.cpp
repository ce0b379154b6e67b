/*
 * Each function asks the system afresh and keeps no state: thread_count caps a request by the
 * processor count, and memory_budget starts from physical memory and only ever lowers that figure.
 */
#include "library/machine.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif

namespace sivotka {

int available_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // This fails where the kernel's mask is wider than cpu_set_t; the count then comes from
  // hardware_concurrency, which may return 0 for unknown.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

void check_threads(int threads) {
  if (threads < 0) throw std::invalid_argument("sivotka: threads is 0 (all processors) or more");
}

int thread_count(int threads) {
  check_threads(threads);
  const int processors = available_processors();
  // With 8 processors, 0 and 12 both give 8, and 3 gives 3.
  return threads == 0 || threads > processors ? processors : threads;
}

std::uint64_t memory_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, and 2 GiB is then assumed; widening before the product keeps a
  // 32-bit long from overflowing.
  std::uint64_t budget = pages <= 0 || page <= 0
                             ? std::uint64_t{1} << 31
                             : static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2;
  if (sizeof(void*) == 4) budget = std::min<std::uint64_t>(budget, std::uint64_t{1} << 31);
  // An address-space limit (ulimit -v) bounds it too.
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    budget = std::min<std::uint64_t>(budget, static_cast<std::uint64_t>(limit.rlim_cur) / 2);
  return budget;
}

}  // namespace sivotka
