// Uses the installed library the way a user's program would: a count, the
// iterator and a list, each held against known values, an exception thrown
// by the library and caught here, and the version macros against the
// library's version(). Prints one line and exits 0 when all hold, 1
// otherwise.
#include <sivotka/version.h>
#include <sivotka/sivotka.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#define SIVOTKA_STR2(x) #x
#define SIVOTKA_STR(x) SIVOTKA_STR2(x)

int main() {
  const std::uint64_t count = sivotka::count_primes(0, 1000000);

  // π(10^6) = 78498, and the primes below 10^6 sum to 37550402023.
  sivotka::iterator it;
  std::uint64_t iterated = 0;
  std::uint64_t sum = 0;
  for (std::uint64_t p = it.next_prime(); p < 1000000; p = it.next_prime()) {
    ++iterated;
    sum += p;
  }

  // The last 8 primes below 10^6: 999907 .. 999983.
  const std::vector<std::uint64_t> last = sivotka::primes(999900, 1000000);

  // A bound above the library's throws, and the exception reaches this
  // program's handler through the library's unwind tables.
  bool threw = false;
  try {
    sivotka::count_primes(0, sivotka::max_stop + 1);
  } catch (const std::out_of_range&) {
    threw = true;
  }

  // The headers' version is the library's, and the macros spell it.
  const char* made = "sivotka " SIVOTKA_STR(SIVOTKA_VERSION_MAJOR) "." SIVOTKA_STR(
      SIVOTKA_VERSION_MINOR) "." SIVOTKA_STR(SIVOTKA_VERSION_PATCH);
  const bool version_ok = std::strcmp(sivotka::version(), "sivotka " SIVOTKA_VERSION_STRING) == 0 &&
                          std::strcmp(sivotka::version(), made) == 0;

  std::printf("%s: count_primes %llu, iterator %llu primes summing to %llu, primes %zu, %s, headers %s\n",
              sivotka::version(), static_cast<unsigned long long>(count), static_cast<unsigned long long>(iterated),
              static_cast<unsigned long long>(sum), last.size(), threw ? "out_of_range caught" : "no exception",
              SIVOTKA_VERSION_STRING);
  const bool ok = count == 78498 && iterated == 78498 && sum == 37550402023u && last.size() == 8 &&
                  last.front() == 999907 && last.back() == 999983 && threw && version_ok;
  return ok ? 0 : 1;
}
