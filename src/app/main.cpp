// sivotka: counts primes and prime k-tuplets, searches prime gaps, and writes
// them to text files.
//
// The 32-bit build differs in three points only, all here: it prints no
// banner, it does not echo the bound, and it reads the bound as an integer.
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
#include "app/memory_messages.hpp"
#include "app/progress.hpp"
#include "app/report.hpp"
#include "app/stop_signals.hpp"
#include "sivotka/sivotka.hpp"

namespace {

using namespace sivotka;

constexpr bool narrow_build = sizeof(void*) == 4;

// Running out of memory comes back as an exception, which needs a little
// memory of its own to be thrown. When a process is so short of memory that
// even that is missing, the runtime ends it through the terminate handler.
[[noreturn]] void on_terminate() {
  std::fflush(stdout);
  std::fputs("sivotka: not enough memory (not even to report how much)\n", stderr);
  std::_Exit(1);
}

// --help and --version, each alone: the status, or -1 for any other command line.
int answer_alone(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", version());
    return 0;
  }
  return -1;
}

// The library's messages begin with the program's name; a message of the
// system (a thread that cannot be made) gets it in front.
void complain(const char* text) {
  std::fflush(stdout);
  constexpr char name[] = "sivotka: ";
  std::fprintf(stderr, "%s%s\n", std::strncmp(text, name, sizeof name - 1) == 0 ? "" : name, text);
}

// A bound or a start above the largest the runs take: refused, not wrapped.
void refuse_above_limit(const char* what, const char* argument) {
  std::fflush(stdout);
  std::fprintf(stderr, "sivotka: %s above %s: %s\n", what, to_string(max_stop).c_str(), argument);
}

// The banner, the checks, the bound and its echo, the options. False when the
// usage text or a refusal was printed instead.
bool read_command_line(int argc, char** argv, ProgramOptions& program) {
  if (!narrow_build) std::printf("%d-Bit-Version ICC8.1\n", 64);
  if (!arguments_valid(argc, argv)) {
    std::fputs(usage_text, stdout);
    return false;
  }
  uint128 bound;
  if (!(narrow_build ? read_bound_integer(argv[1], bound) : read_bound_decimal(argv[1], bound))) {
    refuse_above_limit("bound", argv[1]);
    return false;
  }
  if (!narrow_build) std::fputs(to_string(bound).c_str(), stdout);
  program.run.threads = 0;
  if (!apply_options(program, argc, argv)) {
    // The echo leaves its line open.
    if (!narrow_build) std::fputs("\n", stdout);
    std::fputs(usage_text, stdout);
    return false;
  }
  std::fputs("\n", stdout);
  if (program.start_above_limit != nullptr) {
    refuse_above_limit("start", program.start_above_limit);
    return false;
  }
  apply_bound(program, bound);
  return true;
}

// The run with the progress on the console and the stop signals caught. False
// when it failed, with the reason on standard error.
bool run_on_console(ProgramOptions& program, result& r) {
  options& o = program.run;
  ConsoleProgress progress;
  attach_progress(o, progress);
  o.cancel = &stop_requested;
  catch_stop_signals();
  try {
    r = run(o);
  } catch (const std::bad_alloc& e) {
    complain(memory_message(e));
    return false;
  } catch (const std::exception& e) {
    complain(e.what());
    return false;
  }
  return true;
}

// The report, the threads that could not be started, the files that failed,
// where a stopped run stopped; the exit status.
int report(const ProgramOptions& program, const result& r) {
  print_report(stdout, program, r);
  // Fewer threads change no count and no file: the run went on with those it had.
  if (r.thread_error != 0)
    std::fprintf(stderr, "sivotka: cannot start %d threads: %s; the run used %d\n", r.threads_asked,
                 std::strerror(r.thread_error), r.threads);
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
    std::fprintf(stderr, "sivotka: interrupted; the range is done below %s\n", to_string(r.stopped_at).c_str());
    return stopped_status(128 + SIGINT);
  }
  return r.file_errors.empty() && report_written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  if (const int status = answer_alone(argc, argv); status >= 0) return status;
  ProgramOptions program;
  if (!read_command_line(argc, argv, program)) return 1;
  result r;
  if (!run_on_console(program, r)) return 1;
  return report(program, r);
}
