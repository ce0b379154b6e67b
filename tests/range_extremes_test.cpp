// Ranges of every length up to the whole of 1 .. 2^64 − 1: the quantities that
// grow with a range's length or its end stay right at the extremes, the
// first windows of the longest ranges sieve right (they cannot be waited
// for), and the last numbers below 2^64 give every count, file line and gap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/progress.hpp"
#include "engine/bucket_rings.hpp"
#include "engine/engine.hpp"
#include "engine/range_bounds.hpp"
#include "engine/shared_primes.hpp"
#include "reference.hpp"
#include "results/prime_list.hpp"
#include "results/range_results.hpp"
#include "test_support.hpp"

namespace {

constexpr std::uint64_t top = 9223372036854775807ull;  // 2^63 − 1
constexpr std::uint64_t top64 = ~std::uint64_t{0};     // 2^64 − 1
constexpr std::uint64_t window_span = 30ull << 18;     // the default window: 2^18 bytes

TEST(RangeExtremes, RingSlotsComeFromTheReachNotTheLength) {
  // The reach of the largest prime at the top: 7·√(2^63) / window_span + 2
  // windows, rounded up to a power of two.
  const std::uint32_t top_reach = sivotka::ring_slots(top, window_span);
  EXPECT_EQ(top_reach, 4096u);
  const struct {
    const char* what;
    std::uint64_t stop;
    std::uint64_t range_numbers;
    std::uint32_t slots;
  } cases[] = {
      {"the shortest range", 1, 30, 2},
      {"one window at the top", top, window_span, 2},
      {"three windows at the top", top, 3 * window_span, 4},
      {"2^31 windows", top, window_span << 31, top_reach},
      {"2^31 windows less one", top, (window_span << 31) - window_span, top_reach},
      {"2^32 windows", top, window_span << 32, top_reach},
      {"the whole range", top, top, top_reach},
      {"1e17 from 1", 100'000'000'000'000'000, 100'000'000'000'000'000,
       sivotka::ring_slots(100'000'000'000'000'000, window_span)},
  };
  for (const auto& c : cases) {
    const std::uint32_t slots = sivotka::ring_slot_count(c.stop, c.range_numbers, window_span);
    EXPECT_EQ(slots, c.slots) << c.what;
    EXPECT_EQ(slots & (slots - 1), 0u) << c.what;
    EXPECT_GE(slots, 2u) << c.what;
  }
  // Windows of 16 MiB: 2^31 of them are a range longer than 2^63.
  EXPECT_EQ(sivotka::ring_slot_count(top, top, 30ull << 24), sivotka::ring_slots(top, 30ull << 24));
}

TEST(RangeExtremes, ProgressOfTheLongestRanges) {
  const struct {
    std::uint64_t start, stop, position;
    std::uint32_t percent;
  } cases[] = {
      {1, top, 1 + window_span, 0},
      {1, top, top / 100 * 37 + 1, 37},
      {1, top, top, 100},
      {1, top, top + 1 + (30ull << 24), 100},  // the last block reaches past the end
      {top, top, top + 30, 100},               // a range of one number
      {top - 1000, top, top - 500, 50},
      {3'000'000'000'000'000'000ull - 999, 3'000'000'000'000'000'000ull, 3'000'000'000'000'000'000ull, 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sivotka::progress_percent(c.start, c.stop, c.position), c.percent)
        << c.start << " " << c.stop << " " << c.position;
}

// Counts the blocks the sink takes and stops after a few windows.
struct FirstWindows {
  sivotka::RangeResults* results;
  std::uint64_t stop_at;  // stop once a block ends at or past this number
  std::uint64_t reached = 0;
};

bool take_first_windows(void* state, const sivotka::SievedBlock& block) {
  auto& first = *static_cast<FirstWindows*>(state);
  sivotka::consume_block(first.results, block);
  first.reached = sivotka::base_64(block) + 30ull * block.length;
  return first.reached < first.stop_at;
}

TEST(RangeExtremes, TheFirstWindowsOfTheLongestRanges) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the bucket ring of the whole range takes about a gigabyte, more than a sanitizer build should";
#endif
  // The whole range with the default sizes, and 3e18 with a 512 KiB segment
  // of 16 KiB blocks (-s9;4): the set-up files every large prime, then three
  // windows are sieved and counted, twins too, against the reference.
  const struct {
    std::uint64_t stop;
    sivotka::EngineSizes sizes;
  } cases[] = {
      {top64, {}},
      {3'000'000'000'000'000'000ull, {1u << 19, 1u << 14}},
  };
  const sivotka::Presieve presieve;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stop));
    sivotka::Engine engine(1, c.stop, c.sizes, presieve);
    ASSERT_TRUE(engine.prepare());
    ASSERT_NE(engine.large_primes(), nullptr);
    EXPECT_GE(engine.large_primes()->far_slots(), 2u);
    sivotka::RangeResults results;
    results.stop = c.stop;
    results.count_kinds = 0x3;
    FirstWindows first{&results, 3 * 30ull * engine.window_size()};
    EXPECT_FALSE(engine.sieve(sivotka::BlockSink{&first, take_first_windows}))
        << "the range does not end within three windows";
    // The blocks hold every number below `reached`; 2, 3, 5 and the twins
    // 3, 5 and 5, 7 lie below the wheel's first byte.
    const reference::Expected expected(1, first.reached + 6);
    EXPECT_EQ(results.counts[0] + 3, static_cast<std::uint64_t>(expected.count(0)));
    EXPECT_EQ(results.counts[1] + 2, static_cast<std::uint64_t>(expected.count(1)));
    // The engine goes on where it stopped.
    FirstWindows more{&results, first.reached + 30ull * engine.block_size()};
    EXPECT_FALSE(engine.sieve(sivotka::BlockSink{&more, take_first_windows}));
    EXPECT_EQ(more.reached, first.reached + 30ull * engine.block_size());
  }
}

// The blocks of a run into the results and into a list of its primes.
struct ResultsAndList {
  sivotka::RangeResults* results;
  sivotka::PrimeList* list;
};
bool take_block(void* state, const sivotka::SievedBlock& block) {
  auto& both = *static_cast<ResultsAndList*>(state);
  sivotka::list_block(both.list, block);
  return sivotka::consume_block(both.results, block);
}

// Sieves [start, stop] in parts that end at part_stops (and stop), each on an
// engine of its own that takes its sieving primes from the shared ones, as
// the chunks of a run do; every part's blocks go into one record and one
// list, their stop set to the part's, so that the counts add up, the files,
// the list and the gap search run on from part to part, and each part's
// last byte is trimmed.
void sieve_in_parts(sivotka::RangeResults& results, sivotka::PrimeList& list, std::uint64_t start, std::uint64_t stop,
                    const std::vector<std::uint64_t>& part_stops, const sivotka::EngineSizes& sizes,
                    const sivotka::Presieve& presieve, const sivotka::SharedPrimes& shared) {
  std::uint64_t from = start;
  std::vector<std::uint64_t> ends = part_stops;
  ends.push_back(stop);
  for (const std::uint64_t to : ends) {
    sivotka::Engine engine(from, to, sizes, presieve, &shared);
    ASSERT_TRUE(engine.prepare());
    results.stop = engine.stop();
    list.stop = static_cast<std::uint64_t>(engine.stop());
    ResultsAndList both{&results, &list};
    ASSERT_TRUE(engine.sieve(sivotka::BlockSink{&both, take_block}));
    from = to + 1;
  }
}

// The last numbers below 2^64 (the largest prime is 2^64 − 59; the sieving
// primes reach 2^32 − 5, and the last byte, of 2^64 − 16, stands for numbers
// up to 2^64 + 15): every count, every file and the gaps against the
// reference, in one range and in parts, with the least, the default and the
// largest sizes; and the list of the primes.
TEST(RangeExtremes, TheLastNumbersBelow2To64MatchTheReference) {
  const struct {
    std::uint64_t start, stop;
    std::vector<std::uint64_t> part_stops;  // each 30m + 9, as the borders of chunks
    sivotka::EngineSizes sizes;
    std::uint32_t gap_min;
    bool every_gap;
  } cases[] = {
      {top64 - 1'000'000, top64, {}, {}, 0, false},
      {top64 - 1'000'000, top64, {top64 - 600'006, top64 - 30'006, top64 - 36}, {1u << 10, 1u << 10}, 300, true},
      {top64 - 300'000, top64 - 2, {top64 - 150'006}, {1u << 24, 1u << 14}, 0, false},
      {top64 - 2000, top64 - 58, {}, {1u << 10, 1u << 10}, 0, true},
      {top64 - 58, top64, {}, {}, 0, false},       // no prime
      {top64 - 94, top64 - 58, {}, {}, 0, false},  // 2^64 − 95 .. 2^64 − 59: three primes
      {top64, top64, {}, {}, 0, false},
  };
  const sivotka::Presieve presieve;
  sivotka::SharedPrimes shared(sivotka::sieving_limit(top64));
  ASSERT_EQ(shared.limit(), 4294967295u);
  ASSERT_TRUE(shared.sieve({}, presieve));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " .. " + std::to_string(c.stop) + ", " +
                 std::to_string(c.part_stops.size() + 1) + " parts");
    const reference::Expected expected(c.start, sivotka::sieve_stop(c.stop));
    const sivotka_test::ScratchDir dir;
    std::vector<std::uint64_t> primes;
    {
      sivotka::RangeResults results;
      results.start = c.start;
      results.stop = sivotka::sieve_stop(c.stop);
      results.count_kinds = results.write_kinds = 0x7F;
      results.gap_search = true;
      results.gap_min = c.gap_min;
      results.every_gap = c.every_gap;
      reset_gap_search(results);
      open_results(results, dir.path().string());
      sivotka::PrimeList list{c.start, static_cast<std::uint64_t>(results.stop), 0, &primes};
      sieve_in_parts(results, list, c.start, c.stop, c.part_stops, c.sizes, presieve, shared);
      ASSERT_TRUE(close_results(results));
      for (int kind = 0; kind < 7; ++kind)
        EXPECT_EQ(results.counts[kind], static_cast<std::uint64_t>(expected.count(kind))) << "kind " << kind;
    }
    for (int kind = 0; kind < 7; ++kind)
      EXPECT_EQ(reference::first_difference(dir.read(reference::file_names[kind]), expected.file(kind)), "")
          << reference::file_names[kind];
    EXPECT_EQ(reference::first_difference(dir.read("gaps.txt"), expected.gaps(c.gap_min, c.every_gap)), "");
    std::string listed;
    for (const std::uint64_t p : primes) listed += std::to_string(p) + "\n";
    EXPECT_EQ(reference::first_difference(listed, expected.file(0)), "") << "the list";
  }
}

}  // namespace
