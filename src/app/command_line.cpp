#include "app/command_line.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

namespace sivotka {

// Made from the man page (doc/sivotka.1.in), which describes the options.
const char usage_text[] =
#include "app/usage_text.inc"
    ;

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Printable ASCII that is neither a letter, a digit nor the space.
static bool is_punctuation(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F && !is_digit(c) && !((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
}

bool arguments_valid(int argc, const char* const* argv) { return argc >= 2 && argc <= 19 && is_digit(argv[1][0]); }

static std::uint64_t accumulate_digits(const char*& p) {
  std::uint64_t value = 0;
  for (; is_digit(*p); ++p) value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  return value;
}

std::int64_t read_bound_integer(const char* text) { return static_cast<std::int64_t>(accumulate_digits(text)); }

std::int64_t read_bound_decimal(const char* text) {
  const char* p = text;
  bool exact = true;      // plain digits, read without rounding
  bool overflow = false;  // 2^63 or more
  std::uint64_t value = 0;
  for (; is_digit(*p); ++p) {
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    if (value > (0x7FFFFFFFFFFFFFFFull - digit) / 10) overflow = true;
    if (!overflow) value = value * 10 + digit;
  }
  if (*p == '.') {
    exact = false;
    for (++p; is_digit(*p); ++p) {
    }
  }
  // An exponent counts only with at least one digit.
  const char* const mantissa_end = p;
  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (is_digit(*q)) {
      exact = false;
      while (is_digit(*q)) ++q;
      p = q;
    }
  }
  if (exact) return overflow ? INT64_MIN : static_cast<std::int64_t>(value);
  // Only the matched text reaches strtod (which would also read hexadecimal
  // and more), with d taken as e.
  const auto length = static_cast<std::size_t>(p - text);
  std::string number(text, length);
  const auto e = static_cast<std::size_t>(mantissa_end - text);
  if (e < length) number[e] = 'e';
  const double d = std::strtod(number.c_str(), nullptr);
  if (!(d < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

std::int64_t read_option_value(const char* text) {
  while (is_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::uint64_t value = accumulate_digits(text);
  if (negative) value = 0 - value;
  return static_cast<std::int64_t>(value);
}

static bool in_range(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

bool apply_option(ProgramOptions& program, const char* argument) {
  if (argument[0] == '\0' || argument[1] == '\0') return false;
  const std::int64_t value = read_option_value(argument + 2);
  sivotka::options& o = program.run;
  switch (argument[1]) {
    case 'c': o.every_gap = true; return true;
    case 'd': program.detail = true; return true;
    case 'g':
      o.gaps = true;
      o.gap_threshold = static_cast<std::uint32_t>(value);
      return true;
    case 'j':
      if (in_range(value, 0, max_threads)) o.threads = static_cast<int>(value);
      return true;
    case 'n':
      if (value > 0) o.start = static_cast<std::uint64_t>(value);
      return true;
    case 'p':
      if (in_range(value, 1, kind_count)) o.write |= 1u << (value - 1);
      return true;
    case 'r': program.presieve_value = static_cast<std::uint32_t>(value); return true;
    case 's': {
      // The block size is the number behind the last punctuation character,
      // as in -s6;4; without one it equals the segment size.
      std::int64_t block = value;
      for (const char* c = argument + 2; *c != '\0'; ++c)
        if (is_punctuation(*c)) block = read_option_value(c + 1);
      if (in_range(value, 0, 14)) o.segment_bytes = option_size_unit << value;
      if (in_range(block, 0, 14)) o.block_bytes = option_size_unit << block;
      return true;
    }
    case 't':
      if (in_range(value, 1, kind_count)) o.count |= 1u << (value - 1);
      return true;
    default: return false;
  }
}

void apply_bound(ProgramOptions& program, std::int64_t bound) {
  program.run.stop = bound > 0 ? static_cast<std::uint64_t>(bound) : 1;
  program.run.count |= 1;
}

bool apply_options(ProgramOptions& program, int argc, const char* const* argv) {
  for (int i = argc - 1; i >= 2; --i)
    if (!apply_option(program, argv[i])) return false;
  // A segment holds whole blocks: a larger block raises the segment to its size.
  sivotka::options& o = program.run;
  if (o.block_bytes > o.segment_bytes) o.segment_bytes = o.block_bytes;
  // A pre-sieve limit outside 7 .. 23 gives the default.
  o.presieve_limit = program.presieve_value >= 7 && program.presieve_value <= 23 ? program.presieve_value : 13;
  return true;
}

}  // namespace sivotka
