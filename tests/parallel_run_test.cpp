// Runs on several threads against the same run on one: counts, every file
// byte for byte and the gaps, over ranges whose chunk borders cut tuplets and
// gaps, ranges of one chunk and less, and ranges at the top; and the
// interruption of a threaded run, whose files must hold exactly the lines
// below the point it reports.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reference.hpp"
#include "sivotka/sivotka.hpp"
#include "test_support.hpp"

namespace {

using sivotka_test::ScratchDir;

// Under ThreadSanitizer everything runs many times slower: fewer cases, the
// same kinds of them.
// High up the set-up alone (the sieving primes up to √stop) takes minutes
// there, so the ranges stay low.
#if defined(__SANITIZE_THREAD__)
constexpr int random_cases = 12;
constexpr int heights = 2;                         // below 10^7
constexpr std::uint64_t long_range = 110'000'000;  // a third of it still makes chunks
constexpr std::uint64_t high_start = 1'000'000'000'000ull;
#else
constexpr int random_cases = 100;
constexpr int heights = 3;  // and up to 10^18
constexpr std::uint64_t long_range = 300'000'000;
constexpr std::uint64_t high_start = 1'000'000'000'000'000'000ull;
#endif

constexpr std::uint64_t top = 18446744073709551615ull;  // 2^64 − 1
constexpr std::uint64_t two63 = 9223372036854775808ull;
const auto& names = sivotka::file_names;

struct Outcome {
  sivotka::result r;
  std::string files[8];
};

Outcome run_in(const sivotka::options& o, const ScratchDir& dir) {
  sivotka::options copy = o;
  copy.directory = dir.path().string();
  Outcome out{sivotka::run(copy), {}};
  for (int i = 0; i < 8; ++i)
    if (dir.exists(names[i])) out.files[i] = dir.read(names[i]);
  return out;
}

std::string describe(const sivotka::options& o) {
  std::ostringstream s;
  s << "[" << o.start << ", " << o.stop << "] count " << o.count << " write " << o.write;
  if (o.gaps) s << " gaps above " << o.gap_threshold << (o.every_gap ? " -c" : "");
  s << " threads " << o.threads << " chunks of " << o.chunk_numbers;
  return s.str();
}

void expect_same_as_one_thread(const sivotka::options& o) {
  SCOPED_TRACE(describe(o));
  ScratchDir one_dir, many_dir;
  sivotka::options one = o;
  one.threads = 1;
  const Outcome a = run_in(one, one_dir);
  const Outcome b = run_in(o, many_dir);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(b.r.counts[k], a.r.counts[k]) << "kind " << k;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(reference::first_difference(b.files[i], a.files[i]), "") << names[i];
  EXPECT_TRUE(b.r.complete);
}

TEST(ParallelRun, RandomRangesGiveWhatOneThreadGives) {
  std::mt19937_64 rng(20261222);
  // Tiny chunks put many borders into each range, so that they cut tuplets,
  // records and gaps; the ranges lie low, high up, across 2^63 and at the
  // very top (to 2^64 − 1). High up every chunk sets up its sieving primes
  // (seconds at the top), so the chunks there are few and long.
  for (int n = 0; n < random_cases; ++n) {
    sivotka::options o;
    const int where = n % 50 == 3 && random_cases > 50 ? (n == 3 ? 3 : 4) : n % heights;
    const std::uint64_t length = sivotka_test::uniform(rng, 1, where == 0 ? 3000 : 200000);
    o.start = where == 0   ? sivotka_test::uniform(rng, 0, 100)
              : where == 1 ? sivotka_test::uniform(rng, 1, 10'000'000)
              : where == 2 ? sivotka_test::uniform(rng, 1'000'000'000'000ull, 1'000'000'000'000'000'000ull)
              : where == 3 ? two63 - length / 2
                           : top - length + 1;
    o.stop = o.start + length - 1;
    o.count = 1 | static_cast<unsigned>(rng() % 128);
    o.write = static_cast<unsigned>(rng() % 128) & static_cast<unsigned>(rng() % 128);
    o.gaps = rng() % 2 == 0;
    o.gap_threshold = rng() % 3 == 0 ? 0 : static_cast<std::uint32_t>(rng() % 80);
    o.every_gap = rng() % 3 == 0;
    o.threads = static_cast<int>(sivotka_test::uniform(rng, 2, 6));
    o.chunk_numbers = rng() % 5 == 0 ? length + 100
                      : where >= 2   ? length / 3 + 30
                                     : sivotka_test::uniform(rng, 30, 20000);
    expect_same_as_one_thread(o);
    if (HasFailure()) return;
  }
}

TEST(ParallelRun, ChunkBordersNextToEveryTupletKind) {
  // Chunks of a multiple of 30 numbers from a border on put a border at
  // every 30 (or 60, ..) numbers, so that chunks end in the byte of nearly
  // every tuplet, right before or after its first member: the sextuplets
  // begin at 30m + 7, the 7-tuplets at 30m + 11, and a border moved off
  // 30m + 10 cuts one kind or the other at its first member. [1, 20000]
  // holds the sextuplets 7, 97, 16057 and 19417; [165000, 170000] the
  // 7-tuplet 165701, and both the other kinds in every residue.
  struct Case {
    std::uint64_t start, stop;
    std::uint64_t chunk;
  } const cases[] = {{1, 20000, 30},       {1, 20000, 60},        {1, 20000, 90},
                     {1, 20000, 150},      {10, 20000, 30},       {165000, 170000, 30},
                     {165000, 170000, 60}, {165000, 170000, 210}, {165010, 170000, 30}};
  for (const Case& c : cases) {
    sivotka::options o;
    o.start = c.start;
    o.stop = c.stop;
    o.count = 0x7F;
    o.write = 0x7F;
    o.threads = 3;
    o.chunk_numbers = c.chunk;
    for (const bool every_gap : {false, true}) {
      o.gaps = true;
      o.every_gap = every_gap;
      expect_same_as_one_thread(o);
    }
  }
}

TEST(ParallelRun, LongRangesInTheirOwnChunks) {
  // The chunks the run picks for itself, and a range of many 2^25 chunks;
  // the longest one's chunks shrink towards its end.
  for (const auto& [start, stop, count, write] : {std::tuple{std::uint64_t{1}, long_range, 0x7Fu, 0x41u},
                                                  std::tuple{std::uint64_t{1}, 4 * long_range, 0x7Fu, 0x0u},
                                                  std::tuple{high_start, high_start + long_range / 3, 0x3u, 0x1u}}) {
    sivotka::options o;
    o.start = start;
    o.stop = stop;
    o.count = count;
    o.write = write;
    o.gaps = true;
    o.threads = 4;
    expect_same_as_one_thread(o);
  }
}

TEST(ParallelRun, ListsAndGapsOfTheLibrary) {
  const std::uint64_t start = 1'000'000'000'000ull, stop = start + long_range / 3;
  EXPECT_EQ(sivotka::primes(start, stop, 4), sivotka::primes(start, stop, 1));
  EXPECT_EQ(sivotka::tuplets(4, start, stop, 3), sivotka::tuplets(4, start, stop, 1));
  EXPECT_EQ(sivotka::gaps(start, stop, 100, true, 4), sivotka::gaps(start, stop, 100, true, 1));
  EXPECT_EQ(sivotka::gaps(start, stop, 200, false, 5), sivotka::gaps(start, stop, 200, false, 1));
  EXPECT_EQ(sivotka::count_tuplets(2, 0, 200'000'000, 0), sivotka::count_tuplets(2, 0, 200'000'000, 1));
}

TEST(ParallelRun, ARangeOfBillionsOfChunksIsCutAsTheyAreTaken) {
  // 4·10^8 chunks of 10^7 numbers: far more than could be listed up front.
  // The run is cancelled once 10^8 numbers are done; what it covered must
  // be what one thread finds below the point it reports.
  struct Stopper {
    std::atomic<bool> cancel{false};
    sivotka::uint128 at = 0;
    sivotka::uint128 highest = 0;  // the highest position the progress reported
  } stopper;
  sivotka::options o;
  o.start = 1'000'000'000'000ull;
  o.stop = 4'000'000'000'000'000ull;
  o.count = 0x3u;
  o.gaps = true;
  o.threads = 4;
  o.chunk_numbers = 10'000'000;
  o.cancel = &stopper.cancel;
  stopper.at = static_cast<std::uint64_t>(o.start) + 100'000'000;
  o.progress_state = &stopper;
  o.progress = [](void* state, sivotka::uint128 position) {
    auto& s = *static_cast<Stopper*>(state);
    s.highest = std::max(s.highest, position);
    if (position >= s.at) s.cancel.store(true);
  };
  ScratchDir cut_dir, one_dir;
  const Outcome cut = run_in(o, cut_dir);
  // The run covers what lies below the first chunk not done, and the
  // progress reports only positions below which everything is done.
  ASSERT_FALSE(cut.r.complete);
  ASSERT_GT(cut.r.stopped_at, o.start);
  ASSERT_LT(cut.r.stopped_at, o.stop);
  EXPECT_GE(stopper.highest, stopper.at);
  EXPECT_LE(stopper.highest, cut.r.stopped_at);
  sivotka::options one = o;
  one.stop = cut.r.stopped_at - 1;
  one.threads = 1;
  one.cancel = nullptr;
  one.progress = nullptr;
  const Outcome whole = run_in(one, one_dir);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(cut.r.counts[k], whole.r.counts[k]) << "kind " << k;
  EXPECT_EQ(reference::first_difference(cut.files[7], whole.files[7]), "");
}

// Reads whole lines of a file up to its end; a torn last line fails.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  EXPECT_EQ(from, text.size()) << "a torn line at the end";
  return lines;
}

TEST(ParallelRun, AnInterruptedRunKeepsEverythingBelowWhereItStopped) {
  // A gap search with the primes written, slowed by the smallest sizes,
  // interrupted early; then every line below the reported number must be
  // there, and none above it. The range holds some 60000 chunks, nearly all
  // of them left when the signal comes: the 32-bit program must not run out
  // of address space skipping them.
  const std::string p64 = sivotka_test::program_64(), p32 = sivotka_test::program_32();
  for (const auto& [signal_number, status, threads, program] :
       {std::tuple{SIGINT, 130, "-j3", p64}, std::tuple{SIGTERM, 143, "-j1", p64}, std::tuple{SIGINT, 130, "-j3", p32},
        std::tuple{SIGHUP, 129, "-j2", p64}, std::tuple{SIGHUP, 129, "-j1", p32}}) {
    if (program.empty()) continue;
    SCOPED_TRACE(program + " " + threads);
    ScratchDir dir;
    const std::uint64_t start = 1'000'000'000'000ull;
    const std::vector<std::string> args = {"2000000000000", "-n1000000000000", "-g0", "-p1", "-p2", "-s0;0", threads};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) {
      sivotka_test::end_with_the_test();
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      freopen("out.log", "w", stdout);
      freopen("err.log", "w", stderr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // The signal must come once the run has begun (a slow start-up, as under
    // a sanitizer, would otherwise meet the default action): the files are
    // created after the handlers are set.
    for (int wait = 0; wait < 600 && !dir.exists(names[0]); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, signal_number);
    // A run that does not stop would go on writing for hours: it is killed
    // after two minutes, and the test fails.
    int wstatus = 0;
    bool ended = false;
    for (int wait = 0; wait < 1200 && !ended; ++wait) {
      ended = waitpid(pid, &wstatus, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      FAIL() << "the run did not stop within two minutes of the signal";
    }
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), status);
    const std::string err = dir.read("err.log");
    const std::string marker = "sivotka: interrupted; the range is done below ";
    ASSERT_EQ(err.rfind(marker, 0), 0u) << "standard error: " << err << "\nstatus " << WEXITSTATUS(wstatus);
    const std::uint64_t below = std::stoull(err.substr(marker.size()));
    // A signal that comes before the first block leaves nothing done: below is start.
    ASSERT_GE(below, start);
    ASSERT_LT(below - start, 1500000000ull) << "stopped late";
    const reference::Expected expected(static_cast<std::int64_t>(start), static_cast<std::int64_t>(below - 1));
    for (int kind : {0, 1})
      EXPECT_EQ(reference::first_difference(dir.read(names[kind]), expected.file(kind)), "") << names[kind];
    // A twin whose second member lies at or above the point is not yet
    // complete, nor is a gap that ends there.
    lines_of(dir.read("gaps.txt"));
    EXPECT_EQ(reference::first_difference(dir.read("gaps.txt"), expected.gaps(0, false)), "");
  }
}

}  // namespace
