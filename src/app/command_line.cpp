#include "app/command_line.hpp"

#include <algorithm>

#include "sivotka/uint128.hpp"

namespace sivotka {

// Made from the man page (doc/sivotka.1.in), which describes the options.
const char usage_text[] =
#include "app/usage_text.inc"
    ;

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Printable ASCII that is neither a letter, a digit nor the space.
static bool is_punctuation(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and pass for values below 0x20.
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F && !is_digit(c) && !((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
}

bool arguments_valid(int argc, const char* const* argv) { return argc >= 2 && argc <= 19 && is_digit(argv[1][0]); }

// Moves the caller's pointer past the digits. No digit gives 0, and a long number wraps modulo
// 2^64.
static std::uint64_t accumulate_digits(const char*& p) {
  std::uint64_t value = 0;
  for (; is_digit(*p); ++p) value = value * 10 + static_cast<std::uint64_t>(*p - '0');
  return value;
}

// The leading digits, exactly: false when they are more than max_stop. A
// value up to max_stop (at most 10^20) times ten plus a digit stays far
// below 2^128.
static bool exact_digits(const char*& p, uint128& value) {
  value = 0;
  bool fits = true;
  for (; is_digit(*p); ++p) {
    if (fits) value = value * 10u + static_cast<unsigned>(*p - '0');
    if (value > max_stop) fits = false;
  }
  return fits;
}

bool read_bound_integer(const char* text, uint128& bound) {
  uint128 value;
  if (!exact_digits(text, value)) return false;
  bound = value;
  return true;
}

namespace {

// A decimal number as its significant digits (the first of them not 0) and
// the place of its point: the number is 0.d1 d2 d3 .. · 10^point. Only the
// first digits are kept: a number with more than 21 digits before its
// point is at least 10^21, above max_stop whatever follows.
struct DecimalDigits {
  static constexpr int kept = 21;
  char digits[kept] = {};
  int count = 0;           // digits kept
  std::int64_t point = 0;  // kept within ±2^40, far beyond any that matters
  bool any_nonzero = false;

  void take(char c, bool before_point) {
    if (!any_nonzero && c == '0') {
      // A leading zero: before the point it changes nothing, after it the
      // point moves one place to the left of the digits to come.
      if (!before_point) point = std::max<std::int64_t>(point - 1, -(std::int64_t{1} << 40));
      return;
    }
    any_nonzero = true;
    if (count < kept) digits[count++] = c;
    if (before_point) point = std::min<std::int64_t>(point + 1, std::int64_t{1} << 40);
  }
};

}  // namespace

bool read_bound_decimal(const char* text, uint128& bound) {
  const char* p = text;
  DecimalDigits d;
  for (; is_digit(*p); ++p) d.take(*p, true);
  if (*p == '.')
    for (++p; is_digit(*p); ++p) d.take(*p, false);
  // An exponent counts only with at least one digit; d and D are taken like e.
  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    const char* q = p + 1;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    std::int64_t exponent = 0;
    for (; is_digit(*q); ++q) exponent = std::min<std::int64_t>(exponent * 10 + (*q - '0'), std::int64_t{1} << 40);
    d.point += negative ? -exponent : exponent;
  }
  // Truncated toward zero: the digits before the point, and zeros for the
  // places the kept digits do not reach. Past 21 places the number is at
  // least 10^21, above max_stop; up to 21, uint128 holds it exactly.
  uint128 value;
  if (d.any_nonzero && d.point > 0) {
    if (d.point > DecimalDigits::kept) return false;
    for (std::int64_t i = 0; i < d.point; ++i)
      value = value * 10u + static_cast<unsigned>(i < d.count ? d.digits[i] - '0' : 0);
    if (value > max_stop) return false;
  }
  bound = value;
  return true;
}

std::int64_t read_option_value(const char* text) {
  while (is_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::uint64_t value = accumulate_digits(text);
  // Unsigned negation wraps, so -5 becomes 2^64 − 5 and the cast returns −5.
  if (negative) value = 0 - value;
  return static_cast<std::int64_t>(value);
}

bool read_start_value(const char* text, uint128& start) {
  while (is_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint128 value;
  // A negative number of any size is below 1: it sets no start.
  const bool fits = exact_digits(text, value);
  if (negative) {
    start = 0;
    return true;
  }
  if (!fits) return false;
  start = value;
  return true;
}

static bool in_range(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

bool apply_option(ProgramOptions& program, const char* argument) {
  if (argument[0] == '\0' || argument[1] == '\0') return false;
  const std::int64_t value = read_option_value(argument + 2);  // the others' numbers, modulo 2^64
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
    case 'n': {
      uint128 start;
      if (!read_start_value(argument + 2, start))
        program.start_above_limit = argument;
      else if (start > 0)
        o.start = start;
      return true;
    }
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

void apply_bound(ProgramOptions& program, const uint128& bound) {
  program.run.stop = bound > 0u ? bound : uint128{1u};
  program.run.count |= 1;
}

bool apply_options(ProgramOptions& program, int argc, const char* const* argv) {
  // Going right to left lets the leftmost option overwrite: -n5 -n7 starts at 5.
  for (int i = argc - 1; i >= 2; --i)
    if (!apply_option(program, argv[i])) return false;
  // A segment holds whole blocks: a larger block raises the segment to its size.
  sivotka::options& o = program.run;
  // Must wait until every option is in. After -s2;5 the segment grows from 4 KB to the block's 32
  // KB.
  if (o.block_bytes > o.segment_bytes) o.segment_bytes = o.block_bytes;
  // A pre-sieve limit outside 7 .. 23 gives the default.
  o.presieve_limit = program.presieve_value >= 7 && program.presieve_value <= 23 ? program.presieve_value : 13;
  return true;
}

}  // namespace sivotka
