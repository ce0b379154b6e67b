// The iterator against the reference's primes: both directions, jumps, the
// borders of its stretches, its ends, and what is left of it after a move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "library/iterator_internals.hpp"
#include "reference.hpp"
#include "sivotka/sivotka.hpp"
#include "test_support.hpp"

namespace {

constexpr std::uint64_t top = 18446744073709551615ull;  // 2^64 − 1
constexpr std::uint64_t last_prime = top - 58;          // 2^64 − 59, the largest prime below 2^64
constexpr std::uint64_t two63 = 9223372036854775808ull;

// Where the iterator should stand, from the sorted primes of a window: at a
// place just below `at`, or on the prime `at`.
struct Model {
  const std::vector<std::uint64_t>* primes;
  std::uint64_t at;
  bool on_prime = false;

  std::uint64_t next() {
    const auto i = on_prime ? std::upper_bound(primes->begin(), primes->end(), at)
                            : std::lower_bound(primes->begin(), primes->end(), at);
    EXPECT_NE(i, primes->end()) << "the walk left the window";
    at = *i;
    on_prime = true;
    return at;
  }
  std::uint64_t prev() {
    const auto i = std::lower_bound(primes->begin(), primes->end(), at);
    EXPECT_NE(i, primes->begin()) << "the walk left the window";
    at = *(i - 1);
    on_prime = true;
    return at;
  }
};

// Every stretch and every turn of direction sets up an engine (a second or
// so at the top, for the sieving primes up to √stop): the windows with the
// shortest stretches are short, those high up have few stretches (10^18's
// only the walks'), and their walks few legs. 0 stands for the default
// stretches.
struct Window {
  std::uint64_t lo, hi;
  std::vector<std::uint64_t> stretches;  // for the walks through the whole window
  std::vector<std::uint64_t> walk_stretches;
  int legs;
};

// Windows low down (with 2, 3 and 5), across 2^32, high up, across 2^63 and
// at the top (whose stretches end at 2^64 − 1).
const Window windows[] = {
    {0, 2'500, {2, 1, 7, 30, 61, 0}, {1, 0}, 30},
    {0, 1'000'000, {20'000, 0}, {20'000, 0}, 60},
    {4'294'960'000ull, 4'294'975'000ull, {61, 30, 1000, 0}, {30, 0}, 40},
    {1'000'000'000'000'000'000ull, 1'000'000'000'000'012'000ull, {}, {0}, 8},
    {two63 - 6'000, two63 + 6'000, {}, {0}, 5},
    {top - 12'000, top, {6000}, {0}, 5},
};

TEST(Iterator, BothWaysAcrossStretchBorders) {
  // Stretches of a few numbers put borders everywhere: on a prime, just
  // below one, between twins; a stretch that began a number or two late, or
  // ended early, loses primes here. (The stretches of 2 come first: with
  // stretches of 1 and one number lost per border, no prime but 3 is ever
  // found again.)
  for (const Window& w : windows) {
    const std::vector<std::uint64_t> primes = reference::PrimeWindow(w.lo, w.hi).primes();
    ASSERT_GT(primes.size(), 200u);
    for (const std::uint64_t stretch : w.stretches) {
      SCOPED_TRACE(testing::Message() << "window from " << w.lo << ", stretch " << stretch);
      // Forward from the window's start through its last prime.
      sivotka::iterator up(w.lo);
      if (stretch != 0) sivotka::iterator_internals::set_stretch(up, stretch);
      for (const std::uint64_t p : primes) ASSERT_EQ(up.next_prime(), p);
      // Backward from the window's end through its first prime (2^64 − 1
      // is no prime: from there, at the top).
      sivotka::iterator down(w.hi == top ? top : w.hi + 1);
      if (stretch != 0) sivotka::iterator_internals::set_stretch(down, stretch);
      for (auto p = primes.rbegin(); p != primes.rend(); ++p) ASSERT_EQ(down.prev_prime(), *p);
    }
  }
}

TEST(Iterator, RandomWalksAndJumps) {
  // Runs of next_prime() and prev_prime() of random lengths, turning inside
  // buffers and at their ends, and jumps to any number of the window.
  std::mt19937_64 rng(28);
  for (const Window& w : windows) {
    const std::vector<std::uint64_t> primes = reference::PrimeWindow(w.lo, w.hi).primes();
    // Walks keep a quarter of the primes from the window's ends, and are
    // shorter than that.
    const std::size_t margin = primes.size() / 4;
    const std::uint64_t inner_lo = primes[margin], inner_hi = primes[primes.size() - margin];
    for (const std::uint64_t stretch : w.walk_stretches) {
      SCOPED_TRACE(testing::Message() << "window from " << w.lo << ", stretch " << stretch);
      const std::uint64_t start = sivotka_test::uniform(rng, inner_lo, inner_hi);
      sivotka::iterator it(start);
      if (stretch != 0) sivotka::iterator_internals::set_stretch(it, stretch);
      Model model{&primes, start};
      for (int leg = 0; leg < w.legs; ++leg) {
        const int kind = static_cast<int>(rng() % 5);
        if (kind == 0) {
          const std::uint64_t to = sivotka_test::uniform(rng, inner_lo, inner_hi);
          it.jump_to(to);
          model = Model{&primes, to};
          continue;
        }
        // Turn back towards the middle when a walk nears the window's ends.
        const bool up = model.at < inner_lo ? true : model.at > inner_hi ? false : kind % 2 == 1;
        const int steps = static_cast<int>(rng() % margin);
        for (int i = 0; i < steps; ++i)
          ASSERT_EQ(up ? it.next_prime() : it.prev_prime(), up ? model.next() : model.prev());
      }
    }
  }
}

TEST(Iterator, TheEnds) {
  // Below 2 there is nothing: 0, and the iterator stands before 2.
  for (const std::uint64_t start : {0ull, 1ull, 2ull}) {
    sivotka::iterator it(start);
    EXPECT_EQ(it.prev_prime(), 0u) << start;
    EXPECT_EQ(it.prev_prime(), 0u) << start;
    EXPECT_EQ(it.next_prime(), 2u) << start;
    EXPECT_EQ(it.next_prime(), 3u) << start;
  }
  sivotka::iterator low;
  EXPECT_EQ(low.next_prime(), 2u);
  EXPECT_EQ(low.next_prime(), 3u);
  EXPECT_EQ(low.next_prime(), 5u);
  EXPECT_EQ(low.prev_prime(), 3u);
  EXPECT_EQ(low.prev_prime(), 2u);
  EXPECT_EQ(low.prev_prime(), 0u);
  EXPECT_EQ(low.next_prime(), 2u);
  sivotka::iterator seven(7);
  EXPECT_EQ(seven.prev_prime(), 5u);
  seven.jump_to(7);
  EXPECT_EQ(seven.next_prime(), 7u);

  // At the top: no prime above the last one; the iterator stays on it.
  sivotka::iterator high(last_prime);
  EXPECT_EQ(high.next_prime(), last_prime);
  EXPECT_THROW(high.next_prime(), std::out_of_range);
  EXPECT_THROW(high.next_prime(), std::out_of_range);
  EXPECT_LT(high.prev_prime(), last_prime);
  EXPECT_EQ(high.next_prime(), last_prime);
  // From just above the last prime, and from 2^64 − 1: none above, the last
  // one below, and after a failed next_prime() the iterator goes on from
  // where it stood.
  sivotka::iterator beyond(last_prime + 1);
  EXPECT_THROW(beyond.next_prime(), std::out_of_range);
  EXPECT_EQ(beyond.prev_prime(), last_prime);
  EXPECT_EQ(beyond.prev_prime(), top - 82);
  EXPECT_EQ(beyond.next_prime(), last_prime);
  EXPECT_THROW(beyond.next_prime(), std::out_of_range);
  beyond.jump_to(top);
  EXPECT_EQ(beyond.prev_prime(), last_prime);
}

TEST(Iterator, MovedFrom) {
  // Making one is cheap and cannot throw; moving keeps the buffer with the
  // iterator that takes it, and leaves the other one throwing until it is
  // assigned to or jumps (the sanitizers see any read of freed memory here).
  static_assert(std::is_nothrow_constructible_v<sivotka::iterator, std::uint64_t>);
  static_assert(std::is_nothrow_move_constructible_v<sivotka::iterator>);
  static_assert(std::is_nothrow_move_assignable_v<sivotka::iterator>);
  sivotka::iterator fresh(top);  // nothing sieved before use

  sivotka::iterator a(100);
  EXPECT_EQ(a.next_prime(), 101u);
  {
    sivotka::iterator b(std::move(a));
    EXPECT_EQ(b.next_prime(), 103u);
    EXPECT_EQ(b.prev_prime(), 101u);
    EXPECT_THROW(a.next_prime(), std::logic_error);
  }
  EXPECT_THROW(a.next_prime(), std::logic_error);
  EXPECT_THROW(a.prev_prime(), std::logic_error);
  a = sivotka::iterator(1000);
  EXPECT_EQ(a.next_prime(), 1009u);

  // A fresh one and a drained one, moved and then used.
  sivotka::iterator never_used(50);
  sivotka::iterator c(std::move(never_used));
  EXPECT_THROW(never_used.next_prime(), std::logic_error);
  EXPECT_EQ(c.next_prime(), 53u);
  sivotka::iterator drained(last_prime);
  EXPECT_EQ(drained.next_prime(), last_prime);
  EXPECT_THROW(drained.next_prime(), std::out_of_range);
  sivotka::iterator d = std::move(drained);
  EXPECT_THROW(drained.prev_prime(), std::logic_error);
  EXPECT_THROW(d.next_prime(), std::out_of_range);

  // Assignment from another, to itself, and a jump bring it back.
  sivotka::iterator e(10);
  EXPECT_EQ(e.next_prime(), 11u);
  a = std::move(e);
  EXPECT_EQ(a.next_prime(), 13u);
  EXPECT_THROW(e.next_prime(), std::logic_error);
  sivotka::iterator& self = a;
  a = std::move(self);
  EXPECT_EQ(a.next_prime(), 17u);
  e.jump_to(20);
  EXPECT_EQ(e.next_prime(), 23u);
  EXPECT_EQ(e.prev_prime(), 19u);
}

}  // namespace
