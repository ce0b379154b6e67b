// Ranges of every length up to the whole of 1 .. 2^63 − 1: the quantities that
// grow with a range's length or its end stay right at the extremes, and the
// first windows of the longest ranges sieve right (they cannot be waited for).
#include <gtest/gtest.h>

#include <cstdint>

#include "app/progress.hpp"
#include "engine/bucket_rings.hpp"
#include "engine/engine.hpp"
#include "reference.hpp"
#include "results/range_results.hpp"

namespace {

constexpr std::uint64_t top = 9223372036854775807ull;
constexpr std::uint64_t window_span = 30ull << 18;  // the default window: 2^18 bytes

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
  first.reached = block.base + 30ull * block.length;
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
      {top, {}},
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
    const reference::Expected expected(1, static_cast<std::int64_t>(first.reached + 6));
    EXPECT_EQ(results.counts[0] + 3, static_cast<std::uint64_t>(expected.count(0)));
    EXPECT_EQ(results.counts[1] + 2, static_cast<std::uint64_t>(expected.count(1)));
    // The engine goes on where it stopped.
    FirstWindows more{&results, first.reached + 30ull * engine.block_size()};
    EXPECT_FALSE(engine.sieve(sivotka::BlockSink{&more, take_first_windows}));
    EXPECT_EQ(more.reached, first.reached + 30ull * engine.block_size());
  }
}

}  // namespace
