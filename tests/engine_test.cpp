// The engine's contracts between its ways of being run: the windows sieved
// into a caller's buffers are the blocks that sieve() hands out; the windows
// of prime groups, ANDed with the pre-sieve, are one engine's; the sieving
// primes found once for many engines are those each would find; and a stop
// asked for during the set-up ends it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "engine/presieve.hpp"
#include "engine/range_bounds.hpp"
#include "engine/shared_primes.hpp"
#include "reference.hpp"
#include "sivotka/sivotka.hpp"
#include "test_support.hpp"

using sivotka_test::uniform;

namespace {

constexpr std::uint64_t top = 9223372036854775807ull;  // 2^63 − 1
constexpr std::uint64_t top64 = ~std::uint64_t{0};     // 2^64 − 1

// Every block's bytes of a whole run through sieve(), one after the other.
bool append_block(void* bytes, const sivotka::SievedBlock& block) {
  auto& all = *static_cast<std::vector<std::uint8_t>*>(bytes);
  all.insert(all.end(), block.bytes, block.bytes + block.length);
  return true;
}

std::vector<std::uint8_t> sieved_bytes(std::uint64_t start, std::uint64_t stop, const sivotka::EngineSizes& sizes,
                                       const sivotka::Presieve& presieve,
                                       const sivotka::SharedPrimes* shared = nullptr) {
  sivotka::Engine engine(start, stop, sizes, presieve, shared);
  EXPECT_TRUE(engine.prepare());
  std::vector<std::uint8_t> all;
  EXPECT_TRUE(engine.sieve(sivotka::BlockSink{&all, append_block}));
  return all;
}

struct Case {
  std::uint64_t start, stop;
  sivotka::EngineSizes sizes;
  std::uint32_t presieve_limit;
};

// Ranges short and long for their height, from 1 up to 2^63 − 1 and 2^64 − 1
// (rarely: their set-up takes a second), with small and default sizes, so that they span
// one window or many, with and without large primes.
Case random_case(std::mt19937_64& rng) {
  Case c{};
  const unsigned magnitude = static_cast<unsigned>(rng() % 16 == 0 ? uniform(rng, 63, 64) : uniform(rng, 3, 58));
  const std::uint64_t height = magnitude == 64 ? top64
                               : magnitude == 63
                                   ? top
                                   : (std::uint64_t{1} << magnitude) + rng() % (std::uint64_t{1} << magnitude);
  const std::uint64_t length = std::uint64_t{1} << uniform(rng, 1, magnitude < 30 ? magnitude : 24);
  c.stop = height;
  c.start = height > length ? height - length + 1 : 1;
  const auto segment = static_cast<std::uint32_t>(1024u << uniform(rng, 0, rng() % 3 == 0 ? 6 : 2));
  c.sizes = {segment, static_cast<std::uint32_t>(segment >> uniform(rng, 0, 2))};
  if (c.sizes.block_bytes < 1024) c.sizes.block_bytes = 1024;
  c.presieve_limit = static_cast<std::uint32_t>(uniform(rng, 7, 23));
  return c;
}

std::string describe(const Case& c) {
  std::ostringstream text;
  text << "[" << c.start << ", " << c.stop << "], segment " << c.sizes.segment_bytes << ", block "
       << c.sizes.block_bytes << ", -r" << c.presieve_limit;
  return text.str();
}

}  // namespace

TEST(Engine, WindowsIntoTheCallersBuffersAreTheBlocksOfSieve) {
  std::mt19937_64 rng(1048576);
  for (int trial = 0; trial < 30; ++trial) {
    // The first at the end of 2^64 − 1, whose last window's end passes 2^64.
    const Case c = trial == 0 ? Case{top64 - 4'999'999, top64, {1u << 16, 1u << 14}, 13} : random_case(rng);
    SCOPED_TRACE(describe(c));
    const sivotka::Presieve presieve(c.presieve_limit);
    const std::vector<std::uint8_t> blocks = sieved_bytes(c.start, c.stop, c.sizes, presieve);
    sivotka::Engine engine(c.start, c.stop, c.sizes, presieve);
    ASSERT_TRUE(engine.prepare());
    std::vector<std::uint8_t> buffer(engine.window_size());
    std::vector<std::uint8_t> windows;
    // Counted in bytes: the base beyond the last one passes 2^64 at the top.
    std::uint64_t byte = sivotka::range_low(c.start) / 30;
    while (!engine.done()) {
      const sivotka::WindowShape shape = engine.sieve_window_into(buffer.data(), sivotka::WindowStart::presieved);
      ASSERT_EQ(shape.base, 30 * byte);
      windows.insert(windows.end(), buffer.begin(), buffer.begin() + shape.length);
      byte += shape.length;
      ASSERT_EQ(shape.last, engine.done());
    }
    ASSERT_EQ(byte, sivotka::byte_beyond(sivotka::sieve_stop(c.stop)));
    ASSERT_TRUE(windows == blocks);
  }
}

// Each group's engine crosses off its share of the sieving primes only, from
// all ones; the AND of every group's window and the pre-sieve is the window
// of one engine with every sieving prime. The groups take the shared primes,
// as the library's groups do. The ranges begin above the pre-sieve's primes,
// whose own bits only one engine's first window sets again. (One thread: the
// name keeps it out of the ThreadSanitizer run, where it takes minutes.)
TEST(Engine, GroupSharesAndThePresieveMakeOneEnginesWindows) {
  std::mt19937_64 rng(20);
  for (int trial = 0; trial < 24; ++trial) {
    Case c = random_case(rng);
    if (c.start < 300) c.start = 300;
    if (c.stop < c.start) c.stop = c.start + 1000;
    const auto groups = static_cast<std::uint32_t>(uniform(rng, 2, 5));
    SCOPED_TRACE(describe(c));
    SCOPED_TRACE(std::to_string(groups) + " groups");
    const sivotka::Presieve presieve(c.presieve_limit);
    const std::uint64_t limit = sivotka::sieving_limit(sivotka::sieve_stop(c.stop));
    sivotka::SharedPrimes shared(limit);
    ASSERT_TRUE(shared.sieve(c.sizes, presieve));
    const std::vector<std::uint8_t> one = sieved_bytes(c.start, c.stop, c.sizes, presieve);
    std::vector<std::unique_ptr<sivotka::Engine>> engines;
    for (std::uint32_t g = 0; g < groups; ++g) {
      engines.push_back(std::make_unique<sivotka::Engine>(c.start, c.stop, c.sizes, presieve, &shared,
                                                          sivotka::GroupShare{g, groups}));
      ASSERT_TRUE(engines.back()->prepare());
    }
    const std::uint32_t window = engines[0]->window_size();
    std::vector<std::uint8_t> buffer(window), together(window), all;
    for (bool last = false; !last;) {
      sivotka::WindowShape shape;
      for (std::uint32_t g = 0; g < groups; ++g) {
        shape = engines[g]->sieve_window_into(buffer.data(), sivotka::WindowStart::all_ones);
        if (g == 0) presieve.fill(together.data(), shape.length, static_cast<std::uint64_t>(shape.base));
        for (std::uint32_t i = 0; i < shape.length; ++i) together[i] &= buffer[i];
      }
      all.insert(all.end(), together.begin(), together.begin() + shape.length);
      last = shape.last;
    }
    ASSERT_TRUE(all == one);
  }
}

// An engine that reads the shared primes sieves what an engine that finds
// its own does; the shared bytes sieved in parts are those sieved at once.
TEST(Engine, SharedPrimesAreTheEnginesOwn) {
  std::mt19937_64 rng(65536);
  for (int trial = 0; trial < 12; ++trial) {
    Case c = random_case(rng);
    SCOPED_TRACE(describe(c));
    const sivotka::Presieve presieve(c.presieve_limit);
    const std::uint64_t limit = sivotka::sieving_limit(sivotka::sieve_stop(c.stop)) + rng() % 1000;
    sivotka::SharedPrimes whole(limit), parts(limit);
    ASSERT_TRUE(whole.sieve(c.sizes, presieve));
    const std::uint64_t length = parts.length();
    const std::uint64_t cut1 = length / 3, cut2 = cut1 + rng() % (length - cut1 + 1);
    ASSERT_TRUE(parts.sieve(cut2, length, c.sizes, presieve));
    ASSERT_TRUE(parts.sieve(0, cut1, c.sizes, presieve));
    ASSERT_TRUE(parts.sieve(cut1, cut2, c.sizes, presieve));
    ASSERT_TRUE(std::equal(whole.bytes(), whole.bytes() + length, parts.bytes()));
    EXPECT_TRUE(sieved_bytes(c.start, c.stop, c.sizes, presieve, &whole) ==
                sieved_bytes(c.start, c.stop, c.sizes, presieve));
  }
}

// A stop asked for before the set-up, on every way of finding the sieving
// primes, ends it at once; a run then reports itself stopped at its start
// (at 7, when 2, 3 and 5 are in the results already).
TEST(Engine, AStopBeforeTheSetUpEndsIt) {
  const sivotka::Presieve presieve;
  std::atomic<bool> cancel{true};
  sivotka::SharedPrimes shared(sivotka::sieving_limit(top));
  EXPECT_FALSE(shared.sieve(sivotka::EngineSizes{}, presieve, &cancel));
  const struct {
    std::uint64_t start, stop;
    const sivotka::SharedPrimes* shared;
  } cases[] = {{1, 1000, nullptr}, {top - 1000000, top, nullptr}, {top - 1000000, top, &shared}};
  for (const auto& c : cases) {
    sivotka::Engine engine(c.start, c.stop, sivotka::EngineSizes{}, presieve, c.shared);
    EXPECT_FALSE(engine.prepare(&cancel)) << c.stop;
  }
  const struct {
    std::uint64_t start, stop, stopped_at, primes;
  } runs[] = {
      {1, 1000, 7, 3}, {3, 100, 7, 2}, {6, 100, 7, 0}, {1000, 100000, 1000, 0}, {top - 1000000, top, top - 1000000, 0}};
  for (const auto& r : runs) {
    for (int threads : {1, 4}) {
      sivotka::options o;
      o.start = r.start;
      o.stop = r.stop;
      o.cancel = &cancel;
      o.threads = threads;
      const sivotka::result result = sivotka::run(o);
      EXPECT_FALSE(result.complete) << r.start << ", " << threads << " threads";
      EXPECT_EQ(result.stopped_at, r.stopped_at) << r.start << ", " << threads << " threads";
      EXPECT_EQ(result.counts[0], r.primes) << r.start << ", " << threads << " threads";
    }
  }
}

// A stop asked for while the set-up runs, at the top of the range, where it
// finds and files some 1.5·10^8 sieving primes: the set-up sees it and ends.
TEST(Engine, AStopDuringTheSetUpEndsIt) {
  const sivotka::Presieve presieve;
  for (const bool from_shared : {false, true}) {
    SCOPED_TRACE(from_shared ? "the shared primes" : "the engine's own primes");
    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      cancel.store(true);
    });
    bool done = false;
    if (from_shared) {
      sivotka::SharedPrimes shared(sivotka::sieving_limit(top));
      done = shared.sieve(sivotka::EngineSizes{}, presieve, &cancel);
    } else {
      sivotka::Engine engine(top - 1000000, top, sivotka::EngineSizes{}, presieve);
      done = engine.prepare(&cancel);
    }
    stopper.join();
    EXPECT_FALSE(done);
  }
}

namespace {

using sivotka::uint128;

constexpr uint128 two64 = uint128::from_parts(1, 0);
constexpr uint128 ten20 = sivotka::engine_stop_max;  // 10^20

// The primes of [start, stop] that the blocks of a run hold, as numbers of
// 128 bits.
struct WidePrimes {
  uint128 start, stop;
  std::vector<uint128> primes;
};

bool collect_wide(void* state, const sivotka::SievedBlock& block) {
  auto& c = *static_cast<WidePrimes*>(state);
  for (std::uint32_t i = 0; i < block.length; ++i)
    for (std::uint32_t b = 0; b < 8; ++b)
      if ((block.bytes[i] >> b & 1) != 0) {
        const uint128 n = block.base + 30ull * i + sivotka::residue[b];
        if (n >= c.start && n <= c.stop) c.primes.push_back(n);
      }
  return true;
}

std::vector<uint128> wide_primes(const uint128& start, const uint128& stop, const sivotka::EngineSizes& sizes,
                                 const sivotka::Presieve& presieve, const sivotka::SharedPrimes* shared = nullptr) {
  sivotka::Engine engine(start, stop, sizes, presieve, shared);
  EXPECT_TRUE(engine.prepare());
  WidePrimes c{start, stop, {}};
  EXPECT_TRUE(engine.sieve(sivotka::BlockSink{&c, collect_wide}));
  return c.primes;
}

}  // namespace

// Ranges across 2^64 and at 10^20, in one engine and in parts that meet at
// 2^64 (and elsewhere), of the least, the default and the largest sizes;
// ranges of one number, and with no prime: every prime against the
// reference. The engines high up take the shared primes up to 10^10, but for
// the first, which finds its own.
TEST(Engine, RangesAcrossAndAbove2To64HoldTheReferencePrimes) {
  const struct {
    uint128 start, stop;
    std::vector<uint128> cuts;  // each part ends below a cut, the next begins at it
    sivotka::EngineSizes sizes;
  } cases[] = {
      {ten20 - 1'000'000u, ten20, {}, {}},
      {ten20 - 100'000u, ten20, {ten20 - 50'000u}, {1u << 10, 1u << 10}},
      {ten20 - 11u, ten20 - 11u, {}, {}},
      {ten20 - 10u, ten20, {}, {}},  // 10^20 − 11 and 10^20 + 39 lie outside
      {two64 - 200'000u, two64 + 200'000u, {}, {}},
      {two64 - 50'000u, two64 + 50'000u, {two64 - 16u, two64}, {1u << 10, 1u << 10}},
      {two64 + 1'000'000'000u, two64 + 1'000'100'000u, {}, {1u << 24, 1u << 24}},
      {two64 + 13u, two64 + 13u, {}, {}},
      {two64 + 14u, two64 + 36u, {}, {}},  // between 2^64 + 13 and 2^64 + 37
  };
  const sivotka::Presieve presieve;
  sivotka::SharedPrimes shared(sivotka::sieving_limit(ten20));
  ASSERT_EQ(shared.limit(), 10'000'000'000u);
  ASSERT_TRUE(shared.sieve({}, presieve));
  for (const auto& c : cases) {
    SCOPED_TRACE(sivotka::to_string(c.start) + " .. " + sivotka::to_string(c.stop) + ", " +
                 std::to_string(c.cuts.size() + 1) + " parts, segment " + std::to_string(c.sizes.segment_bytes));
    std::vector<uint128> found;
    uint128 from = c.start;
    for (std::size_t i = 0; i <= c.cuts.size(); ++i) {
      const uint128 to = i < c.cuts.size() ? c.cuts[i] - 1u : c.stop;
      const std::vector<uint128> part = wide_primes(from, to, c.sizes, presieve, &c == cases ? nullptr : &shared);
      found.insert(found.end(), part.begin(), part.end());
      from = to + 1u;
    }
    EXPECT_TRUE(found == reference::WidePrimeWindow(c.start, c.stop).primes()) << found.size() << " primes";
  }
}

// Prime groups across 2^64 and at 10^20: the AND of the groups' windows and
// the pre-sieve holds the reference's primes.
TEST(Engine, GroupSharesAbove2To64MakeTheReferencePrimes) {
  const sivotka::Presieve presieve;
  const struct {
    uint128 start, stop;
    std::uint32_t groups;
  } cases[] = {{two64 - 300'000u, two64 + 300'000u, 3}, {ten20 - 200'000u, ten20, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(sivotka::to_string(c.start) + " .. " + sivotka::to_string(c.stop));
    sivotka::SharedPrimes shared(sivotka::sieving_limit(c.stop));
    ASSERT_TRUE(shared.sieve({}, presieve));
    std::vector<std::unique_ptr<sivotka::Engine>> engines;
    for (std::uint32_t g = 0; g < c.groups; ++g) {
      engines.push_back(std::make_unique<sivotka::Engine>(c.start, c.stop, sivotka::EngineSizes{}, presieve, &shared,
                                                          sivotka::GroupShare{g, c.groups}));
      ASSERT_TRUE(engines.back()->prepare());
    }
    const std::uint32_t window = engines[0]->window_size();
    std::vector<std::uint8_t> buffer(window), together(window);
    WidePrimes found{c.start, c.stop, {}};
    for (bool last = false; !last;) {
      sivotka::WindowShape shape;
      for (std::uint32_t g = 0; g < c.groups; ++g) {
        shape = engines[g]->sieve_window_into(buffer.data(), sivotka::WindowStart::all_ones);
        if (g == 0) presieve.fill(together.data(), shape.length, shape.base);
        for (std::uint32_t i = 0; i < shape.length; ++i) together[i] &= buffer[i];
      }
      collect_wide(&found, sivotka::SievedBlock{together.data(), shape.length, shape.base, shape.last});
      last = shape.last;
    }
    EXPECT_TRUE(found.primes == reference::WidePrimeWindow(c.start, c.stop).primes()) << found.primes.size();
  }
}
