// The gap search (-g, -c): "gaps.txt" held against known lines and against
// the reference, which walks its own list of primes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "test_support.hpp"

using sivotka_test::InProcessRun;
using sivotka_test::joined;
using sivotka_test::run_in_process_in;
using sivotka_test::ScratchDir;
using sivotka_test::uniform;

namespace {

struct GapRun {
  std::int64_t start, bound;
  std::uint32_t gap_min;
  bool fixed;
  std::vector<std::string> options;  // sizes
};

std::vector<std::string> arguments(const GapRun& g) {
  std::vector<std::string> args{std::to_string(g.bound), "-n" + std::to_string(g.start),
                                "-g" + std::to_string(g.gap_min)};
  if (g.fixed) args.push_back("-c");
  args.insert(args.end(), g.options.begin(), g.options.end());
  return args;
}

void expect_gaps(const ScratchDir& dir, const GapRun& g, const reference::Expected& expected) {
  const std::vector<std::string> args = arguments(g);
  SCOPED_TRACE(joined(args));
  const InProcessRun run = run_in_process_in(dir.path(), args);
  EXPECT_TRUE(run.files_ok);
  EXPECT_EQ(reference::first_difference(dir.read("gaps.txt"), expected.gaps(g.gap_min, g.fixed)), "");
}

void expect_gaps(const ScratchDir& dir, const GapRun& g) {
  expect_gaps(dir, g, reference::Expected(g.start, reference::stop_for_bound(g.bound)));
}

// Thresholds on both sides of 32, where the search changes its way of
// working, and where a gap above them needs one more empty byte (54 is the
// widest gap between neighbouring bytes, 84 across one empty byte).
std::uint32_t random_threshold(std::mt19937_64& rng) {
  static const std::uint32_t values[] = {0,  1,  2,  4,  6,  10, 20, 24, 30, 31, 32, 33,
                                         34, 36, 40, 44, 50, 53, 54, 64, 80, 83, 84, 120};
  return rng() % 3 == 0 ? static_cast<std::uint32_t>(rng() % 130) : values[rng() % std::size(values)];
}

std::vector<std::string> random_sizes(std::mt19937_64& rng) {
  switch (rng() % 4) {
    case 0: return {};
    case 1: return {"-s" + std::to_string(uniform(rng, 0, 5))};
    default: return {"-s" + std::to_string(uniform(rng, 0, 5)) + ";" + std::to_string(uniform(rng, 0, 5))};
  }
}

}  // namespace

TEST(Gaps, KnownLines) {
  struct Row {
    std::vector<std::string> args;
    const char* text;
    bool whole;  // the whole file, or only its first lines
  } rows[] = {
      // The record gaps below 100000. 5 to 7 does not exceed the 2 of 3 to 5;
      // the threshold passes 32 at 1327, inside the byte of 1361 .. 1381.
      {{"100000", "-g0"},
       "2, 1\n3, 2\n7, 4\n23, 6\n89, 8\n113, 14\n523, 18\n887, 20\n1129, 22\n1327, 34\n9551, 36\n15683, 44\n"
       "19609, 52\n31397, 72\n",
       true},
      // The search changes its way at 10007, in the byte that also holds 10009.
      {{"30000", "-n9973", "-g24"}, "9973, 34\n12853, 36\n15683, 44\n19609, 52\n", true},
      {{"300000", "-g33"}, "1327, 34\n9551, 36\n15683, 44\n19609, 52\n31397, 72\n155921, 86\n", true},
      {{"100000", "-g40", "-c"}, "15683, 44\n16141, 42\n19609, 52\n25471, 52\n", false},
      {{"100000", "-g20", "-c"}, "1129, 22\n1327, 34\n1669, 24\n1951, 22\n", false},
      // From a start above 5 the first distance runs from start itself.
      {{"100000", "-n1000", "-g0"}, "1000, 9\n1021, 10\n1069, 18\n", false},
      {{"100000", "-n100", "-g0", "-c"}, "100, 1\n101, 2\n103, 4\n107, 2\n", false},
      {{"100000", "-n4", "-g0"}, "5, 2\n", false},
      {{"100000", "-n5", "-g0"}, "5, 2\n", false},
      {{"100000", "-g0", "-c"}, "2, 1\n3, 2\n5, 2\n7, 4\n11, 2\n", false},
      // A gap is reported only when its upper prime is at most stop.
      {{"4", "-g0"}, "2, 1\n", true},
      {{"2", "-g0"}, "", true},
      {{"1360", "-g33"}, "", true},
      {{"1361", "-g33"}, "1327, 34\n", true},
  };
  ScratchDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(joined(row.args));
    const InProcessRun run = run_in_process_in(dir.path(), row.args);
    EXPECT_TRUE(run.files_ok);
    const std::string text = dir.read("gaps.txt");
    if (row.whole) {
      EXPECT_EQ(text, row.text);
    } else {
      EXPECT_EQ(text.substr(0, std::string(row.text).size()), row.text);
    }
  }
}

// Every bound up to 40 from the starts that matter there (up to 5 the small
// gaps, above 5 the distance from start itself), with thresholds around the
// small gaps.
TEST(Gaps, SmallRangesMatchReference) {
  ScratchDir dir;
  for (std::int64_t bound = 0; bound <= 40; bound += 1)
    for (std::int64_t start : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 17, 24, 29, 31, 32, 37}) {
      const reference::Expected expected(start, reference::stop_for_bound(bound));
      for (std::uint32_t gap_min : {0u, 1u, 3u})
        for (bool fixed : {false, true}) expect_gaps(dir, {start, bound, gap_min, fixed, {}}, expected);
    }
}

// Random ranges from 1 and from anywhere (a prime start or not), records and
// fixed thresholds on both sides of 32, random block and segment sizes.
TEST(Gaps, RandomRangesMatchReference) {
  std::mt19937_64 rng(31397);
  ScratchDir dir;
  const std::uint64_t magnitudes[] = {100,           100'000,           10'000'000,
                                      4'294'000'000, 1'000'000'000'000, 1'000'000'000'000'000};
  for (int i = 0; i < 60; ++i) {
    const std::uint64_t magnitude = magnitudes[i % 6];
    std::uint64_t start = i % 12 == 0 ? 1 : uniform(rng, 1, 2 * magnitude);
    if (rng() % 4 == 0) {
      // Start at a prime: its distance to itself is 0 and is never reported.
      while (!reference::is_prime(start)) ++start;
    }
    const std::uint64_t stop = start + uniform(rng, 0, std::min<std::uint64_t>(2 * magnitude, 1'500'000));
    expect_gaps(dir, {static_cast<std::int64_t>(start), static_cast<std::int64_t>(stop), random_threshold(rng),
                      rng() % 2 == 0, random_sizes(rng)});
  }
}

// The largest gap of a window placed so that a block boundary falls next to
// it: its upper prime in the first byte of a block, or its lower prime in the
// last byte of the block before. The gap is reported as a record, as one
// above a fixed threshold just below it, and not at all with the threshold
// equal to it.
TEST(Gaps, GapsAtBlockBoundariesMatchReference) {
  std::mt19937_64 rng(1327);
  ScratchDir dir;
  for (std::uint64_t magnitude : {1'000'000ull, 3'000'000'000ull, 200'000'000'000ull, 1'000'000'000'000'000ull}) {
    for (int i = 0; i < 4; ++i) {
      const std::uint64_t lo = uniform(rng, magnitude, 2 * magnitude);
      const reference::PrimeWindow window(lo, lo + 400'000);
      const std::vector<std::uint64_t>& primes = window.primes();
      std::size_t widest = 1;
      for (std::size_t j = 1; j < primes.size(); ++j)
        if (primes[j] - primes[j - 1] > primes[widest] - primes[widest - 1]) widest = j;
      const std::uint64_t p = primes[widest - 1], q = primes[widest];
      const auto gap = static_cast<std::uint32_t>(q - p);
      const std::uint64_t u = uniform(rng, 0, 2);
      const std::uint64_t span = 30720ull << u;                // numbers per block of 2^u KB
      const std::uint64_t blocks = uniform(rng, 1, 3);         // the boundary after this many blocks
      const std::uint64_t edge = i % 2 == 0 ? q - 7 : p + 23;  // the byte of q, or of p as a last byte
      const std::uint64_t low = (edge - blocks * span) / 30 * 30;
      const std::vector<std::string> sizes{"-s" + std::to_string(uniform(rng, u, u + 2)) + ";" + std::to_string(u)};
      const auto start = static_cast<std::int64_t>(low + 7);
      const auto bound = static_cast<std::int64_t>(q + uniform(rng, 0, 3000));
      const reference::Expected expected(start, reference::stop_for_bound(bound));
      expect_gaps(dir, {start, bound, 0, false, sizes}, expected);
      expect_gaps(dir, {start, bound, gap - 1, true, sizes}, expected);
      expect_gaps(dir, {start, bound, gap, false, sizes}, expected);
    }
  }
}
