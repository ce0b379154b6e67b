// Reading the command line: sivotka bound [options].
#pragma once

#include <cstdint>

#include "sivotka/sivotka.hpp"

namespace sivotka {

// What the command line asks for: the library's run and the console's part.
struct ProgramOptions {
  options run;
  bool detail = false;               // -d: the time of each phase
  std::uint32_t presieve_value = 0;  // -r as given; 7 .. 23 or the default 13
};

inline constexpr std::uint32_t option_size_unit = 1024;  // -s0; -s14 is 16 MiB
inline constexpr std::int64_t max_threads = 4096;

extern const char usage_text[];

// 2 .. 19 arguments counting the program's name, the bound starting with a digit.
bool arguments_valid(int argc, const char* const* argv);

// The 64-bit reading: a decimal number with an optional fraction and exponent
// (e, E, d or D), truncated toward zero; plain digits are read exactly. A value
// of 2^63 or more gives INT64_MIN, which counts as no bound (stop 1).
std::int64_t read_bound_decimal(const char* text);
// The 32-bit reading: the leading digits, modulo 2^64, as a signed number.
std::int64_t read_bound_integer(const char* text);
// An option's number: white space, an optional sign, digits modulo 2^64.
std::int64_t read_option_value(const char* text);

// The range's end from the bound as read: a bound of 0 or less, or of 2^63
// and more (read as INT64_MIN), leaves the range at 1 .. 1. The primes are
// always counted.
void apply_bound(ProgramOptions& program, std::int64_t bound);

// Applies one option argument; false for an unknown or missing letter.
bool apply_option(ProgramOptions& program, const char* argument);
// Applies the options from the last argument down to argument 2, so a stored
// value takes effect from its leftmost occurrence; then repairs a block larger
// than the segment and a pre-sieve limit out of range. False when an
// argument is not an option.
bool apply_options(ProgramOptions& program, int argc, const char* const* argv);

}  // namespace sivotka
