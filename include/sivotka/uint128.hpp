// sivotka::uint128: the library's number for bounds and primes above 2^64.
//
// An unsigned integer of 128 bits with the arithmetic of the built-in unsigned
// types (every operation wraps modulo 2^128), the same in 64-bit and 32-bit
// builds: compilers for 32-bit x86 have no 128-bit integer of their own. It is
// a literal type, so every operation below works in constant expressions too.
//
//   sivotka::uint128 x = sivotka::to_uint128("100000000000000000000");  // 10^20
//   sivotka::uint128 y = x - 1000000, z = x / 7;
//   std::string s = sivotka::to_string(z % 1000);
//   bool high = x > UINT64_MAX;   // comparisons mix with built-in integers
//
// A built-in integer converts to it implicitly (a negative one as the built-in
// unsigned types convert it: modulo 2^128); the conversion back to 64 bits is
// explicit and keeps the low 64 bits, as a cast between unsigned types does.
// Where the compiler has `unsigned __int128`, both convert into each other.
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace sivotka {

#if defined(__SIZEOF_INT128__)
// The compiler's own 128-bit integer, where it has one (an extension, hence
// the marker that keeps pedantic warnings quiet in the callers' builds).
__extension__ using native_uint128 = unsigned __int128;
#endif

namespace detail {
// The high word of a built-in integer widened to 128 bits.
template <typename T>
constexpr std::uint64_t sign_word(T value) noexcept {
  if constexpr (std::is_signed_v<T>) return value < 0 ? ~std::uint64_t{0} : 0;
  return 0;
}
}  // namespace detail

class uint128 {
 public:
  constexpr uint128() noexcept = default;
  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  constexpr uint128(T value) noexcept  // NOLINT(google-explicit-constructor): an integer is a number
      : high_(detail::sign_word(value)), low_(static_cast<std::uint64_t>(value)) {}
#if defined(__SIZEOF_INT128__)
  constexpr uint128(native_uint128 value) noexcept  // NOLINT(google-explicit-constructor)
      : high_(static_cast<std::uint64_t>(value >> 64)), low_(static_cast<std::uint64_t>(value)) {}
  explicit constexpr operator native_uint128() const noexcept {
    return static_cast<native_uint128>(high_) << 64 | low_;
  }
#endif

  // high · 2^64 + low.
  static constexpr uint128 from_parts(std::uint64_t high, std::uint64_t low) noexcept {
    uint128 r;
    r.high_ = high;
    r.low_ = low;
    return r;
  }
  constexpr std::uint64_t high() const noexcept { return high_; }
  constexpr std::uint64_t low() const noexcept { return low_; }
  // Whether the value fits into 64 bits, and so converts without loss.
  constexpr bool fits_uint64() const noexcept { return high_ == 0; }

  explicit constexpr operator std::uint64_t() const noexcept { return low_; }
  explicit constexpr operator bool() const noexcept { return (high_ | low_) != 0; }

  friend constexpr bool operator==(const uint128&, const uint128&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const uint128& a, const uint128& b) noexcept {
    if (a.high_ != b.high_) return a.high_ <=> b.high_;
    return a.low_ <=> b.low_;
  }

  friend constexpr uint128 operator+(const uint128& a, const uint128& b) noexcept {
    const std::uint64_t low = a.low_ + b.low_;
    return from_parts(a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low);
  }
  friend constexpr uint128 operator-(const uint128& a, const uint128& b) noexcept {
    return from_parts(a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_);
  }
  friend constexpr uint128 operator*(const uint128& a, const uint128& b) noexcept {
    // The low 128 bits of the product: the full product of the low words,
    // and the cross products' low words shifted up by 64.
    const uint128 low = multiply(a.low_, b.low_);
    return from_parts(low.high_ + a.high_ * b.low_ + a.low_ * b.high_, low.low_);
  }
  constexpr uint128 operator-() const noexcept { return uint128{} - *this; }
  constexpr uint128 operator~() const noexcept { return from_parts(~high_, ~low_); }

  friend constexpr uint128 operator&(const uint128& a, const uint128& b) noexcept {
    return from_parts(a.high_ & b.high_, a.low_ & b.low_);
  }
  friend constexpr uint128 operator|(const uint128& a, const uint128& b) noexcept {
    return from_parts(a.high_ | b.high_, a.low_ | b.low_);
  }
  friend constexpr uint128 operator^(const uint128& a, const uint128& b) noexcept {
    return from_parts(a.high_ ^ b.high_, a.low_ ^ b.low_);
  }
  // Shifts by 128 or more give 0, unlike the built-in types' undefined ones.
  friend constexpr uint128 operator<<(const uint128& a, unsigned n) noexcept {
    if (n >= 128) return {};
    if (n >= 64) return from_parts(a.low_ << (n - 64), 0);
    if (n == 0) return a;
    return from_parts(a.high_ << n | a.low_ >> (64 - n), a.low_ << n);
  }
  friend constexpr uint128 operator>>(const uint128& a, unsigned n) noexcept {
    if (n >= 128) return {};
    if (n >= 64) return from_parts(0, a.high_ >> (n - 64));
    if (n == 0) return a;
    return from_parts(a.high_ >> n, a.low_ >> n | a.high_ << (64 - n));
  }

  constexpr uint128& operator+=(const uint128& b) noexcept { return *this = *this + b; }
  constexpr uint128& operator-=(const uint128& b) noexcept { return *this = *this - b; }
  constexpr uint128& operator*=(const uint128& b) noexcept { return *this = *this * b; }
  constexpr uint128& operator/=(const uint128& b);
  constexpr uint128& operator%=(const uint128& b);
  constexpr uint128& operator&=(const uint128& b) noexcept { return *this = *this & b; }
  constexpr uint128& operator|=(const uint128& b) noexcept { return *this = *this | b; }
  constexpr uint128& operator^=(const uint128& b) noexcept { return *this = *this ^ b; }
  constexpr uint128& operator<<=(unsigned n) noexcept { return *this = *this << n; }
  constexpr uint128& operator>>=(unsigned n) noexcept { return *this = *this >> n; }
  constexpr uint128& operator++() noexcept { return *this += 1u; }
  constexpr uint128& operator--() noexcept { return *this -= 1u; }
  constexpr uint128 operator++(int) noexcept {
    const uint128 old = *this;
    ++*this;
    return old;
  }
  constexpr uint128 operator--(int) noexcept {
    const uint128 old = *this;
    --*this;
    return old;
  }

  // The full 128-bit product of two 64-bit numbers.
  static constexpr uint128 multiply(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
    // Constant evaluation takes the portable way, so that the 64-bit build's
    // compile-time checks cover the code the 32-bit build runs.
    if (!std::is_constant_evaluated()) return uint128{static_cast<native_uint128>(a) * b};
#endif
    // Four products of 32-bit halves; the middle sum carries into the top.
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return from_parts(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu));
  }

  struct division;
  // Quotient and remainder; a zero divisor throws std::domain_error.
  static constexpr division divide(const uint128& a, const uint128& b);

 private:
  [[noreturn]] static void divide_by_zero() { throw std::domain_error("sivotka::uint128: division by zero"); }

  std::uint64_t high_ = 0;
  std::uint64_t low_ = 0;
};

struct uint128::division {
  uint128 quotient;
  uint128 remainder;
};

constexpr uint128::division uint128::divide(const uint128& a, const uint128& b) {
  if (!b) divide_by_zero();
  if (a < b) return {uint128{}, a};
  if (a.high_ == 0) return {uint128{a.low_ / b.low_}, uint128{a.low_ % b.low_}};
#if defined(__SIZEOF_INT128__)
  if (!std::is_constant_evaluated()) {
    const auto x = static_cast<native_uint128>(a), y = static_cast<native_uint128>(b);
    return {uint128{x / y}, uint128{x % y}};
  }
#endif
  // Shift and subtract, from the divisor aligned under the dividend's top bit:
  // at most 128 steps, each taking one bit of the quotient.
  auto top_bit = [](const uint128& v) {
    int n = 127;
    while (!((v >> static_cast<unsigned>(n)) & 1u)) --n;
    return n;
  };
  const int shift = top_bit(a) - top_bit(b);
  uint128 divisor = b << static_cast<unsigned>(shift), remainder = a, quotient;
  for (int i = shift; i >= 0; --i) {
    quotient <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1u;
    }
    divisor >>= 1;
  }
  return {quotient, remainder};
}

constexpr uint128 operator/(const uint128& a, const uint128& b) { return uint128::divide(a, b).quotient; }
constexpr uint128 operator%(const uint128& a, const uint128& b) { return uint128::divide(a, b).remainder; }
constexpr uint128& uint128::operator/=(const uint128& b) { return *this = *this / b; }
constexpr uint128& uint128::operator%=(const uint128& b) { return *this = *this % b; }

// The decimal text, without a sign or leading zeros ("0" for zero).
inline std::string to_string(const uint128& value) {
  // Nineteen digits at a time: 10^19 is the largest power of ten below 2^64.
  constexpr std::uint64_t ten19 = 10000000000000000000ull;
  if (value.fits_uint64()) return std::to_string(value.low());
  const uint128::division top = uint128::divide(value, ten19);
  std::string low = std::to_string(top.remainder.low());
  return to_string(top.quotient) + std::string(19 - low.size(), '0') + low;
}

// Reads a number of decimal digits, the whole text (no sign, no spaces):
// std::invalid_argument when the text is empty or holds anything else,
// std::out_of_range when the number is 2^128 or more.
inline uint128 to_uint128(std::string_view text) {
  if (text.empty()) throw std::invalid_argument("sivotka::to_uint128: no digits");
  constexpr uint128 limit = ~uint128{} / 10u;  // above it, ten times overflows
  uint128 value;
  for (const char c : text) {
    if (c < '0' || c > '9') throw std::invalid_argument("sivotka::to_uint128: not a decimal number");
    const auto digit = static_cast<unsigned>(c - '0');
    if (value > limit || (value == limit && digit > (~uint128{} % 10u).low()))
      throw std::out_of_range("sivotka::to_uint128: 2^128 or more");
    value = value * 10u + digit;
  }
  return value;
}

template <typename Char, typename Traits>
std::basic_ostream<Char, Traits>& operator<<(std::basic_ostream<Char, Traits>& out, const uint128& value) {
  return out << to_string(value).c_str();
}

}  // namespace sivotka
