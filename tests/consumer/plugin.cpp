// A shared object of a user's that links the static library into itself
// (which needs the archive's objects to be position-independent), and the
// program that loads it. tools/consumer-check builds both: the object with
// -DSIVOTKA_PLUGIN, the program without.
#include <cstdint>
#include <cstdio>

extern "C" std::uint64_t plugin_count_primes(std::uint64_t stop);

#ifdef SIVOTKA_PLUGIN
#include <sivotka/sivotka.hpp>

extern "C" std::uint64_t plugin_count_primes(std::uint64_t stop) { return sivotka::count_primes(0, stop, 1); }
#else
int main() {
  const std::uint64_t count = plugin_count_primes(1000000);
  std::printf("plugin: count_primes %llu\n", static_cast<unsigned long long>(count));
  return count == 78498 ? 0 : 1;
}
#endif
