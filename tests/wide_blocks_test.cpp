// The results of blocks above 2^64 and across it: counts, every kind's file,
// the gap search (its lines, its list, its first and last prime) and the lists
// in memory, fed with blocks made from the reference's primes, against the
// reference's own text of the numbers. The windows lie where the numbers'
// shape changes: across 2^64 (the block there goes the wide way, its byte at
// 2^64 holds numbers on both sides), up to 2^64 − 1, across 2·10^19 (where
// the high part of the decimal split grows), across 5·2^64 (where the low
// words wrap inside a block), and at 10^20; and from the engine, across 2^64
// and at 10^20.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/block_sink.hpp"
#include "engine/engine.hpp"
#include "engine/engine_sizes.hpp"
#include "engine/presieve.hpp"
#include "engine/range_bounds.hpp"
#include "engine/shared_primes.hpp"
#include "engine/wheel_tables.hpp"
#include "reference.hpp"
#include "results/prime_list.hpp"
#include "results/range_results.hpp"
#include "sivotka/uint128.hpp"
#include "test_support.hpp"

using sivotka::uint128;
using sivotka_test::ScratchDir;

namespace {

constexpr std::uint64_t ten19 = 10'000'000'000'000'000'000ull;
const uint128 two_to_64 = uint128::from_parts(1, 0);
const uint128 ten_to_20 = uint128{ten19} * 10u;

// The blocks the engine hands on for [start, stop]: the first byte's base
// that of start's byte (a byte stands for base + 7 .. base + 31), the numbers
// below start cleared, the last byte holding the primes up to 30 above stop;
// the lengths at random, from 1 byte on.
struct Block {
  uint128 base;
  std::vector<std::uint8_t> bytes;
};
std::vector<Block> blocks_of(const uint128& start, const uint128& stop, std::mt19937_64& rng) {
  const uint128 low = (start > 6u ? start - 6u : start) / 30u * 30u;
  const uint128 high = (stop - 6u + 29u) / 30u * 30u;  // the base of the first byte beyond stop
  const reference::WidePrimeWindow window(start, high + 31u);
  std::vector<Block> blocks;
  for (uint128 base = low; base < high;) {
    const auto left = static_cast<std::uint64_t>((high - base) / 30u);
    const std::uint64_t length = std::min<std::uint64_t>(left, 1 + rng() % 120);
    Block block{base, std::vector<std::uint8_t>(length)};
    for (std::uint64_t i = 0; i < length; ++i)
      for (std::uint32_t b = 0; b < 8; ++b) {
        const uint128 n = base + 30 * i + sivotka::residue[b];
        if (n >= start && window.is_prime(n)) block.bytes[i] = static_cast<std::uint8_t>(block.bytes[i] | 1u << b);
      }
    blocks.push_back(std::move(block));
    base += 30 * length;
  }
  return blocks;
}

sivotka::SievedBlock sieved(const Block& block, bool last) {
  return sivotka::SievedBlock{block.bytes.data(), static_cast<std::uint32_t>(block.bytes.size()), block.base, last};
}

// A file's numbers in order (its lines' members in turn), as a list has them.
std::vector<uint128> numbers_of(const std::string& text) {
  std::vector<uint128> numbers;
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (!digits.empty()) {
      numbers.push_back(sivotka::to_uint128(digits));
      digits.clear();
    }
  }
  return numbers;
}

// The gaps of a search that opens at the range's first prime (a part of a
// longer range, or the gap list of the library): every gap above gap_min
// between consecutive primes of the range, from 7 on.
std::vector<sivotka::wide_gap> gaps_from_first_prime(const std::vector<uint128>& primes, std::uint32_t gap_min,
                                                     bool fixed) {
  std::vector<sivotka::wide_gap> gaps;
  uint128 last = 0;
  for (const uint128& q : primes) {
    if (q < 7u) continue;
    if (last != 0u && q - last > gap_min) {
      gaps.push_back({last, static_cast<std::uint64_t>(q - last)});
      if (!fixed) gap_min = static_cast<std::uint32_t>(static_cast<std::uint64_t>(q - last));
    }
    last = q;
  }
  return gaps;
}

struct Window {
  const char* where;
  uint128 start, stop;
};
const Window windows[] = {
    {"below 2^64, across 10^19", uint128{ten19} - 3000u, uint128{ten19} + 3001u},
    {"across 2^64", two_to_64 - 4000u, two_to_64 + 4001u},
    {"up to 2^64 - 1", two_to_64 - 2000u, two_to_64 - 1u},
    {"from 2^64", two_to_64, two_to_64 + 3001u},
    {"across 2·10^19", uint128{ten19} * 2u - 3000u, uint128{ten19} * 2u + 3001u},
    {"across 5·2^64", uint128::from_parts(5, 0) - 3000u, uint128::from_parts(5, 0) + 3001u},
    {"up to 10^20", ten_to_20 - 6000u, ten_to_20 - 1u},
    {"across 10^20", ten_to_20 - 1000u, ten_to_20 + 1001u},
};

// The closed results' counts of every kind, their files and the gap lines
// of a search from gap_min (records or every gap above it; the results'
// own gap_min rises with the records) against the reference.
void expect_the_reference(const sivotka::RangeResults& results, const ScratchDir& dir,
                          const reference::Expected& expected, std::uint32_t gap_min, bool every_gap) {
  for (int kind = 0; kind < 7; ++kind) {
    EXPECT_EQ(results.counts[kind], static_cast<std::uint64_t>(expected.count(kind))) << "kind " << kind;
    EXPECT_EQ(reference::first_difference(dir.read(reference::file_names[kind]), expected.file(kind)), "")
        << reference::file_names[kind];
  }
  EXPECT_EQ(reference::first_difference(dir.read("gaps.txt"), expected.gaps(gap_min, every_gap)), "");
}

// Every kind counted and written, and the gap search, over the window in one
// piece or in two parts (each part's blocks with the part's stop, its final
// block trimmed to it, the search going on across the parts).
TEST(WideBlocks, CountsFilesAndGapsMatchTheReference) {
  const struct {
    std::uint32_t gap_min;
    bool fixed;
  } searches[] = {{0, false}, {0, true}, {36, true}, {60, false}};
  std::mt19937_64 rng(2064);
  for (const Window& w : windows) {
    const reference::Expected expected(w.start, w.stop);
    for (const auto& search : searches)
      for (const bool in_parts : {false, true}) {
        SCOPED_TRACE(std::string(w.where) + ", threshold " + std::to_string(search.gap_min) +
                     (search.fixed ? " fixed" : " records") + (in_parts ? ", in two parts" : ""));
        // A part ends at a border 30m + 9, so that the next begins at a byte's
        // number 30m + 10 (not prime, like every border).
        std::vector<uint128> stops;
        if (in_parts) stops.push_back((w.start + (w.stop - w.start) / 2u) / 30u * 30u + 9u);
        stops.push_back(w.stop);
        ScratchDir dir;
        sivotka::RangeResults results;
        results.start = w.start;
        results.stop = w.stop;
        results.count_kinds = 0x7F;
        results.write_kinds = 0x7F;
        results.gap_search = true;
        results.gap_min = search.gap_min;
        results.every_gap = search.fixed;
        sivotka::reset_gap_search(results);
        sivotka::open_results(results, dir.path().string());
        uint128 from = w.start;
        for (const uint128& to : stops) {
          results.stop = to;
          const std::vector<Block> blocks = blocks_of(from, to, rng);
          for (std::size_t i = 0; i < blocks.size(); ++i)
            sivotka::consume_block(&results, sieved(blocks[i], i + 1 == blocks.size()));
          from = to + 1u;
        }
        ASSERT_TRUE(sivotka::close_results(results));
        expect_the_reference(results, dir, expected, search.gap_min, search.fixed);
        EXPECT_EQ(results.last_prime, expected.primes().back());
      }
  }
}

// The search that opens at the first prime, with the gap list: the list and
// the first and last prime as numbers of two words.
TEST(WideBlocks, TheGapListOpensAtTheFirstPrime) {
  std::mt19937_64 rng(6420);
  for (const Window& w : windows) {
    SCOPED_TRACE(w.where);
    const reference::Expected expected(w.start, w.stop);
    for (const std::uint32_t gap_min : {0u, 40u}) {
      std::vector<sivotka::wide_gap> gaps;
      sivotka::RangeResults results;
      results.start = w.start;
      results.stop = w.stop;
      results.gap_search = true;
      results.write_gaps = false;
      results.gap_min = gap_min;
      results.no_prime_yet = true;
      results.gap_list = &gaps;
      sivotka::open_results(results, "");
      const std::vector<Block> blocks = blocks_of(w.start, w.stop, rng);
      for (std::size_t i = 0; i < blocks.size(); ++i)
        sivotka::consume_block(&results, sieved(blocks[i], i + 1 == blocks.size()));
      EXPECT_EQ(gaps, gaps_from_first_prime(expected.primes(), gap_min, false)) << "threshold " << gap_min;
      EXPECT_EQ(results.first_prime, expected.primes().front());
      EXPECT_EQ(results.last_prime, expected.primes().back());
      EXPECT_EQ(results.counts[0], expected.primes().size());
    }
  }
}

// The lists of every kind in numbers of two words, and in 64-bit numbers
// where the range ends below 2^64 (its last block reaching past 2^64 − 1).
TEST(WideBlocks, ListsMatchTheReference) {
  std::mt19937_64 rng(4602);
  for (const Window& w : windows) {
    SCOPED_TRACE(w.where);
    const reference::Expected expected(w.start, w.stop);
    const std::vector<Block> blocks = blocks_of(w.start, w.stop, rng);
    for (int kind = 0; kind < 7; ++kind) {
      const std::vector<uint128> want = numbers_of(expected.file(kind));
      std::vector<uint128> wide;
      sivotka::WidePrimeList list{w.start, w.stop, kind, &wide};
      sivotka::list_small(list);
      for (std::size_t i = 0; i < blocks.size(); ++i)
        sivotka::list_wide_block(&list, sieved(blocks[i], i + 1 == blocks.size()));
      EXPECT_EQ(wide, want) << "kind " << kind;
      if (w.stop >= two_to_64) continue;
      std::vector<std::uint64_t> narrow;
      sivotka::PrimeList list64{w.start, w.stop, kind, &narrow};
      for (std::size_t i = 0; i < blocks.size(); ++i)
        sivotka::list_block(&list64, sieved(blocks[i], i + 1 == blocks.size()));
      EXPECT_EQ(std::vector<uint128>(narrow.begin(), narrow.end()), want) << "kind " << kind << ", 64-bit";
    }
  }
}

// The blocks of a run into the results and into the list of its primes.
struct ResultsAndList {
  sivotka::RangeResults* results;
  sivotka::WidePrimeList* list;
};
bool take_block(void* state, const sivotka::SievedBlock& block) {
  auto& both = *static_cast<ResultsAndList*>(state);
  sivotka::list_wide_block(both.list, block);
  return sivotka::consume_block(both.results, block);
}

// From the engine: ranges across 2^64, in one piece and in parts that end at
// borders 30m + 9 on both sides of 2^64 (each part on an engine of its own
// with the part's stop, as the chunks of a run), of the default and the
// least sizes, and up to 10^20: every count and file, the gaps, and the list
// of the primes. (An engine at 10^20 files the sieving primes up to 10^10,
// seconds of work: the windows above cover the rest there.)
TEST(WideBlocks, FromTheEngineAcross2To64AndAt10To20) {
  const struct {
    uint128 start, stop;
    std::vector<uint128> part_stops;
    sivotka::EngineSizes sizes;
    std::uint32_t gap_min;
    bool every_gap;
  } cases[] = {
      {two_to_64 - 100'000u, two_to_64 + 100'000u, {}, {}, 0, false},
      {two_to_64 - 30'000u, two_to_64 + 30'000u, {two_to_64 - 37u, two_to_64 + 23u}, {1u << 10, 1u << 10}, 40, true},
      {ten_to_20 - 100'000u, ten_to_20, {}, {}, 0, false},
  };
  static_assert((uint128::from_parts(1, 0) - 37u) % 30u == 9u && (uint128::from_parts(1, 0) + 23u) % 30u == 9u);
  const sivotka::Presieve presieve;
  sivotka::SharedPrimes shared(sivotka::sieving_limit(ten_to_20));
  ASSERT_TRUE(shared.sieve({}, presieve));
  for (const auto& c : cases) {
    SCOPED_TRACE(sivotka::to_string(c.start) + " .. " + sivotka::to_string(c.stop) + ", " +
                 std::to_string(c.part_stops.size() + 1) + " parts");
    const uint128 stop = sivotka::sieve_stop(c.stop);
    const reference::Expected expected(c.start, stop);
    const ScratchDir dir;
    std::vector<uint128> primes;
    sivotka::RangeResults results;
    results.start = c.start;
    results.count_kinds = results.write_kinds = 0x7F;
    results.gap_search = true;
    results.gap_min = c.gap_min;
    results.every_gap = c.every_gap;
    sivotka::reset_gap_search(results);
    sivotka::open_results(results, dir.path().string());
    sivotka::WidePrimeList list{c.start, stop, 0, &primes};
    std::vector<uint128> ends = c.part_stops;
    ends.push_back(c.stop);
    uint128 from = c.start;
    for (const uint128& to : ends) {
      sivotka::Engine engine(from, to, c.sizes, presieve, &shared);
      ASSERT_TRUE(engine.prepare());
      results.stop = list.stop = engine.stop();
      ResultsAndList both{&results, &list};
      ASSERT_TRUE(engine.sieve(sivotka::BlockSink{&both, take_block}));
      from = to + 1u;
    }
    ASSERT_TRUE(sivotka::close_results(results));
    expect_the_reference(results, dir, expected, c.gap_min, c.every_gap);
    EXPECT_TRUE(primes == expected.primes()) << primes.size() << " primes listed";
  }
}

}  // namespace
