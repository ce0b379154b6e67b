// The line format shared by the plan and the unit summaries: one record per
// line, a key and its values separated by single spaces, numbers in decimal
// (identifiers in hexadecimal). Read strictly: a line that does not have the
// expected key and shape is an error, so a damaged file is never half-read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sivotka/uint128.hpp"

namespace sivotka {

struct KeyLines {
  std::vector<std::string> lines;  // without their line ends
  std::size_t next = 0;            // the line read next
  std::string error;               // the first thing that did not fit
};

// Splits text at "\n"; text that does not end with one is refused (a file
// cut short), as is a carriage return or a NUL byte anywhere.
bool split_lines(const std::string& text, KeyLines& in);

// The next line's words behind its key, which must be key, and of which there
// must be `words` (any number when words is -1).
bool take_line(KeyLines& in, std::string_view key, int words, std::vector<std::string>& values);

// Decimal digits, the whole text, without a leading zero (but for "0"):
// false for anything else or a number the type does not hold.
bool parse_decimal(const std::string& text, std::uint64_t& value);
bool parse_decimal(const std::string& text, uint128& value);
bool parse_hex(const std::string& text, std::uint64_t& value);
// The next line "key N" with a decimal N.
bool take_number(KeyLines& in, std::string_view key, std::uint64_t& value);
bool take_number(KeyLines& in, std::string_view key, uint128& value);

std::string hex64(std::uint64_t value);  // 16 digits
std::string hex32(std::uint32_t value);  // 8 digits

}  // namespace sivotka
