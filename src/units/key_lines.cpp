/*
 * Turns the text of a key-line file into checked values, and formats the hexadecimal ones.
 * split_lines must fill the KeyLines first; take_line and take_number then consume its lines in
 * the order the caller asks for them, with next as the shared position. When one of these returns
 * false, the reason is in error, while the parse functions only return false and leave the message
 * to their caller.
 */
#include "units/key_lines.hpp"

#include <charconv>
#include <cstdio>

namespace sivotka {

bool split_lines(const std::string& text, KeyLines& in) {
  in.lines.clear();
  in.next = 0;
  if (text.empty() || text.back() != '\n') {
    in.error = "cut short (no line end at the end)";
    return false;
  }
  if (text.find('\r') != std::string::npos || text.find('\0') != std::string::npos) {
    in.error = "holds a carriage return or a NUL byte";
    return false;
  }
  std::size_t from = 0;
  // Each line end closes one line, so "a\nb\n" gives "a" and "b" with no empty line after them.
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    in.lines.push_back(text.substr(from, at - from));
  return true;
}

bool take_line(KeyLines& in, std::string_view key, int words, std::vector<std::string>& values) {
  values.clear();
  if (in.next >= in.lines.size()) {
    in.error = "ends before the line '" + std::string(key) + "'";
    return false;
  }
  const std::string& line = in.lines[in.next];
  const std::size_t number = in.next + 1;
  std::size_t from = 0;
  std::vector<std::string> parts;
  // Every single space separates, so "k 1  2" splits into "k", "1", "" and "2"; the empty part
  // makes the line unfit below, as does a space at either end.
  for (;;) {
    const std::size_t at = line.find(' ', from);
    parts.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  bool fits = !parts.empty() && parts[0] == key;
  for (const std::string& p : parts) fits = fits && !p.empty();
  // The key is one of the parts, hence the + 1.
  if (fits && words >= 0) fits = parts.size() == static_cast<std::size_t>(words) + 1;
  if (!fits) {
    in.error = "line " + std::to_string(number) + " is '" + line.substr(0, 80) + "', not '" + std::string(key) +
               (words > 0 ? " ...'" : "'");
    return false;
  }
  values.assign(parts.begin() + 1, parts.end());
  // Moves on only after a fit, so a refused line is still the next one.
  ++in.next;
  return true;
}

bool parse_decimal(const std::string& text, std::uint64_t& value) {
  // 2^64 − 1 has 20 digits. Larger numbers of 20 digits pass here and are refused by from_chars as
  // out of range.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  // from_chars stops at the first character that is no digit, so "12x" is caught by comparing end
  // with the end of the text.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parse_decimal(const std::string& text, uint128& value) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  // Above limit, or at it with a larger last digit, ten times the value
  // plus the digit would pass 2^128 − 1.
  constexpr uint128 limit = ~uint128{} / 10u;
  // 2^128 − 1 ends in 5: with v at limit a digit of 5 still fits, and 6 is refused.
  constexpr unsigned last_digit = static_cast<unsigned>((~uint128{} % 10u).low());
  uint128 v;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<unsigned>(c - '0');
    if (v > limit || (v == limit && digit > last_digit)) return false;
    v = v * 10u + digit;
  }
  // Assigned only once the whole text has passed, so a refused text leaves value as it was.
  value = v;
  return true;
}

bool parse_hex(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 16) return false;
  // from_chars would also take A to F; only the lower-case form that hex64 and hex32 write is
  // accepted.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// One number after the key, of the type of value.
template <typename Number>
static bool take_number_of(KeyLines& in, std::string_view key, Number& value) {
  std::vector<std::string> v;
  if (!take_line(in, key, 1, v)) return false;
  // take_line has already moved past the line here, so a bad number leaves next behind it.
  if (!parse_decimal(v[0], value)) {
    in.error = std::string(key) + " is not a number: " + v[0].substr(0, 40);
    return false;
  }
  return true;
}

bool take_number(KeyLines& in, std::string_view key, std::uint64_t& value) { return take_number_of(in, key, value); }
bool take_number(KeyLines& in, std::string_view key, uint128& value) { return take_number_of(in, key, value); }

std::string hex64(std::uint64_t value) {
  // 16 digits and the terminating NUL.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

}  // namespace sivotka
