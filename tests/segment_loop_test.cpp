// The engine's counts over whole runs: every prime and every k-tuplet count
// of random ranges, with random segment, block and pre-sieve sizes, held
// against the independent reference; and the counts known by heart.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "reference.hpp"
#include "test_support.hpp"

using sivotka_test::joined;
using sivotka_test::run_in_process;
using sivotka_test::run_in_process_in;
using sivotka_test::ScratchDir;
using sivotka_test::uniform;

namespace {

constexpr std::int64_t top = 9223372036854775807;  // 2^63 − 1

// -s with a segment of 2^s KB and blocks of 2^u KB, in either order (a block
// larger than the segment raises the segment), or no -s at all. Small sizes
// are drawn more often, so that short ranges still span several segments.
std::vector<std::string> random_sizes(std::mt19937_64& rng) {
  auto size = [&] { return static_cast<unsigned>(rng() % 3 == 0 ? uniform(rng, 0, 14) : uniform(rng, 0, 3)); };
  switch (rng() % 5) {
    case 0: return {};
    case 1: return {"-s" + std::to_string(size())};
    default: return {"-s" + std::to_string(size()) + ";" + std::to_string(size())};
  }
}

// -r from 7 to 23 (a limit between two primes acts like the prime below it),
// or a value outside that, which means the default.
std::vector<std::string> random_presieve(std::mt19937_64& rng) {
  static const unsigned values[] = {5, 7, 8, 11, 12, 13, 15, 17, 19, 22, 30};
  const std::uint64_t pick = rng() % 14;
  if (pick < 11) return {"-r" + std::to_string(values[pick])};
  if (pick == 11) return {"-r23"};
  return {};
}

struct Range {
  std::int64_t start;
  std::int64_t bound;
};

// Runs [start, bound] with every kind counted and compares each count with
// the reference's.
void expect_counts(const Range& range, const reference::Expected& expected, const std::vector<std::string>& options) {
  std::vector<std::string> args{std::to_string(range.bound), "-n" + std::to_string(range.start)};
  for (const char* t : {"-t2", "-t3", "-t4", "-t5", "-t6", "-t7"}) args.push_back(t);
  args.insert(args.end(), options.begin(), options.end());
  SCOPED_TRACE(joined(args));
  const sivotka_test::InProcessRun run = run_in_process(args);
  EXPECT_EQ(run.stop, reference::stop_for_bound(range.bound));
  for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(run.counts[kind], expected.count(kind)) << "kind " << kind;
}

void expect_counts(const Range& range, const std::vector<std::string>& options) {
  expect_counts(range, reference::Expected(range.start, reference::stop_for_bound(range.bound)), options);
}

}  // namespace

// The reference itself, on numbers whose primality is known: the largest
// primes below 2^63 and 2^64, Carmichael numbers and strong pseudoprimes to
// several small bases, and the sieve and the number-by-number test agreeing.
TEST(Reference, KnowsPrimesAndPseudoprimes) {
  EXPECT_TRUE(reference::is_prime(9223372036854775783ull));   // 2^63 − 25
  EXPECT_TRUE(reference::is_prime(18446744073709551557ull));  // 2^64 − 59
  EXPECT_TRUE(reference::is_prime(4294967291ull));            // 2^32 − 5
  for (std::uint64_t n = 9223372036854775784ull; n <= 9223372036854775807ull; ++n)
    EXPECT_FALSE(reference::is_prime(n)) << n;
  for (std::uint64_t n : {561ull, 3215031751ull, 2152302898747ull, 3474749660383ull, 341550071728321ull,
                          3825123056546413051ull, 4294967297ull})
    EXPECT_FALSE(reference::is_prime(n)) << n;
  const reference::PrimeWindow window(999'999'000'000ull, 1'000'000'100'000ull);
  for (std::uint64_t n = window.lo(); n <= window.hi(); ++n) ASSERT_EQ(window.is_prime(n), reference::is_prime(n)) << n;
  EXPECT_EQ(reference::PrimeWindow(1, 1'000'000).primes().size(), 78498u);
  EXPECT_EQ(reference::isqrt(top), 3037000499u);
  EXPECT_EQ(reference::isqrt(18446744073709551615ull), 4294967295u);
  // The ten largest primes below 2^64 are 2^64 − d for these d.
  std::vector<std::uint64_t> below_2_64;
  for (std::uint64_t d : {363, 353, 323, 279, 257, 189, 179, 95, 83, 59}) below_2_64.push_back(0 - d);
  EXPECT_EQ(reference::PrimeWindow(0 - std::uint64_t{400}, 18446744073709551615ull).primes(), below_2_64);
}

TEST(SegmentLoop, PrimeCountsOfPowersOfTen) {
  const std::int64_t pi[] = {4, 25, 168, 1229, 9592, 78498, 664579, 5761455, 50847534, 455052511};
  std::int64_t bound = 1;
  for (std::int64_t expected : pi) {
    bound *= 10;
    EXPECT_EQ(run_in_process({std::to_string(bound)}).counts[0], expected) << bound;
  }
}

TEST(SegmentLoop, KnownCountsOfRangesWithManySegments) {
  // 1500000 from 7: three full segments and a partial one with the defaults.
  EXPECT_EQ(run_in_process({"1500000", "-n7"}).counts[0], 114152);
  // 491497 is prime and equals ⌊√stop⌋: it is a sieving prime of its own run,
  // and its square must be crossed off.
  constexpr std::int64_t square = 491497ll * 491497ll;
  EXPECT_EQ(run_in_process({std::to_string(square + 100), "-n" + std::to_string(square - 300)}).counts[0], 19);
}

TEST(SegmentLoop, RandomRangesMatchReference) {
  std::mt19937_64 rng(20261222);
  std::vector<Range> ranges;
  // Small ranges, from 1 and from anywhere, some empty (start above stop).
  for (int i = 0; i < 40; ++i) {
    const auto bound = static_cast<std::int64_t>(uniform(rng, 1, 5000));
    const auto start =
        static_cast<std::int64_t>(rng() % 3 == 0 ? 1 : uniform(rng, 1, static_cast<std::uint64_t>(bound) + 40));
    ranges.push_back({start, bound});
  }
  // Both ends in one byte: the byte with base b stands for b + 7 .. b + 31.
  for (std::uint64_t magnitude : {1000ull, 1000000ull, 4294967296ull, 1000000000000ull, 1000000000000000ull}) {
    for (int i = 0; i < 6; ++i) {
      const std::uint64_t base = uniform(rng, magnitude / 30, magnitude / 30 * 2) * 30;
      const std::uint64_t first = base + 7 + uniform(rng, 0, 24);
      ranges.push_back({static_cast<std::int64_t>(first), static_cast<std::int64_t>(uniform(rng, first, base + 31))});
    }
  }
  // Ranges of many blocks and segments below the bucket ring.
  for (int i = 0; i < 15; ++i) {
    const std::uint64_t start = uniform(rng, 1, 50'000'000);
    ranges.push_back(
        {static_cast<std::int64_t>(start), static_cast<std::int64_t>(start + uniform(rng, 100'000, 3'000'000))});
  }
  // Across 2^32, where the numbers stop fitting 32 bits.
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t start = 4294967296ull - uniform(rng, 0, 2'000'000);
    ranges.push_back({static_cast<std::int64_t>(start), static_cast<std::int64_t>(start + uniform(rng, 0, 4'000'000))});
  }
  for (std::uint64_t magnitude : {100'000'000'000ull, 1'000'000'000'000ull, 1'000'000'000'000'000ull}) {
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t start = uniform(rng, magnitude, magnitude * 2);
      ranges.push_back(
          {static_cast<std::int64_t>(start), static_cast<std::int64_t>(start + uniform(rng, 0, 2'000'000))});
    }
  }
  for (const Range& range : ranges) {
    std::vector<std::string> options = random_sizes(rng);
    for (const std::string& r : random_presieve(rng)) options.push_back(r);
    expect_counts(range, options);
  }
}

// The bucket ring works from large_prime_min² on: about 6.7·10^9 with 1 KB
// blocks, 1.7·10^12 with 16 KB ones. Segments longer than blocks, blocks
// longer than segments, ranges that begin below that point and end above it,
// and ranges far above it.
TEST(SegmentLoop, BucketRangesMatchReferenceForEverySizePair) {
  const std::vector<std::vector<std::string>> sizes = {{"-s0"},   {"-s0;0"}, {"-s2;0"},  {"-s4;0"}, {"-s6;2"},
                                                       {"-s9;0"}, {"-s0;5"}, {"-s3;1"},  {"-s4"},   {"-s5;4"},
                                                       {"-s8;4"}, {"-s14"},  {"-s14;0"}, {"-s1;14"}};
  const Range ranges[] = {
      {6'700'000'000, 6'735'000'000},          // through the start of the ring for 1 KB blocks
      {20'000'000'000, 20'030'000'000},        // well inside it
      {1'717'970'000'000, 1'718'000'000'000},  // through its start for 16 KB blocks
  };
  for (const Range& range : ranges) {
    const reference::Expected expected(range.start, reference::stop_for_bound(range.bound));
    for (const std::vector<std::string>& s : sizes) expect_counts(range, expected, s);
  }
}

TEST(SegmentLoop, RandomBucketRangesMatchReference) {
  std::mt19937_64 rng(97);
  for (int i = 0; i < 16; ++i) {
    // 1 KB blocks up to 4 KB segments, or the reverse, from 10^8 to 10^13.
    const std::uint64_t start = uniform(rng, 100'000'000, i < 8 ? 100'000'000'000ull : 10'000'000'000'000ull);
    const std::uint64_t stop = start + uniform(rng, 0, 1'500'000);
    expect_counts({static_cast<std::int64_t>(start), static_cast<std::int64_t>(stop)},
                  {"-s" + std::to_string(uniform(rng, 0, 2)) + ";" + std::to_string(uniform(rng, 0, 2))});
  }
  for (int i = 0; i < 6; ++i) {
    // 16 KB blocks and up, above 2.7·10^10.
    const std::uint64_t start = uniform(rng, 27'000'000'000ull, 10'000'000'000'000ull);
    expect_counts({static_cast<std::int64_t>(start), static_cast<std::int64_t>(start + uniform(rng, 0, 3'000'000))},
                  {"-s" + std::to_string(uniform(rng, 4, 8)) + ";" + std::to_string(uniform(rng, 4, 6))});
  }
}

// Ranges of more windows than the ring has slots: the ring only spans the
// steps of the largest prime, while the first multiple filed for a large
// prime can lie several multiples on, past those the pre-sieve clears.
TEST(SegmentLoop, RangesLongerThanTheRingMatchReference) {
  const Range ranges[] = {
      {10'000'000'000'000, 10'000'090'000'000},    // 8 slots, 12 windows
      {100'000'000'000'000, 100'000'140'000'000},  // 16 slots, 18 windows
  };
  for (const Range& range : ranges) {
    const reference::Expected expected(range.start, reference::stop_for_bound(range.bound));
    for (const char* sizes : {"-s4", "-s8;0", "-s10;2"}) expect_counts(range, expected, {sizes});
  }
}

// With 8 MB and 16 MB blocks the medium primes reach 8.4·10^7, and above
// about 7·10^15 their steps come close to what the 24-bit offset of a
// position holds.
TEST(SegmentLoop, LargeBlocksHighUpMatchReference) {
  const struct {
    Range range;
    const char* sizes;
  } cases[] = {
      {{7'100'000'000'000'000, 7'100'000'000'100'000}, "-s13"},
      {{10'000'000'000'000'000, 10'000'000'000'200'000}, "-s14"},
      {{10'000'000'000'000'000, 10'000'000'000'200'000}, "-s13;14"},
      {{100'000'000'000'000'000, 100'000'000'000'100'000}, "-s14;13"},
  };
  for (const auto& c : cases) expect_counts(c.range, {c.sizes});
}

// The default sizes high up: the windows are 4 MiB while every large prime
// is a near one of such a window (below 225·2^44 ≈ 3.96·10^15), 2 MiB above,
// and the bucket pass has a loop of its own for each of these lengths. Short
// ranges on both sides of that border and at the top against the reference;
// ranges of a few windows of each length against 16 MiB windows, whose pass
// is the general one.
TEST(SegmentLoop, DefaultWindowsHighUpMatchReference) {
  constexpr std::int64_t wide_end = 225ll << 44;
  const Range short_ranges[] = {
      {wide_end - 150'000, wide_end - 1},
      {wide_end, wide_end + 150'000},
      {top - 150'000, top},
  };
  for (const Range& range : short_ranges) expect_counts(range, {});
  const Range long_ranges[] = {
      {2'000'000'000'000'000, 2'000'000'300'000'000},      // 2.4 windows of 4 MiB
      {100'000'000'000'000'000, 100'000'000'150'000'000},  // 2.4 windows of 2 MiB
  };
  for (const Range& range : long_ranges) {
    std::vector<std::string> args{std::to_string(range.bound), "-n" + std::to_string(range.start)};
    for (const char* t : {"-t2", "-t3", "-t4", "-t5", "-t6", "-t7"}) args.push_back(t);
    SCOPED_TRACE(joined(args));
    const sivotka_test::InProcessRun by_default = run_in_process(args);
    args.push_back("-s14");
    const sivotka_test::InProcessRun general = run_in_process(args);
    for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(by_default.counts[kind], general.counts[kind]) << "kind " << kind;
    EXPECT_GT(by_default.counts[0], 0u);
  }
}

TEST(SegmentLoop, EmptyRangeCountsNothing) {
  const sivotka_test::InProcessRun run = run_in_process({"1000", "-n1001", "-t2", "-t3", "-t4", "-t5", "-t6", "-t7"});
  for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(run.counts[kind], 0) << kind;
}

// Near 2^63 every prime up to 3.04·10^9 sieves, so these runs are few; each
// checks every count, every file and the gap list at once.
TEST(SegmentLoop, RangesAtTheTopMatchReference) {
  struct TopCase {
    std::int64_t start, bound;
    std::vector<std::string> options;
    std::uint32_t gap_min;
    bool fixed;
  } cases[] = {
      {top - 40'000, top, {"-s3;1", "-g20", "-c"}, 20, true},
      {top - 100'000'000'000ll, top - 100'000'000'000ll + 60'000, {"-s0;2", "-r7", "-g0"}, 0, false},
  };
  for (const TopCase& c : cases) {
    ScratchDir dir;
    std::vector<std::string> args{std::to_string(c.bound), "-n" + std::to_string(c.start)};
    for (int k = 2; k <= 7; ++k) args.push_back("-t" + std::to_string(k));
    for (int k = 1; k <= 7; ++k) args.push_back("-p" + std::to_string(k));
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(joined(args));
    const std::int64_t stop = reference::stop_for_bound(c.bound);
    const reference::Expected expected(c.start, stop);
    const sivotka_test::InProcessRun run = run_in_process_in(dir.path(), args);
    EXPECT_TRUE(run.files_ok);
    EXPECT_EQ(run.stop, stop);
    for (int kind = 0; kind < 7; ++kind) {
      EXPECT_EQ(run.counts[kind], expected.count(kind)) << "kind " << kind;
      EXPECT_EQ(reference::first_difference(dir.read(reference::file_names[kind]), expected.file(kind)), "")
          << reference::file_names[kind];
    }
    EXPECT_EQ(reference::first_difference(dir.read("gaps.txt"), expected.gaps(c.gap_min, c.fixed)), "");
  }
}
