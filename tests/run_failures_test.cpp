// Runs that fail or stop early, on every strategy: memory that runs out on any
// thread reaches the caller as std::bad_alloc with every thread stopped (the
// process goes on, it does not abort); threads that cannot be started leave
// the run with fewer, as the result says; a run cancelled before it sieves
// holds exactly what lies below the point it reports.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "library/chunk_run.hpp"
#include "library/prime_group_run.hpp"
#include "library/run_job.hpp"
#include "library/single_engine_run.hpp"
#include "library/strategy.hpp"
#include "reference.hpp"
#include "sivotka/sivotka.hpp"
#include "test_support.hpp"

namespace {

using sivotka_test::ScratchDir;

constexpr std::uint64_t top = 9223372036854775807ull;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The address space this process has mapped, from /proc/self/status.
std::uint64_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::uint64_t kilobytes = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kilobytes;
      break;
    }
  }
  return kilobytes * 1024;
}

// Runs body in a child process once limit has set the child's limits (false:
// it could not, status 125); the child's exit status, or 128 + the signal
// that ended it. body must catch what it throws.
int in_child(const std::function<bool()>& limit, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    sivotka_test::end_with_the_test();
    if (!limit()) _exit(125);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a child whose address space may grow by `headroom` bytes beyond what it
// has mapped.
int in_child_with_headroom(std::uint64_t headroom, const std::function<int()>& body) {
  return in_child(
      [headroom] {
        const std::uint64_t limit = mapped_bytes() + headroom;
        const rlimit r{limit, limit};
        return setrlimit(RLIMIT_AS, &r) == 0;
      },
      body);
}

TEST(RunFailures, ListsThatRunOutOfMemoryThrowOnEveryStrategy) {
  if (sanitized) GTEST_SKIP() << "an address-space limit and a sanitizer's shadow memory";
  // An emulator reserves the guest's address space when it starts, so the
  // limit does not bind what the guest allocates: the lists would grow until
  // the machine's memory ran out.
  if (sivotka_test::emulated) GTEST_SKIP() << "an address-space limit binds the emulator, not the program";
  // A GB of room: the lists below need tens of GB, and their runs fail on a
  // worker or on the calling thread while the other threads sieve. The
  // gaps of [10^15, +10^11] go to the groups, whose calling thread makes
  // the list.
  {
    sivotka::options o;
    o.start = 1'000'000'000'000'000ull;
    o.stop = 1'000'100'000'000'000ull;
    o.count = 0;
    o.gaps = true;
    o.every_gap = true;
    std::vector<sivotka::wide_gap> list;
    sivotka::RunJob job(o);
    job.threads = 4;
    job.gap_list = &list;
    ASSERT_EQ(sivotka::choose_strategy(job).strategy, sivotka::Strategy::prime_groups);
  }
  struct Case {
    const char* what;
    std::function<void()> call;
  } const cases[] = {
      {"the twins of [0, 10^12] on 4 threads, in chunks", [] { sivotka::tuplets(2, 0, 1'000'000'000'000ull, 4); }},
      {"every gap of [0, 10^12] on 4 threads, in chunks", [] { sivotka::gaps(0, 1'000'000'000'000ull, 0, false, 4); }},
      {"every gap of [10^15, 10^15 + 10^11] on 4 threads, in prime groups",
       [] { sivotka::gaps(1'000'000'000'000'000ull, 1'000'100'000'000'000ull, 0, false, 4); }},
      {"the primes of [0, 10^12], refused before the sieve", [] { sivotka::primes(0, 1'000'000'000'000ull, 4); }},
  };
  for (const Case& c : cases) {
    const int status = in_child_with_headroom(std::uint64_t{1} << 30, [&] {
      try {
        c.call();
        return 1;
      } catch (const std::bad_alloc&) {
        return 0;
      } catch (...) {
        return 2;
      }
    });
    EXPECT_EQ(status, 0) << c.what << ": 1 returned, 2 another exception, above 128 a signal";
  }
}

TEST(RunFailures, ARangeWhoseRingsDoNotFitTheMemoryIsSweptInParts) {
  if (sanitized) GTEST_SKIP() << "an address-space limit and a sanitizer's shadow memory";
  if (sivotka_test::emulated) GTEST_SKIP() << "an address-space limit binds the emulator, not the program";
  // One engine over the last 10^10 numbers below 2^64 fills its rings with
  // some 1.8 GB of entries; with 1.5 GB of room (a budget of half the
  // limit) the range is swept in parts on one thread, with the count of a
  // whole run (primesieve's and the 32-bit engine's).
  const int status = in_child_with_headroom(std::uint64_t{3} << 29, [&] {
    try {
      sivotka::options o;
      o.start = 18446744063709551615ull;  // 2^64 − 1 − 10^10
      o.stop = 18446744073709551615ull;
      o.threads = 1;
      sivotka::RunJob job(o);
      const sivotka::StrategyChoice c = sivotka::choose_strategy(job);
      if (c.strategy != sivotka::Strategy::chunks || c.threads != 1) return 3;
      if (c.chunks.longest >= 10'000'000'000ull) return 4;
      return sivotka::count_primes(o.start, o.stop, 1) == 225402976u ? 0 : 1;
    } catch (const std::bad_alloc&) {
      return 2;
    } catch (...) {
      return 5;
    }
  });
  EXPECT_EQ(status, 0) << "1 a wrong count, 2 out of memory, 3 not swept on one thread, 4 in one part, 5 another "
                          "exception, above 128 a signal";
}

// In a child that may start no thread: its user (root becomes nobody) may
// have no more processes than it has.
int in_child_without_threads(const std::function<int()>& body) {
  return in_child(
      [] {
        if (getuid() == 0 && setuid(65534) != 0) return false;
        const rlimit none{1, 1};
        return setrlimit(RLIMIT_NPROC, &none) == 0;
      },
      body);
}

TEST(RunFailures, ThreadsThatCannotBeStartedLeaveTheRunWithFewer) {
  if (sanitized) GTEST_SKIP() << "a sanitizer's own threads";
  // The run asks for threads, gets none, says so, and counts on the
  // calling thread; on every strategy.
  for (const auto& range : {std::pair<std::uint64_t, std::uint64_t>{0, 200'000'000},
                            {1'000'000'000'000'000'000ull, 1'000'000'001'000'000'000ull}}) {
    const auto [start, stop] = range;
    const std::uint64_t expected = sivotka::count_primes(start, stop, 1);
    const int status = in_child_without_threads([&] {
      sivotka::options o;
      o.start = range.first;
      o.stop = range.second;
      o.threads = 4;
      try {
        const sivotka::result r = sivotka::run(o);
        if (r.counts[0] != expected) return 1;
        if (r.thread_error == 0 || r.threads != 1 || r.threads_asked < 2) return 2;
        return 0;
      } catch (...) {
        return 3;
      }
    });
    EXPECT_EQ(status, 0) << "[" << start << ", " << stop << "]: 1 miscounted, 2 no word of the threads, 3 an exception";
  }
}

TEST(RunFailures, ARunCancelledBeforeItSievesHoldsWhatLiesBelowItsPoint) {
  // The cancel flag raised before the run begins: every strategy stops in
  // its set-up, and the files hold exactly one engine's lines below the
  // point it reports (the start, or 7 where what lies below 7 is written
  // at once).
  using sivotka::Strategy;
  struct Case {
    std::uint64_t start, stop;
    Strategy strategy;
  } const cases[] = {
      {1, 1'000'000, Strategy::one_engine},
      {1'000'000'000'000ull, 1'001'000'000'000ull, Strategy::one_engine},
      {1, 1'000'000'000, Strategy::chunks},
      {1'000'000'000'000ull, 1'010'000'000'000ull, Strategy::chunks},
      {top - 1'000'000'000, top, Strategy::prime_groups},
  };
  const std::atomic<bool> cancelled{true};
  for (const Case& c : cases) {
    std::ostringstream trace;
    trace << "[" << c.start << ", " << c.stop << "] strategy " << static_cast<int>(c.strategy);
    SCOPED_TRACE(trace.str());
    ScratchDir dir;
    sivotka::options o;
    o.start = c.start;
    o.stop = c.stop;
    o.count = 0x3;
    o.write = 0x3;
    o.gaps = true;
    o.directory = dir.path().string();
    o.cancel = &cancelled;
    sivotka::RunJob job(o);
    job.threads = 4;
    const sivotka::result r = c.strategy == Strategy::one_engine ? sivotka::run_on_one_engine(job)
                              : c.strategy == Strategy::chunks
                                  ? sivotka::run_in_chunks(job, sivotka::chunks_for(job, 4))
                                  : sivotka::run_in_prime_groups(job, sivotka::prime_groups_for(job, 4));
    ASSERT_FALSE(r.complete);
    EXPECT_GE(r.stopped_at, c.start);
    EXPECT_LE(r.stopped_at, c.start < 7 ? 7 : c.start);
    if (r.stopped_at > c.start) {
      const reference::Expected below(static_cast<std::int64_t>(c.start),
                                      static_cast<std::int64_t>(static_cast<std::uint64_t>(r.stopped_at - 1)));
      EXPECT_EQ(r.counts[0], static_cast<std::uint64_t>(below.count(0)));
      EXPECT_EQ(reference::first_difference(dir.read("primes.txt"), below.file(0)), "");
      EXPECT_EQ(reference::first_difference(dir.read("2-tuplets.txt"), below.file(1)), "");
    } else {
      EXPECT_EQ(r.counts[0], 0u);
      EXPECT_EQ(dir.read("primes.txt"), "");
      EXPECT_EQ(dir.read("gaps.txt"), "");
    }
  }
}

}  // namespace
