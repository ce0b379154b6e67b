// The run sequence: outputs, buffers, ring, pattern, sieving primes, the
// segment loop, then the count lines and the time lines.
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

inline constexpr const char* kind_labels[7] = {
    "primes", "2-tuplets", "3-tuplets", "4-tuplets", "5-tuplets", "6-tuplets", "7-tuplets",
};

// The base of the byte that holds start, and the base of the first byte past
// the byte that holds stop (the byte with base b holds b + 7 .. b + 31).
std::uint64_t range_low(std::int64_t start);
std::uint64_t range_high(std::int64_t stop);

// Milliseconds of a steady clock; only differences, taken in signed 32-bit
// arithmetic, mean anything.
std::int32_t clock_ms();

void run_sieve(SieveContext& context);

}  // namespace sivotka
