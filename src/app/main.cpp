// sivotka: counts primes and prime k-tuplets, searches prime gaps, and writes
// them to text files.
//
// The 32-bit build differs in three points only, all here: it prints no
// banner, it does not echo the bound, and it reads the bound as an integer.
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "app/command_line.hpp"
#include "app/progress.hpp"
#include "app/report.hpp"
#include "sivotka/sivotka.hpp"

namespace {

constexpr bool narrow_build = sizeof(void*) == 4;

// Set by SIGINT or SIGTERM; the run polls it between blocks. A lock-free
// atomic store is what a signal handler may do.
std::atomic<bool> interrupted{false};
volatile std::sig_atomic_t interrupt_signal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

[[noreturn]] void on_terminate() {
  std::fflush(stdout);
  std::fputs("sivotka: not enough memory (not even to report how much)\n", stderr);
  std::_Exit(1);
}

extern "C" void on_interrupt(int signal) {
  interrupt_signal = signal;
  interrupted.store(true);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sivotka;
  // Running out of memory comes back as an exception, which needs a little
  // memory of its own to be thrown. When a process is so short of memory that
  // even that is missing, the runtime ends it through the terminate handler.
  std::set_terminate(on_terminate);
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", version());
    return 0;
  }
  if (!narrow_build) std::printf("%d-Bit-Version ICC8.1\n", 64);
  if (!arguments_valid(argc, argv)) {
    std::fputs(usage_text, stdout);
    return 1;
  }
  const std::int64_t bound = narrow_build ? read_bound_integer(argv[1]) : read_bound_decimal(argv[1]);
  if (!narrow_build) std::printf("%" PRId64, bound);

  ProgramOptions program;
  program.run.threads = 0;
  if (!apply_options(program, argc, argv)) {
    // The echo leaves its line open.
    if (!narrow_build) std::fputs("\n", stdout);
    std::fputs(usage_text, stdout);
    return 1;
  }
  std::fputs("\n", stdout);
  apply_bound(program, bound);
  options& o = program.run;
  ConsoleProgress progress;
  attach_progress(o, progress);
  o.cancel = &interrupted;
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);

  result r;
  try {
    r = run(o);
  } catch (const std::bad_alloc& e) {
    std::fflush(stdout);
    const char* what = e.what();
    std::fprintf(stderr, "sivotka: %s\n",
                 std::strncmp(what, "not enough memory", 17) == 0 ? what : "not enough memory");
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  print_report(stdout, program, r);
  for (const file_error& e : r.file_errors)
    std::fprintf(stderr, "sivotka: cannot write %s: %s\n", e.file.c_str(), std::strerror(e.error));
  // The counts on the console are the run's result as much as the files are:
  // a report that could not be written (a full disk behind a redirection) is
  // a failure too.
  errno = 0;
  const bool report_written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!report_written) {
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "sivotka: cannot write standard output: %s\n", std::strerror(error));
  }
  if (!r.complete) {
    // The files hold every line below this number, and nothing above it.
    std::fprintf(stderr, "sivotka: interrupted; the range is done below %" PRIu64 "\n", r.stopped_at);
    return 128 + (interrupt_signal != 0 ? static_cast<int>(interrupt_signal) : SIGINT);
  }
  return r.file_errors.empty() && report_written ? 0 : 1;
}
