// The public calls against the independent reference, on the kinds of ranges
// the engine's tests use (low, around the small primes, high up, at the top),
// with their error cases and two calls side by side.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "reference.hpp"
#include "sivotka/sivotka.hpp"
#include "test_support.hpp"

namespace {

constexpr std::uint64_t top = 18446744073709551615ull;  // 2^64 − 1
constexpr std::uint64_t last_prime = top - 58;          // 2^64 − 59, the largest prime below 2^64

struct Range {
  std::uint64_t start, stop;
};

std::vector<Range> ranges() {
  std::vector<Range> r = {{0, 0},
                          {0, 1},
                          {0, 2},
                          {2, 2},
                          {3, 5},
                          {0, 100},
                          {4, 30},
                          {5, 7},
                          {7, 1000},
                          {90, 120},
                          {1, 1'000'000},
                          {999'983, 1'000'003},
                          {top - 30000, top},
                          {1'000'000'000'000'000'000ull, 1'000'000'000'000'030'000ull}};
  std::mt19937_64 rng(7);
  for (int n = 0; n < 12; ++n) {
    const std::uint64_t start = sivotka_test::uniform(rng, 0, n < 6 ? 100'000 : 1'000'000'000'000ull);
    r.push_back({start, start + sivotka_test::uniform(rng, 0, 60'000)});
  }
  return r;
}

std::string shown(const Range& range) {
  std::ostringstream s;
  s << "[" << range.start << ", " << range.stop << "]";
  return s.str();
}

std::vector<std::uint64_t> reference_primes(const Range& range) {
  if (range.start > range.stop) return {};
  const reference::PrimeWindow window(range.start, range.stop);
  return window.primes();
}

TEST(LibraryApi, CountsListsAndTheIteratorMatchTheReference) {
  for (const Range& range : ranges()) {
    SCOPED_TRACE(shown(range));
    const std::vector<std::uint64_t> expected = reference_primes(range);
    EXPECT_EQ(sivotka::primes(range.start, range.stop, 1), expected);
    EXPECT_EQ(sivotka::count_primes(range.start, range.stop, 1), expected.size());
    {
      // To its stop, or at the top past the last prime, where none follows.
      sivotka::iterator it(range.start);
      for (std::uint64_t p : expected) ASSERT_EQ(it.next_prime(), p);
      if (range.stop >= last_prime) {
        EXPECT_THROW(it.next_prime(), std::out_of_range);
      }
    }
    // Tuplets by their first member, with every member listed; the counts of
    // the reference follow the program's rules (start 0 reads as 1 there).
    const std::uint64_t first = range.start == 0 ? 1 : range.start;
    const std::uint64_t stop = reference::stop_for_bound(range.stop);
    if (first > stop) continue;
    const reference::Expected e(first, stop);
    // High up each call sets up the sieving primes up to √stop, a second or
    // so at the top: there the counts come from one run, and two kinds are listed.
    const bool high = range.stop > 1'000'000'000'000'000ull;
    if (high) {
      sivotka::options o;
      o.start = range.start;
      o.stop = range.stop;
      o.count = 0x7F;
      const sivotka::result r = sivotka::run(o);
      for (int k = 2; k <= 7; ++k) EXPECT_EQ(r.counts[k - 1], static_cast<std::uint64_t>(e.count(k - 1))) << k;
    }
    for (int k = 2; k <= 7; ++k) {
      if (high && k != 2) continue;
      if (!high) {
        EXPECT_EQ(sivotka::count_tuplets(k, range.start, range.stop, 1), static_cast<std::uint64_t>(e.count(k - 1)))
            << k;
      }
      std::string text;
      const std::vector<std::uint64_t> members = sivotka::tuplets(k, range.start, range.stop, 1);
      ASSERT_EQ(members.size() % static_cast<std::size_t>(k), 0u);
      for (std::size_t i = 0; i < members.size(); ++i)
        text += std::to_string(members[i]) + ((i + 1) % static_cast<std::size_t>(k) == 0 ? "\n" : ", ");
      EXPECT_EQ(reference::first_difference(text, e.file(k - 1)), "") << k;
    }
  }
}

// Every occurrence of kind k (2..7) whose members all lie in the window, by
// first member, as its members.
std::vector<std::vector<std::uint64_t>> occurrences(const reference::PrimeWindow& window, int k) {
  std::vector<std::vector<std::uint64_t>> found;
  for (std::uint64_t p : window.primes())
    for (const std::vector<unsigned>& offsets : reference::patterns(k - 1)) {
      if (p + offsets.back() > window.hi()) continue;
      std::vector<std::uint64_t> members;
      for (unsigned o : offsets)
        if (window.is_prime(p + o)) members.push_back(p + o);
      if (members.size() == offsets.size()) found.push_back(members);
    }
  return found;
}

TEST(LibraryApi, TupletsCountByFirstMemberAtEveryStop) {
  // The calls count a k-tuplet when its first member f lies in [start, stop]
  // for k = 2..5 and in [start, stop) for k = 6 and 7, for even and odd
  // stops alike: stops f − 1, f and f + 1 around every occurrence, from
  // start f and f + 1. (A run lowers an even stop first: count_tuplets(6,
  // 2, 98) has the sextuplet 97 that a run to 98 has not.)
  for (const auto& [lo, hi] : {std::pair<std::uint64_t, std::uint64_t>{0, 2000},
                               {165600, 165800},
                               {1'000'000'000'000ull, 1'000'000'002'000ull}}) {
    const reference::PrimeWindow window(lo, hi + 20);
    for (int k = 2; k <= 7; ++k) {
      const std::vector<std::vector<std::uint64_t>> all = occurrences(window, k);
      for (const std::vector<std::uint64_t>& occurrence : all) {
        const std::uint64_t f = occurrence[0];
        if (f > hi) continue;
        for (const std::uint64_t start : {f, f + 1})
          for (const std::uint64_t stop : {f - 1, f, f + 1}) {
            SCOPED_TRACE(std::to_string(k) + "-tuplets of [" + std::to_string(start) + ", " + std::to_string(stop) +
                         "]");
            std::vector<std::uint64_t> expected;
            for (const std::vector<std::uint64_t>& o : all)
              if (o[0] >= start && (o[0] < stop || (k < 6 && o[0] == stop)))
                expected.insert(expected.end(), o.begin(), o.end());
            EXPECT_EQ(sivotka::count_tuplets(k, start, stop, 1), expected.size() / static_cast<std::size_t>(k));
            EXPECT_EQ(sivotka::tuplets(k, start, stop, 1), expected);
          }
      }
    }
  }
  EXPECT_EQ(sivotka::count_tuplets(7, 11, 12), 1u);
  EXPECT_EQ(sivotka::count_tuplets(6, 2, 98), 2u);
  sivotka::options o;
  o.start = 2;
  o.stop = 98;
  o.count = 1u << 5;
  EXPECT_EQ(sivotka::run(o).counts[5], 1u);
}

// The gaps between primes of the range, recomputed from the reference's primes.
std::vector<sivotka::gap> reference_gaps(const std::vector<std::uint64_t>& primes, std::uint64_t threshold,
                                         bool records) {
  std::vector<sivotka::gap> gaps;
  for (std::size_t i = 1; i < primes.size(); ++i) {
    const std::uint64_t g = primes[i] - primes[i - 1];
    if (g <= threshold) continue;
    gaps.push_back({primes[i - 1], g});
    if (records) threshold = g;
  }
  return gaps;
}

TEST(LibraryApi, GapsLieBetweenPrimesOfTheRange) {
  for (const Range& range : ranges()) {
    SCOPED_TRACE(shown(range));
    const std::vector<std::uint64_t> primes = reference_primes(range);
    const bool high = range.stop > 1'000'000'000'000'000ull;
    for (const auto& [threshold, records] : {std::pair{0ull, true}, std::pair{20ull, false}, std::pair{0ull, false},
                                             std::pair{50ull, true}, std::pair{1ull << 40, true}}) {
      if (high && threshold != 0) continue;
      EXPECT_EQ(sivotka::gaps(range.start, range.stop, threshold, records, 1),
                reference_gaps(primes, threshold, records))
          << threshold << (records ? " records" : " every gap");
    }
  }
}

TEST(LibraryApi, Errors) {
  static_assert(sivotka::max_stop_64 == top);
  EXPECT_EQ(sivotka::to_string(sivotka::max_stop), "100000000000000000000");
  EXPECT_THROW(sivotka::count_tuplets(1, 0, 100), std::invalid_argument);
  EXPECT_THROW(sivotka::count_tuplets(8, 0, 100), std::invalid_argument);
  EXPECT_THROW(sivotka::tuplets(0, 0, 100), std::invalid_argument);
  EXPECT_EQ(sivotka::count_primes(100, 99), 0u);
  EXPECT_TRUE(sivotka::primes(100, 99).empty());
  EXPECT_TRUE(sivotka::gaps(100, 99, 0).empty());
  // The last numbers below 2^64: the last prime, and none above it.
  EXPECT_EQ(sivotka::count_primes(last_prime + 1, top), 0u);
  EXPECT_EQ(sivotka::primes(last_prime, top), std::vector<std::uint64_t>{last_prime});
  sivotka::options o;
  o.segment_bytes = 3000;
  EXPECT_THROW(sivotka::run(o), std::invalid_argument);
  o = {};
  o.block_bytes = 1u << 15;
  EXPECT_THROW(sivotka::run(o), std::invalid_argument);
  o = {};
  o.presieve_limit = 29;
  EXPECT_THROW(sivotka::run(o), std::invalid_argument);
  o = {};
  o.count = 0x80;
  EXPECT_THROW(sivotka::run(o), std::invalid_argument);
  EXPECT_STREQ(sivotka::version(), "sivotka " SIVOTKA_TEST_VERSION);
}

TEST(LibraryApi, OneRuleForTheThreadCount) {
  // A negative count is refused by every call; a count above the processors
  // gets the processors (0 too).
  const std::function<void()> calls[] = {[] { sivotka::count_primes(0, 100, -1); },
                                         [] { sivotka::count_tuplets(2, 0, 100, -1); },
                                         [] { sivotka::primes(0, 100, -1); },
                                         [] { sivotka::tuplets(3, 0, 100, -2); },
                                         [] { sivotka::gaps(0, 100, 0, true, -1); },
                                         [] { sivotka::gaps(0, 100, 1ull << 40, false, -1); },
                                         [] {
                                           sivotka::options o;
                                           o.threads = -1;
                                           sivotka::run(o);
                                         }};
  for (const auto& call : calls) EXPECT_THROW(call(), std::invalid_argument);
  const auto processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (const int threads : {0, 100000}) {
    sivotka::options o;
    o.stop = 200'000'000;
    o.threads = threads;
    const sivotka::result r = sivotka::run(o);
    EXPECT_EQ(r.counts[0], 11078937u);
    EXPECT_LE(r.threads, processors) << threads;
    EXPECT_LE(r.threads_asked, processors) << threads;
    EXPECT_EQ(r.thread_error, 0);
  }
}

TEST(LibraryApi, CallsSideBySideOnThreads) {
  auto a = std::async(std::launch::async, [] { return sivotka::count_primes(0, 100'000'000, 1); });
  auto b = std::async(std::launch::async, [] {
    sivotka::iterator it(1'000'000'000'000ull);
    std::uint64_t sum = 0;
    // Each remainder is at most 999, so the sum stays below 10^9 and can't overflow.
    for (int i = 0; i < 1'000'000; ++i) sum += it.next_prime() % 1000;
    return sum;
  });
  auto c = std::async(std::launch::async, [] { return sivotka::count_primes(0, 100'000'000, 2); });
  EXPECT_EQ(a.get(), 5761455u);
  EXPECT_EQ(c.get(), 5761455u);
  // The same walk on this thread supplies the expected sum; it has its own iterator, as the task
  // may still be running.
  std::uint64_t sum = 0;
  sivotka::iterator it(1'000'000'000'000ull);
  for (int i = 0; i < 1'000'000; ++i) sum += it.next_prime() % 1000;
  EXPECT_EQ(b.get(), sum);
}

}  // namespace
