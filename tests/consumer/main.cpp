// Uses the installed library the way a user's program would: a count, the
// iterator and a list, each held against known values, an exception thrown
// by the library and caught here, numbers above 2^64, a whole run that
// writes a file, and the version macros against the library's version().
// Prints one line and exits 0 when all hold, 1 otherwise.
#include <sivotka/version.h>
#include <sivotka/sivotka.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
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

  // Above 2^64, in the library's own number: the first prime above it is
  // 2^64 + 13, and [2^64, 2^64 + 100] holds five.
  const sivotka::uint128 two_64 = sivotka::uint128::from_parts(1, 0);
  const bool wide_ok = sivotka::nth_prime(1, two_64) == two_64 + 13 &&
                       sivotka::count_primes(two_64, two_64 + 100) == 5 &&
                       sivotka::to_string(sivotka::max_stop) == "100000000000000000000";

  // A prime asked for below 2 throws, and the exception reaches this
  // program's handler through the library's unwind tables.
  bool threw = false;
  try {
    sivotka::nth_prime(-1, 2);
  } catch (const std::out_of_range&) {
    threw = true;
  }

  // A run that writes the primes below 100 into a folder of its own. This
  // program instantiates what the library does too (the table of file names
  // of the public header, the result's vector of failed files), each in a
  // group of code that the linker keeps once for both: the library's static
  // archive must link beside these copies and use them as its own.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("sivotka-consumer-" + std::to_string(count) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&count)));
  std::filesystem::create_directories(folder);
  sivotka::options o;
  o.stop = 100;
  o.write = 1;  // the primes
  o.directory = folder.string();
  const sivotka::result r = sivotka::run(o);
  const char* const* names = &sivotka::file_names[0];
  // 4 primes of one digit and 21 of two, a line each: 4 * 2 + 21 * 3 bytes.
  const bool run_ok = r.counts[0] == 25 && r.file_errors.empty() && std::filesystem::file_size(folder / names[0]) == 71;
  std::filesystem::remove_all(folder);

  // The headers' version is the library's, and the macros spell it.
  const char* made = "sivotka " SIVOTKA_STR(SIVOTKA_VERSION_MAJOR) "." SIVOTKA_STR(
      SIVOTKA_VERSION_MINOR) "." SIVOTKA_STR(SIVOTKA_VERSION_PATCH);
  const bool version_ok = std::strcmp(sivotka::version(), "sivotka " SIVOTKA_VERSION_STRING) == 0 &&
                          std::strcmp(sivotka::version(), made) == 0;

  std::printf("%s: count_primes %llu, iterator %llu primes summing to %llu, primes %zu, %s, run %s, headers %s\n",
              sivotka::version(), static_cast<unsigned long long>(count), static_cast<unsigned long long>(iterated),
              static_cast<unsigned long long>(sum), last.size(), threw ? "out_of_range caught" : "no exception",
              run_ok ? "wrote primes.txt" : "failed", SIVOTKA_VERSION_STRING);
  const bool ok = count == 78498 && iterated == 78498 && sum == 37550402023u && last.size() == 8 &&
                  last.front() == 999907 && last.back() == 999983 && threw && run_ok && wide_ok && version_ok;
  return ok ? 0 : 1;
}
