// Reading the command line: sivotka bound [options].
#pragma once

#include <cstdint>

namespace sivotka {

struct SieveContext;

extern const char usage_text[];

// 2 .. 19 arguments counting the program's name, the bound starting with a digit.
bool arguments_valid(int argc, const char* const* argv);

// The 64-bit reading: a decimal number with an optional fraction and exponent
// (e, E, d or D), truncated toward zero; plain digits are read exactly. A value
// of 2^63 or more gives INT64_MIN, which adjust_stop ignores.
std::int64_t read_bound_decimal(const char* text);
// The 32-bit reading: the leading digits, modulo 2^64, as a signed number.
std::int64_t read_bound_integer(const char* text);
// An option's number: white space, an optional sign, digits modulo 2^64.
std::int64_t read_option_value(const char* text);

// Applies one option argument; false for an unknown or missing letter.
bool apply_option(SieveContext& context, const char* argument);
// Applies the options from the last argument down to argument 2, so a stored
// value takes effect from its leftmost occurrence; then repairs a block larger
// than the segment. False when an argument is not an option.
bool apply_options(SieveContext& context, int argc, const char* const* argv);

}  // namespace sivotka
