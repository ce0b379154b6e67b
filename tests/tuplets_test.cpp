// Counts and files of every kind: the primes and the 2- to 7-tuplets, counted
// with -t and written with -p, held against known values and against the
// reference over random ranges whose ends cut through tuplets and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/cpu_features.hpp"
#include "reference.hpp"
#include "results/range_results.hpp"
#include "results/tuplet_tables.hpp"
#include "results/tuplets.hpp"
#include "test_support.hpp"

using sivotka_test::InProcessRun;
using sivotka_test::joined;
using sivotka_test::run_in_process;
using sivotka_test::run_in_process_in;
using sivotka_test::ScratchDir;
using sivotka_test::uniform;

namespace {

std::vector<std::string> every_kind_counted_and_written() {
  std::vector<std::string> args;
  for (int k = 2; k <= 7; ++k) args.push_back("-t" + std::to_string(k));
  for (int k = 1; k <= 7; ++k) args.push_back("-p" + std::to_string(k));
  return args;
}

// Runs [start, bound] in the directory with every kind counted and written,
// and compares every count and every file with the reference.
void expect_counts_and_files(const ScratchDir& dir, std::int64_t start, std::int64_t bound,
                             const std::vector<std::string>& options) {
  std::vector<std::string> args{std::to_string(bound), "-n" + std::to_string(start)};
  for (const std::string& a : every_kind_counted_and_written()) args.push_back(a);
  args.insert(args.end(), options.begin(), options.end());
  SCOPED_TRACE(joined(args));
  const reference::Expected expected(start, reference::stop_for_bound(bound));
  const InProcessRun run = run_in_process_in(dir.path(), args);
  EXPECT_TRUE(run.files_ok);
  for (int kind = 0; kind < 7; ++kind) {
    EXPECT_EQ(run.counts[kind], expected.count(kind)) << "kind " << kind;
    EXPECT_EQ(reference::first_difference(dir.read(reference::file_names[kind]), expected.file(kind)), "")
        << reference::file_names[kind];
  }
}

// The first and last member of every occurrence of a kind in the window.
struct Occurrence {
  std::uint64_t first, last;
};
std::vector<Occurrence> occurrences(const reference::PrimeWindow& window, int kind) {
  std::vector<Occurrence> found;
  for (std::uint64_t p : window.primes())
    for (const std::vector<unsigned>& offsets : reference::patterns(kind)) {
      if (p + offsets.back() > window.hi()) continue;
      bool all = true;
      for (unsigned o : offsets) all = all && window.is_prime(p + o);
      if (all) found.push_back({p, p + offsets.back()});
    }
  return found;
}

}  // namespace

// Counts known by hand; -1 where a row fixes no value.
TEST(Tuplets, KnownCounts) {
  struct Row {
    std::vector<std::string> args;
    std::int64_t counts[7];
  } rows[] = {
      {{"100"}, {25, 8, 9, 2, 4, 2, 1}},
      // The 6-tuplet that begins at the bound 97 ends beyond 97 + 15: not counted.
      {{"97"}, {25, 8, 9, 2, 4, 1, 1}},
      {{"1000"}, {168, 35, 30, 5, 5, 2, 1}},
      {{"31"}, {11, 5, 5, 2, 3, 1, 1}},
      // The 7-tuplet 11 .. 31 begins at the bound 11: counted from 13 on.
      {{"11"}, {-1, -1, -1, -1, -1, -1, 0}},
      {{"13"}, {-1, -1, -1, -1, -1, -1, 1}},
      {{"7"}, {4, 2, 2, 1, 2, 0, 0}},
      {{"31", "-n12"}, {6, 2, 2, 0, 0, 0, 0}},
      {{"31", "-n11"}, {7, 3, 3, 1, 1, 0, 1}},
      {{"29", "-n29"}, {1, 1, 0, 0, 0, 0, 0}},
      // The next 7-tuplet after 11 .. 31 (5639 .. 5659 is the other pattern).
      {{"165701"}, {-1, -1, -1, -1, -1, -1, 1}},
      {{"165703"}, {-1, -1, -1, -1, -1, -1, 2}},
      {{"100", "-n6"}, {-1, -1, -1, -1, 3, -1, -1}},
      // Bounds below 5: only what begins at or below stop.
      {{"0"}, {0, 0, 0, 0, 0, 0, 0}},
      {{"1"}, {0, 0, 0, 0, 0, 0, 0}},
      {{"2"}, {1, 0, 0, 0, 0, 0, 0}},
      {{"3"}, {2, 1, 0, 0, 0, 0, 0}},
      {{"4"}, {2, 1, 0, 0, 0, 0, 0}},
      {{"5"}, {3, 2, 1, 1, 1, 0, 0}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = row.args;
    for (int k = 2; k <= 7; ++k) args.push_back("-t" + std::to_string(k));
    SCOPED_TRACE(joined(row.args));
    const InProcessRun run = run_in_process(args);
    for (int kind = 0; kind < 7; ++kind) {
      if (row.counts[kind] >= 0) {
        EXPECT_EQ(run.counts[kind], row.counts[kind]) << "kind " << kind;
      }
    }
  }
}

TEST(Tuplets, KnownFiles) {
  struct Row {
    std::vector<std::string> args;
    const char* file;
    const char* text;
  } rows[] = {
      {{"30", "-p1"}, "primes.txt", "2\n3\n5\n7\n11\n13\n17\n19\n23\n29\n"},
      {{"100", "-p2"}, "2-tuplets.txt", "3, 5\n5, 7\n11, 13\n17, 19\n29, 31\n41, 43\n59, 61\n71, 73\n"},
      {{"100", "-p5"},
       "5-tuplets.txt",
       "5, 7, 11, 13, 17\n7, 11, 13, 17, 19\n11, 13, 17, 19, 23\n97, 101, 103, 107, 109\n"},
      {{"100", "-p5", "-n6"}, "5-tuplets.txt", "7, 11, 13, 17, 19\n11, 13, 17, 19, 23\n97, 101, 103, 107, 109\n"},
      // 5639 .. 5659 spans two bytes of the wheel and is the other 7-pattern.
      {{"100000", "-p7"}, "7-tuplets.txt", "11, 13, 17, 19, 23, 29, 31\n"},
      {{"3", "-p2"}, "2-tuplets.txt", "3, 5\n"},
      {{"2", "-p1"}, "primes.txt", "2\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(joined(row.args));
    ScratchDir dir;
    const InProcessRun run = run_in_process_in(dir.path(), row.args);
    EXPECT_TRUE(run.files_ok);
    EXPECT_EQ(dir.read(row.file), row.text);
  }
}

// A kind can be written without being counted, and counted without being
// written; a kind that is neither leaves no file.
TEST(Tuplets, WritingAndCountingAreIndependent) {
  ScratchDir dir;
  const InProcessRun run = run_in_process_in(dir.path(), {"100000", "-p2", "-t3"});
  const reference::Expected expected(1, 99999);
  EXPECT_EQ(reference::first_difference(dir.read("2-tuplets.txt"), expected.file(1)), "");
  EXPECT_EQ(run.console.find("2-tuplets"), std::string::npos);
  EXPECT_NE(run.console.find("3-tuplets: " + std::to_string(expected.count(2))), std::string::npos);
  EXPECT_FALSE(dir.exists("3-tuplets.txt"));
  EXPECT_FALSE(dir.exists("primes.txt"));
  EXPECT_FALSE(dir.exists("gaps.txt"));
}

// start above stop: nothing counted, every selected file created and empty,
// even where it held text before.
TEST(Tuplets, EmptyRangeLeavesEmptyFiles) {
  ScratchDir dir;
  std::vector<std::string> args{"1000", "-n1001", "-g0"};
  for (const std::string& a : every_kind_counted_and_written()) args.push_back(a);
  run_in_process_in(dir.path(), {"1000", "-p1", "-p7", "-g0"});
  const InProcessRun run = run_in_process_in(dir.path(), args);
  EXPECT_TRUE(run.files_ok);
  for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(run.counts[kind], 0) << kind;
  for (const char* name : reference::file_names) {
    EXPECT_TRUE(dir.exists(name)) << name;
    EXPECT_EQ(dir.read(name), "") << name;
  }
}

// Every start and bound from 1 to 40: the tuplets below 7, which the wheel
// does not hold, the bounds below 5, and ranges inside the first bytes.
TEST(Tuplets, EverySmallRangeMatchesReference) {
  ScratchDir dir;
  for (std::int64_t bound = 0; bound <= 40; ++bound)
    for (std::int64_t start = 1; start <= 40; ++start) expect_counts_and_files(dir, start, bound, {});
}

// Both ends of the range fall on, just before or just after a member of a
// tuplet (and so inside its byte), at random magnitudes and sizes.
TEST(Tuplets, RangesCuttingThroughTupletsMatchReference) {
  std::mt19937_64 rng(4242);
  ScratchDir dir;
  const std::uint64_t magnitudes[] = {1'000,         1'000'000,         100'000'000,
                                      4'294'000'000, 1'000'000'000'000, 1'000'000'000'000'000};
  for (int i = 0; i < 36; ++i) {
    const std::uint64_t magnitude = magnitudes[i % 6];
    const std::uint64_t lo = uniform(rng, magnitude, 2 * magnitude);
    const reference::PrimeWindow window(lo, lo + 300'000);
    int kind = static_cast<int>(uniform(rng, 1, 6));
    std::vector<Occurrence> found = occurrences(window, kind);
    while (found.empty()) found = occurrences(window, --kind);
    const Occurrence a = found[rng() % found.size()];
    const Occurrence b = found[rng() % found.size()];
    const Occurrence& first = a.first <= b.first ? a : b;
    const Occurrence& last = a.first <= b.first ? b : a;
    const std::int64_t cuts[] = {-2, -1, 0, 1, 2, 4, 6};
    const auto start = static_cast<std::int64_t>(first.first) + cuts[rng() % 7];
    // stop near the last occurrence's first member or its last one.
    const auto stop_at = static_cast<std::int64_t>(rng() % 2 == 0 ? last.first : last.last);
    const std::int64_t bound = stop_at + cuts[rng() % 7];
    const std::string s = "-s" + std::to_string(uniform(rng, 0, 4)) + ";" + std::to_string(uniform(rng, 0, 4));
    expect_counts_and_files(dir, start, bound, {s, "-r" + std::to_string(uniform(rng, 6, 24))});
  }
}

// A tuplet counted at the end may reach above stop, and its members there must
// be sieved too: with stop = p² − 2 prime, the pair p² − 2, p² is no twin,
// although p exceeds √stop. p is a medium prime or, higher up and with small
// blocks, a large one crossed through the bucket ring.
TEST(Tuplets, MembersAboveStopAreSieved) {
  ScratchDir dir;
  for (std::uint64_t from : {100ull, 1'000ull, 200'000ull, 3'000'000ull, 20'000'000ull}) {
    std::uint64_t p = from;
    // p² ≡ 1 (mod 30) puts p² in the byte of p² − 2.
    while (!(reference::is_prime(p) && p * p % 30 == 1 && reference::is_prime(p * p - 2))) ++p;
    const auto stop = static_cast<std::int64_t>(p * p - 2);
    for (const char* sizes : {"-s4", "-s0", "-s2;0"}) expect_counts_and_files(dir, stop - 3000, stop, {sizes});
  }
}

// The files do not depend on the sizes: ranges of many blocks and segments,
// also where the bucket ring works.
TEST(Tuplets, FilesOfLongRangesMatchReference) {
  std::mt19937_64 rng(77);
  ScratchDir dir;
  const std::int64_t starts[] = {1, 3'000'000, 120'000'000, 4'293'000'000, 30'000'000'000, 2'000'000'000'000};
  for (std::int64_t start : starts) {
    const auto bound = start + static_cast<std::int64_t>(uniform(rng, 500'000, 2'000'000));
    const std::string s = "-s" + std::to_string(uniform(rng, 0, 5)) + ";" + std::to_string(uniform(rng, 0, 5));
    expect_counts_and_files(dir, start, bound, {s});
  }
}

// The counts go 32 bytes at a time where the processor allows (the tuplets
// in byte sums flushed every 31 steps), then by words and bytes: every kind,
// every length up to three vector steps and every alignment of the start,
// and lengths around the flush, over random, dense and full bytes, against
// the per-byte table; the way the processor takes, and each way by itself.
TEST(Tuplets, CountsOfEveryLengthAndAlignment) {
  std::mt19937 rng(30);
  std::vector<std::uint8_t> bytes(2200);
  for (int pass = 0; pass < 3; ++pass) {
    for (std::uint8_t& b : bytes)
      b = pass == 0   ? static_cast<std::uint8_t>(rng())
          : pass == 1 ? static_cast<std::uint8_t>(rng() | rng() | rng())
                      : std::uint8_t{0xFF};
    // Every kind in one pass over the block (count_block), and each alone.
    auto check = [&](std::uint32_t start, std::uint32_t len) {
      sivotka::RangeResults all;
      all.count_kinds = 0x7F;
      sivotka::count_block(all, bytes.data() + start, len);
      for (int kind = 0; kind < sivotka::kind_count; ++kind) {
        std::uint64_t expected = 0;
        for (std::uint32_t i = start; i < start + len; ++i) expected += sivotka::tuplet_count[kind][bytes[i]];
        ASSERT_EQ(all.counts[kind], expected)
            << "pass " << pass << ", kind " << kind << ", start " << start << ", length " << len;
        ASSERT_EQ(sivotka::count_kind(bytes.data() + start, len, kind), expected)
            << "alone: pass " << pass << ", kind " << kind << ", start " << start << ", length " << len;
      }
      std::uint64_t portable[sivotka::kind_count] = {};
      sivotka::count_kinds_portable(bytes.data() + start, len, portable);
      ASSERT_TRUE(std::equal(portable, portable + sivotka::kind_count, all.counts)) << "portable, length " << len;
      if (sivotka::use_avx2()) {
        std::uint64_t avx2[sivotka::kind_count] = {};
        const std::uint32_t done = sivotka::count_kinds_avx2(bytes.data() + start, len, avx2);
        ASSERT_EQ(done, len / 32 * 32);
        sivotka::count_kinds_portable(bytes.data() + start + done, len - done, avx2);
        ASSERT_TRUE(std::equal(avx2, avx2 + sivotka::kind_count, all.counts)) << "AVX2, length " << len;
      }
    };
    for (std::uint32_t start = 0; start < 32; ++start)
      for (std::uint32_t len = 0; len <= 100; ++len) check(start, len);
    for (std::uint32_t len : {991u, 992u, 993u, 1024u, 1984u, 2016u, 2100u}) check(3, len);
    if (HasFatalFailure()) return;
  }
}
