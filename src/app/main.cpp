// sivotka: counts primes and prime k-tuplets, searches prime gaps, and writes
// them to text files.
//
// The 32-bit build differs in three points only, all here: it prints no
// banner, it does not echo the bound, and it reads the bound as an integer.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/command_line.hpp"
#include "app/run_sieve.hpp"
#include "engine/sieve_context.hpp"

namespace {
constexpr bool narrow_build = sizeof(void*) == 4;
}

int main(int argc, char** argv) {
  using namespace sivotka;
  if (!narrow_build) std::printf("%d-Bit-Version ICC8.1\n", 64);
  if (!arguments_valid(argc, argv)) {
    std::fputs(usage_text, stdout);
    return 1;
  }
  const std::int64_t bound = narrow_build ? read_bound_integer(argv[1]) : read_bound_decimal(argv[1]);
  if (!narrow_build) std::printf("%" PRId64, bound);

  SieveContext context;
  adjust_stop(context, bound);
  if (!apply_options(context, argc, argv)) {
    // The echo leaves its line open.
    if (!narrow_build) std::fputs("\n", stdout);
    std::fputs(usage_text, stdout);
    return 1;
  }
  std::fputs("\n", stdout);
  context.flags |= count_bit(0);

  run_sieve(context);
  const bool files_written = release_context(context);
  // The counts on the console are the run's result as much as the files are:
  // a report that could not be written (a full disk behind a redirection) is
  // a failure too.
  errno = 0;
  const bool report_written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!report_written) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "sivotka: cannot write standard output: %s\n", std::strerror(error));
  }
  return files_written && report_written ? 0 : 1;
}
