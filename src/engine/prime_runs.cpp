#include "engine/prime_runs.hpp"

#include <cstddef>

#include "engine/range_bounds.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

void PrimeRuns::reserve(std::uint32_t capacity) {
  list_ = allocate_buffer<SievePrimeEntry>(capacity);
  capacity_ = capacity;
  count_ = 0;
  for (SievePrimeEntry*& run : runs_) run = list_.get();
}

void PrimeRuns::start(const uint128& wide_low, std::uint32_t long_max, std::uint32_t split, std::uint32_t span_below,
                      std::uint32_t span_above) {
  if (!wide_low.fits_uint64()) {
    start_above_2_64(div30(wide_low), long_max);
    group();
    return;
  }
  const std::uint64_t low = wide_low.low();
  const std::uint64_t t = isqrt(low + 1);
  SievePrimeEntry* e = begin();
  SievePrimeEntry* const last = end();
  // Primes whose square lies at or below the range start: the first multiple
  // in the range that the wheel represents. v <= 1 would put the multiple at
  // low + 1, in the byte before the range.
  for (; e != last && e->prime <= t; ++e) {
    const std::uint32_t p = e->prime;            // from 7 on
    const std::uint64_t low_cofactor = low / p;  // NOLINT(clang-analyzer-core.DivideZero)
    const auto r = static_cast<std::uint32_t>(low - low_cofactor * p);
    std::uint32_t v = p - r;
    if (v <= 1) v += p;
    const std::uint32_t c = wheel_class[p % 30];
    const std::uint32_t w = v + p * skip_count[c][v % 30];
    // low + w is a multiple of p, its cofactor low div p + (low mod p + w) / p,
    // which does not pass 2^64 as low + w may at the top.
    const std::uint32_t state =
        p <= long_max ? long_turn_state(low_cofactor + (r + w) / p) : 8 * c + wheel_class[w % 30];
    e->position = make_position(state, (w - 6) / 30);
  }
  // The others start at their square; the kernel leaves them alone until it
  // reaches the stretch that holds it.
  for (; e != last; ++e) {
    const std::uint64_t p = e->prime;
    const std::uint64_t span = 30ull * (p <= split ? span_below : span_above);
    const std::uint64_t offset = (p * p - low - 6) % span / 30;
    const std::uint32_t state = p <= long_max ? long_turn_state(p) : square_state[mod30(p)];
    e->position = make_position(state, static_cast<std::uint32_t>(offset));
  }
  group();
}

// The same for low = 30·low_byte above 2^64, in 64-bit arithmetic: every
// listed prime (below 2^27) has its square below low. With low_byte =
// a·p + b, low = 30ap + 30b = (30a + 30b div p)·p + 30b mod p: the
// remainder r of low is 30b mod p, and of its quotient only the residue
// modulo 210 is needed (the long-turn state), 30·(a mod 7) + 30b div p.
void PrimeRuns::start_above_2_64(std::uint64_t low_byte, std::uint32_t long_max) {
  for (SievePrimeEntry& e : *this) {
    const std::uint32_t p = e.prime;
    const std::uint64_t a = low_byte / p;
    const std::uint64_t b30 = 30 * (low_byte - a * p);  // below 30p < 2^32
    const auto r = static_cast<std::uint32_t>(b30 % p);
    std::uint32_t v = p - r;
    if (v <= 1) v += p;
    const std::uint32_t c = wheel_class[p % 30];
    const std::uint32_t w = v + p * skip_count[c][v % 30];
    const std::uint64_t cofactor_210 = 30 * (a % 7) + b30 / p + (r + w) / p;
    const std::uint32_t state = p <= long_max ? long_turn_state(cofactor_210) : 8 * c + wheel_class[w % 30];
    e.position = make_position(state, (w - 6) / 30);
  }
}

// Sorts the entries by residue class, stably (a counting sort through a
// copy), so that each class's run stays ascending, and sets the runs' bounds.
void PrimeRuns::group() {
  SievePrimeEntry* const first = begin();
  const std::size_t n = count_;
  std::size_t counts[9] = {};
  for (std::size_t i = 0; i < n; ++i) ++counts[wheel_class[first[i].prime % 30] + 1];
  for (std::uint32_t c = 0; c < 8; ++c) counts[c + 1] += counts[c];
  for (std::uint32_t c = 0; c <= 8; ++c) runs_[c] = first + counts[c];
  if (n == 0) return;
  const Buffer<SievePrimeEntry> copy = allocate_buffer<SievePrimeEntry>(n);
  for (std::size_t i = 0; i < n; ++i) copy[i] = first[i];
  for (std::size_t i = 0; i < n; ++i) first[counts[wheel_class[copy[i].prime % 30]]++] = copy[i];
}

}  // namespace sivotka
