// Reading the command line: sivotka bound [options].
#pragma once

#include <cstdint>

#include "sivotka/sivotka.hpp"
#include "sivotka/uint128.hpp"

namespace sivotka {

// What the command line asks for: the library's run and the console's part.
struct ProgramOptions {
  options run;
  bool detail = false;               // -d: the time of each phase
  std::uint32_t presieve_value = 0;  // -r as given; 7 .. 23 or the default 13
  // An -n whose number lies above max_stop (the argument), which the
  // program refuses; null when none did.
  const char* start_above_limit = nullptr;
};

inline constexpr std::uint32_t option_size_unit = 1024;  // -s0; -s14 is 16 MiB
inline constexpr std::int64_t max_threads = 4096;

extern const char usage_text[];

// 2 .. 19 arguments counting the program's name, the bound starting with a digit.
bool arguments_valid(int argc, const char* const* argv);

// The bound and the start are read exactly and refused above max_stop,
// the largest stop of the library's runs; the readers hold every number up
// to 10^20.
static_assert(max_stop <= uint128{10000000000ull} * 10000000000ull);

// The 64-bit reading: a decimal number with an optional fraction and exponent
// (e, E, d or D), up to the first character that does not fit, truncated
// toward zero: exactly, in integer arithmetic, so that 1e20 and
// 100000000000000000000 are the same bound. False when the value lies above
// max_stop (bound then unchanged).
bool read_bound_decimal(const char* text, uint128& bound);
// The 32-bit reading: the leading digits; false above max_stop.
bool read_bound_integer(const char* text, uint128& bound);
// An option's number: white space, an optional sign, digits modulo 2^64.
std::int64_t read_option_value(const char* text);
// The number of -n, read as an option's number but exactly: 0 for a
// negative one (which sets no start); false when it lies above max_stop.
bool read_start_value(const char* text, uint128& start);

// The range's end from the bound as read: a bound of 0 leaves the range at
// 1 .. 1. The primes are always counted.
void apply_bound(ProgramOptions& program, const uint128& bound);

// Applies one option argument; false for an unknown or missing letter. An
// -n above max_stop is noted in start_above_limit and sets nothing.
bool apply_option(ProgramOptions& program, const char* argument);
// Applies the options from the last argument down to argument 2, so a stored
// value takes effect from its leftmost occurrence; then repairs a block larger
// than the segment and a pre-sieve limit out of range. False when an
// argument is not an option.
bool apply_options(ProgramOptions& program, int argc, const char* const* argv);

}  // namespace sivotka
