// The crossing kernel against a reference that crosses one multiple at a
// time with plain arithmetic: for each prime the multiples p·w (w coprime to
// 30) from its current one until the first beyond the piece. Checked: every
// bit of the piece, the guard bytes around it, and every stored position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/crossing_kernel.hpp"
#include "engine/prime_runs.hpp"
#include "reference.hpp"
#include "test_support.hpp"

using sivotka::SievePrimeEntry;

using sivotka_test::uniform;

namespace {

// The order of the residues that number the wheel classes, and the bit of a
// byte that each residue has (31, that is 1, is the last bit).
constexpr std::uint32_t class_of_residue(std::uint64_t n) {
  switch (n % 30) {
    case 1: return 0;
    case 7: return 1;
    case 11: return 2;
    case 13: return 3;
    case 17: return 4;
    case 19: return 5;
    case 23: return 6;
    default: return 7;  // 29
  }
}
constexpr std::uint32_t bit_of(std::uint64_t n) { return (class_of_residue(n) + 7) % 8; }
constexpr bool coprime_to_30(std::uint64_t n) { return n % 2 != 0 && n % 3 != 0 && n % 5 != 0; }

constexpr std::uint32_t state_of(std::uint64_t p, std::uint64_t m) {
  return 8 * class_of_residue(p) + class_of_residue(m);
}
// A prime that crosses long turns (seven wheel turns, 210 cofactors) keeps
// the place of its cofactor w in the long turn instead: wheel turn w mod 210
// div 30 and w's own class.
constexpr std::uint32_t long_state_of(std::uint64_t w) {
  return static_cast<std::uint32_t>(8 * (w % 210 / 30)) + class_of_residue(w);
}
constexpr std::uint32_t position(std::uint32_t state, std::uint64_t offset) {
  return state << 24 | static_cast<std::uint32_t>(offset);
}

// The entries, with their positions, as one tier's runs by class.
void place_in_runs(sivotka::PrimeRuns& runs, const std::vector<SievePrimeEntry>& entries) {
  runs.reserve(static_cast<std::uint32_t>(entries.size()));
  for (const SievePrimeEntry& e : entries) runs.add(e.prime);
  for (std::size_t i = 0; i < entries.size(); ++i) runs.begin()[i].position = entries[i].position;
  runs.group();
}

struct Prime {
  std::uint64_t p;
  std::uint64_t w;  // the current multiple is p·w
};

struct KernelCase {
  std::uint64_t origin;  // a multiple of 30: byte 0 of the block stands for origin + 7 .. origin + 31
  std::uint32_t len;
  std::uint64_t x;
  std::vector<Prime> primes;                  // ascending
  std::vector<std::uint32_t> idle_positions;  // for the primes above √x: any position word
};

// The byte of the block that holds n, counted from byte 0 (n >= origin + 7).
std::uint64_t byte_of(const KernelCase& c, std::uint64_t n) { return (n - c.origin - 6) / 30; }

// Runs the kernel on the case and compares everything with the reference.
// With spill the bytes after the block belong to the same window: a prime up
// to len crosses on past the end until its next turn begins (a cofactor
// 1 mod 30), and its position is that turn's start. The primes up to
// long_max cross long turns: never a multiple with a cofactor divisible by 7
// (the pre-sieve clears those), and with spill (then 7p <= len) on to the
// next long turn's start, a cofactor 1 mod 210.
void check_kernel(const KernelCase& c, std::mt19937_64& rng, bool spill, std::uint32_t long_max) {
  constexpr std::uint32_t guard = 64;
  std::vector<std::uint8_t> buffer(c.len + 2 * guard + (spill ? c.len : 0));
  for (std::uint8_t& b : buffer) b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> expected = buffer;

  std::vector<SievePrimeEntry> entries;
  std::vector<std::uint32_t> expected_positions;
  const std::uint64_t root = reference::isqrt(c.x);
  std::size_t idle = 0;
  for (const Prime& prime : c.primes) {
    const std::uint64_t p = prime.p, m0 = p * prime.w;
    const bool long_turns = p <= long_max;
    const std::uint32_t start = position(long_turns ? long_state_of(prime.w) : state_of(p, m0), byte_of(c, m0));
    entries.push_back({static_cast<std::uint32_t>(p), start});
    if (p > root) {
      // Not taken in this block: the entry must stay as it is.
      const std::uint32_t any = c.idle_positions[idle++ % c.idle_positions.size()];
      entries.back().position = any;
      expected_positions.push_back(any);
      continue;
    }
    std::uint64_t w = prime.w;
    const bool spills = spill && p <= c.len;
    const std::uint64_t turn_cofactors = long_turns ? 210 : 30;
    for (;;) {
      const std::uint64_t m = p * w, byte = byte_of(c, m);
      const bool skipped = long_turns && w % 7 == 0;
      if (!skipped && byte >= c.len && (!spills || w % turn_cofactors == 1)) {
        expected_positions.push_back(position(long_turns ? long_state_of(w) : state_of(p, m), byte - c.len));
        break;
      }
      if (!skipped) expected[guard + byte] &= static_cast<std::uint8_t>(~(1u << bit_of(m)));
      do ++w;
      while (!coprime_to_30(w));
    }
  }
  sivotka::PrimeRuns runs;
  place_in_runs(runs, entries);
  sivotka::cross_piece(runs.runs(), buffer.data() + guard, c.len, c.x, long_max, spill ? c.len : 0);

  for (std::size_t i = 0; i < buffer.size(); ++i) {
    if (buffer[i] == expected[i]) continue;
    const bool inside = i >= guard && i < guard + c.len;
    ADD_FAILURE() << (inside ? "block byte " : "guard byte ") << static_cast<std::int64_t>(i) - guard << ": got "
                  << int{buffer[i]} << ", expected " << int{expected[i]};
    break;
  }
  // The runs hold the entries by class: each prime is looked up.
  for (std::size_t i = 0; i < c.primes.size(); ++i) {
    const auto e =
        std::find_if(runs.begin(), runs.end(), [&](const SievePrimeEntry& x) { return x.prime == c.primes[i].p; });
    ASSERT_NE(e, runs.end());
    EXPECT_EQ(e->position, expected_positions[i])
        << "prime " << c.primes[i].p << ", state " << (e->position >> 24) << " offset " << (e->position & 0xFFFFFF)
        << ", expected state " << (expected_positions[i] >> 24) << " offset " << (expected_positions[i] & 0xFFFFFF);
  }
}

std::uint64_t next_prime(std::uint64_t n) {
  while (!reference::is_prime(n)) ++n;
  return n;
}

// A multiple p·w whose byte lies in [first, end) of the block, w coprime to 30;
// near one of the ends of that interval or anywhere in it. False when the
// interval holds none.
bool pick_multiple(std::mt19937_64& rng, const KernelCase& c, std::uint64_t p, std::uint64_t first, std::uint64_t end,
                   std::uint64_t& w) {
  const std::uint64_t m_lo = c.origin + 6 + 30 * first + 1, m_hi = c.origin + 6 + 30 * end;  // m in [m_lo, m_hi)
  const std::uint64_t w_lo = (m_lo + p - 1) / p;
  if (w_lo * p >= m_hi) return false;
  const std::uint64_t w_hi = (m_hi - 1) / p;
  switch (rng() % 4) {
    case 0: w = w_lo; break;
    case 1: w = w_hi; break;
    default: w = uniform(rng, w_lo, w_hi);
  }
  for (std::uint64_t up = w; up <= w_hi; ++up)
    if (coprime_to_30(up)) return w = up, true;
  for (std::uint64_t down = w; down >= w_lo && down > 0; --down)
    if (coprime_to_30(down)) return w = down, true;
  return false;
}

// The medium primes reach 83886074: beyond it a prime's step could outgrow
// the 24-bit offset of its position.
constexpr std::uint64_t largest_medium_prime = 83886074;

KernelCase random_case(std::mt19937_64& rng) {
  KernelCase c;
  c.origin = uniform(rng, 0, std::uint64_t{1} << 50) * 30;
  switch (rng() % 6) {
    case 0: c.len = static_cast<std::uint32_t>(uniform(rng, 1, 5)); break;
    case 1: c.len = static_cast<std::uint32_t>(uniform(rng, 6, 200)); break;
    case 2: c.len = 1u << uniform(rng, 10, 16); break;
    default: c.len = static_cast<std::uint32_t>(uniform(rng, 1, 65536));
  }
  // Primes spread over the magnitudes, from 11 up; 11 and 13 are sieving
  // primes when the pre-sieve stops at 7 or 11.
  std::set<std::uint64_t> chosen;
  const std::uint64_t count = uniform(rng, 1, 60);
  for (std::uint64_t i = 0; i < count; ++i) {
    const double e =
        std::log(11.0) + (std::log(double(largest_medium_prime)) - std::log(11.0)) * double(rng() % 1000000) / 1e6;
    const std::uint64_t p = next_prime(std::max<std::uint64_t>(11, static_cast<std::uint64_t>(std::exp(e))));
    if (p <= largest_medium_prime) chosen.insert(p);
  }
  if (rng() % 3 == 0) chosen.insert(uniform(rng, 0, 1) == 0 ? 11 : 13);
  for (std::uint64_t p : chosen) {
    const std::uint64_t q = p / 15, largest_step = 3 * q + 3;
    std::uint64_t w = 0;
    bool ok;
    if (p <= 2ull * c.len) {
      // A prime with many multiples per block always arrives with its next
      // multiple inside the block.
      ok = pick_multiple(rng, c, p, 0, c.len, w);
    } else if (rng() % 3 == 0) {
      // At or just beyond the block's end: the offset only drops by len.
      ok = pick_multiple(rng, c, p, c.len, c.len + largest_step, w);
    } else {
      // Anywhere a position can lead: inside the block (a fresh prime) or up
      // to one step beyond its start.
      ok = pick_multiple(rng, c, p, 0, std::max<std::uint64_t>(c.len, largest_step), w);
    }
    if (ok) c.primes.push_back({p, w});
  }
  if (c.primes.empty()) {
    std::uint64_t w = 0;
    pick_multiple(rng, c, 11, 0, c.len + 3, w);
    c.primes.push_back({11, w});
  }
  const std::uint64_t largest = c.primes.back().p;
  const std::uint64_t most = 4294967294ull * 4294967294ull;
  if (c.primes.size() > 1 && rng() % 3 == 0) {
    // A bound that leaves out the primes from some index on.
    const std::size_t k = uniform(rng, 0, c.primes.size() - 2);
    const std::uint64_t below = c.primes[k].p, above = c.primes[k + 1].p;
    c.x = uniform(rng, below * below, above * above - 1);
  } else {
    c.x = rng() % 4 == 0 ? most : uniform(rng, largest * largest, most);
  }
  for (int i = 0; i < 4; ++i) c.idle_positions.push_back(static_cast<std::uint32_t>(rng()));
  return c;
}

}  // namespace

TEST(CrossingKernel, RandomPrimesStatesAndOffsetsMatchReference) {
  std::mt19937_64 rng(16384);
  std::set<std::uint32_t> states_unrolled, states_checked;  // states of primes below / above 2·len
  std::set<std::uint32_t> long_states_spilled, long_states_checked;
  int beyond_end = 0;
  for (int n = 0; n < 400; ++n) {
    const KernelCase c = random_case(rng);
    SCOPED_TRACE("case " + std::to_string(n) + ": len " + std::to_string(c.len) + ", x " + std::to_string(c.x));
    for (const Prime& prime : c.primes) {
      if (prime.p * prime.p > c.x) continue;
      const std::uint32_t state = state_of(prime.p, prime.p * prime.w);
      (prime.p <= 2ull * c.len ? states_unrolled : states_checked).insert(state);
      if (byte_of(c, prime.p * prime.w) >= c.len) ++beyond_end;
    }
    for (const bool spill : {false, true}) {
      // Wheel turns for every prime, long turns up to a bound: past the end
      // only those with 7p <= len do (the engine's pieces and parts keep it).
      const std::uint32_t len7 = c.len / 7;
      std::uint32_t long_max = 0;
      switch (rng() % 4) {
        case 0: break;
        case 1: long_max = len7; break;
        case 2: long_max = static_cast<std::uint32_t>(uniform(rng, 0, len7)); break;
        default: long_max = spill ? len7 : static_cast<std::uint32_t>(largest_medium_prime);
      }
      for (const Prime& prime : c.primes)
        if (prime.p <= long_max && prime.p * prime.p <= c.x)
          (spill ? long_states_spilled : long_states_checked).insert(long_state_of(prime.w));
      SCOPED_TRACE(std::string(spill ? "past the end" : "to the end") + ", long turns up to " +
                   std::to_string(long_max));
      check_kernel(c, rng, spill, long_max);
    }
    if (testing::Test::HasFailure()) break;
  }
  // The cases reach every state on both paths and offsets beyond the block,
  // and every place of a long turn (multiples of 7 included) on both.
  EXPECT_EQ(states_unrolled.size(), 64u);
  EXPECT_EQ(states_checked.size(), 64u);
  EXPECT_EQ(long_states_spilled.size(), 56u);
  EXPECT_EQ(long_states_checked.size(), 56u);
  EXPECT_GT(beyond_end, 100);
}

// 11 from its square 121 with the origin 0, over a block of 16384 bytes and
// up to x = 491521: 11914 multiples, the next one 491557 (byte 1 of the next
// block, state 17).
TEST(CrossingKernel, ElevenOverAWholeBlock) {
  std::vector<std::uint8_t> block(16384, 0xFF);
  sivotka::PrimeRuns runs;
  place_in_runs(runs, {{11, 16u << 24 | 3}});
  sivotka::cross_piece(runs.runs(), block.data(), 16384, 491521, 0, 0);
  std::uint64_t cleared = 0;
  for (std::uint8_t b : block) cleared += 8 - static_cast<std::uint64_t>(__builtin_popcount(b));
  EXPECT_EQ(cleared, 11914u);
  EXPECT_EQ(runs.begin()->position, 17u << 24 | 1);
  EXPECT_EQ(block[3] & 0x80, 0);  // 121 = 90 + 31
  EXPECT_EQ(block[4] & 0x20, 0);  // 143 = 120 + 23
}
