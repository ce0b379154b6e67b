#include "reference.hpp"

#include <algorithm>
#include <stdexcept>

namespace reference {

namespace {

// Arithmetic modulo an odd n in Montgomery form (x stands for xR mod n,
// R = 2^64): a product needs two 64 × 64-bit multiplications and no
// division. reduce(t) is t/R mod n for t < n·R: with m = t·n⁻¹ mod R, t − m·n
// is a multiple of R, and its quotient, high(t) − high(m·n), lies in (−n, n),
// so it never needs more than 64 bits.
class Montgomery {
 public:
  explicit Montgomery(std::uint64_t n) : n_(n), inverse_(n) {
    // Newton's iteration doubles the correct low bits: n·n ≡ 1 (mod 8).
    for (int i = 0; i < 5; ++i) inverse_ *= 2 - n * inverse_;
    one_ = (0 - n) % n;  // R mod n
  }
  std::uint64_t to_form(std::uint64_t a) const { return (uint128::from_parts(a, 0) % n_).low(); }
  std::uint64_t one() const { return one_; }
  std::uint64_t minus_one() const { return n_ - one_; }
  std::uint64_t multiply(std::uint64_t a, std::uint64_t b) const { return reduce(uint128::multiply(a, b)); }
  std::uint64_t power(std::uint64_t a, std::uint64_t e) const {
    std::uint64_t result = one_;
    for (; e != 0; e >>= 1) {
      if (e & 1) result = multiply(result, a);
      a = multiply(a, a);
    }
    return result;
  }

 private:
  std::uint64_t reduce(const uint128& t) const {
    const std::uint64_t m = t.low() * inverse_;
    const std::uint64_t high = t.high();
    const std::uint64_t mn_high = uint128::multiply(m, n_).high();
    return high >= mn_high ? high - mn_high : high - mn_high + n_;
  }
  std::uint64_t n_;
  std::uint64_t inverse_;  // n⁻¹ mod R
  std::uint64_t one_;
};

// A 256-bit product, as its high and low 128 bits.
struct Product {
  uint128 high, low;
};

// a·b in full from the four products of 64-bit words: a·b = a1b1·2^128 +
// (a0b1 + a1b0)·2^64 + a0b0, where the middle sum of the three terms at
// 2^64 (each below 2^64) carries into the high half.
Product multiply_wide(const uint128& a, const uint128& b) {
  const uint128 p00 = uint128::multiply(a.low(), b.low()), p01 = uint128::multiply(a.low(), b.high());
  const uint128 p10 = uint128::multiply(a.high(), b.low()), p11 = uint128::multiply(a.high(), b.high());
  const uint128 middle = uint128{p00.high()} + p01.low() + p10.low();
  return {p11 + p01.high() + p10.high() + middle.high(), uint128::from_parts(middle.low(), p00.low())};
}

// The same Montgomery arithmetic on two words, R = 2^128, for every odd n
// below 2^128: reduce(t) for t < n·R is high(t) − high(m·n) with
// m = low(t)·n⁻¹ mod R, in (−n, n) as above; a product takes four 64 × 64-bit
// multiplications for t and four for m·n (and three for m), each one
// uint128::multiply, which the 32-bit build does in 32-bit halves.
class WideMontgomery {
 public:
  explicit WideMontgomery(const uint128& n) : n_(n), inverse_(n) {
    for (int i = 0; i < 6; ++i) inverse_ *= 2 - n * inverse_;  // 3, 6, .., 192 bits
    one_ = (uint128{} - n) % n;                                // 2^128 mod n
  }
  // aR mod n for a small a: R mod n added up bit by bit.
  uint128 to_form(std::uint64_t a) const {
    uint128 result, term = one_;
    for (; a != 0; a >>= 1) {
      if (a & 1) result = add(result, term);
      term = add(term, term);
    }
    return result;
  }
  const uint128& one() const { return one_; }
  uint128 minus_one() const { return n_ - one_; }
  uint128 multiply(const uint128& a, const uint128& b) const { return reduce(multiply_wide(a, b)); }
  uint128 power(uint128 a, uint128 e) const {
    uint128 result = one_;
    for (; e != 0u; e >>= 1) {
      if ((e & 1u) != 0u) result = multiply(result, a);
      a = multiply(a, a);
    }
    return result;
  }

 private:
  // a + b mod n for a, b < n; the sum may pass 2^128 when n is above 2^127.
  uint128 add(const uint128& a, const uint128& b) const {
    const uint128 sum = a + b;
    return sum < a || sum >= n_ ? sum - n_ : sum;
  }
  uint128 reduce(const Product& t) const {
    const uint128 m = t.low * inverse_;
    const uint128 mn_high = multiply_wide(m, n_).high;
    return t.high >= mn_high ? t.high - mn_high : t.high - mn_high + n_;
  }
  uint128 n_;
  uint128 inverse_;  // n⁻¹ mod R
  uint128 one_;
};

constexpr std::uint64_t small_primes[] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
                                          43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};

// The least number that is a strong pseudoprime to every prime base up to 41
// (3317044064679887385961981): below it those thirteen bases decide.
constexpr uint128 wide_test_limit = uint128::from_parts(179817, 5885577656943027709ull);

// The odd primes up to the largest limit asked for so far, by a plain sieve
// of Eratosthenes over the odd numbers. Grows on demand and is kept.
const std::vector<std::uint64_t>& odd_primes_up_to(std::uint64_t limit) {
  // The same vector is handed out each time and may reach past the limit asked for, so the caller
  // must stop by itself. A later call with a higher limit refills it.
  static std::vector<std::uint64_t> primes;
  static std::uint64_t sieved_to = 0;
  if (limit <= sieved_to) return primes;
  limit = std::max<std::uint64_t>(limit, 2 * sieved_to);  // grow geometrically
  // composite[i] stands for 2i + 1.
  std::vector<char> composite(limit / 2 + 1, 0);
  for (std::uint64_t i = 1; (2 * i + 1) * (2 * i + 1) <= limit; ++i) {
    if (composite[i]) continue;
    const std::uint64_t p = 2 * i + 1;
    // Smaller odd multiples of p have a smaller prime factor and are already marked. The step 2p
    // skips the even ones.
    for (std::uint64_t m = p * p; m <= limit; m += 2 * p) composite[m / 2] = 1;
  }
  primes.clear();
  for (std::uint64_t i = 1; 2 * i + 1 <= limit; ++i)
    if (!composite[i]) primes.push_back(2 * i + 1);
  sieved_to = limit;
  return primes;
}

std::string join(const std::vector<uint128>& members) {
  std::string line;
  for (std::size_t j = 0; j < members.size(); ++j) {
    if (j != 0) line += ", ";
    line += sivotka::to_string(members[j]);
  }
  line += '\n';
  return line;
}

// Clears, in the bits of the odd numbers odd_lo + 2i (i < odd_count), the
// multiples of the primes below 2^16 other than the primes themselves: the
// first odd multiple at or above odd_lo is odd_lo + d with d ≡ −odd_lo
// (mod p), plus p where that d is odd.
void sieve_by_small_primes(const uint128& odd_lo, std::uint64_t odd_count, std::vector<std::uint64_t>& bits) {
  for (std::uint64_t p : odd_primes_up_to(1u << 16)) {
    if (p >= 1u << 16) break;
    std::uint64_t d = (p - (odd_lo % p).low()) % p;
    if (d % 2 == 1) d += p;
    std::uint64_t i = d / 2;
    if (odd_lo + d == p) i += p;  // p itself: from 3p on
    for (; i < odd_count; i += p) bits[i / 64] &= ~(std::uint64_t{1} << (i % 64));
  }
}

// An unfinished last line gets a visible mark, so that "3" and "3\n" differ as lines too. Empty
// text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', from);
    if (end == std::string::npos) {
      lines.push_back(text.substr(from) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

}  // namespace

std::uint64_t isqrt(const uint128& n) {
  std::uint64_t r = 0;
  // Bit by bit from the top: r is the largest value with r² <= n so far.
  for (int bit = 63; bit >= 0; --bit) {
    const std::uint64_t candidate = r | (std::uint64_t{1} << bit);
    if (uint128::multiply(candidate, candidate) <= n) r = candidate;
  }
  return r;
}

std::uint64_t isqrt(std::uint64_t n) { return isqrt(uint128{n}); }

bool is_prime(std::uint64_t n) {
  if (n < 2) return false;
  for (std::uint64_t p : small_primes) {
    if (n == p) return true;
    if (n % p == 0) return false;
  }
  // n − 1 = d·2^r with d odd; n > 97 is odd and has no base as a factor.
  std::uint64_t d = n - 1;
  int r = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++r;
  }
  const Montgomery mod(n);
  static constexpr std::uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  for (std::uint64_t a : bases) {
    std::uint64_t x = mod.power(mod.to_form(a), d);
    if (x == mod.one() || x == mod.minus_one()) continue;
    bool witness = true;
    for (int i = 1; i < r && witness; ++i) {
      x = mod.multiply(x, x);
      if (x == mod.minus_one()) witness = false;
    }
    if (witness) return false;
  }
  return true;
}

bool is_prime(const uint128& n) {
  if (n >= wide_test_limit) throw std::out_of_range("reference::is_prime: 3317044064679887385961981 or more");
  if (n < 2u) return false;
  for (std::uint64_t p : small_primes) {
    if (n == p) return true;
    if (n % p == 0u) return false;
  }
  uint128 d = n - 1u;
  int r = 0;
  while ((d & 1u) == 0u) {
    d >>= 1;
    ++r;
  }
  const WideMontgomery mod(n);
  static constexpr std::uint64_t bases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};
  for (std::uint64_t a : bases) {
    uint128 x = mod.power(mod.to_form(a), d);
    if (x == mod.one() || x == mod.minus_one()) continue;
    bool witness = true;
    for (int i = 1; i < r && witness; ++i) {
      x = mod.multiply(x, x);
      if (x == mod.minus_one()) witness = false;
    }
    if (witness) return false;
  }
  return true;
}

template <typename Number>
BasicPrimeWindow<Number>::BasicPrimeWindow(Number lo, Number hi) : lo_(lo), hi_(hi), odd_lo_(lo | 1u) {
  if (hi < lo) return;
  const uint128 odd_lo = odd_lo_;
  const std::uint64_t odd_count = hi >= odd_lo_ ? static_cast<std::uint64_t>((hi - odd_lo_) / 2u) + 1 : 0;
  bits_.assign((odd_count + 63) / 64, ~std::uint64_t{0});
  auto clear = [&](std::uint64_t i) { bits_[i / 64] &= ~(std::uint64_t{1} << (i % 64)); };
  if (odd_count != 0 && odd_lo == 1u) clear(0);
  if (hi <= sieve_limit) {
    // Every odd composite of the window has an odd prime factor up to √hi
    // (and every number of the window is below 2^64).
    const auto lo64 = static_cast<std::uint64_t>(odd_lo), hi64 = static_cast<std::uint64_t>(hi);
    for (std::uint64_t p : odd_primes_up_to(isqrt(hi64))) {
      if (p * p > hi64) break;
      std::uint64_t m = std::max(p * p, (lo64 + p - 1) / p * p);
      if (m % 2 == 0) m += p;
      for (; m <= hi64; m += 2 * p) clear((m - lo64) / 2);
    }
  } else {
    if (hi - lo > 50'000'000u) throw std::invalid_argument("window too long to test number by number");
    sieve_by_small_primes(odd_lo, odd_count, bits_);
    for (std::uint64_t i = 0; i < odd_count; ++i) {
      if (((bits_[i / 64] >> (i % 64)) & 1) == 0) continue;
      const uint128 n = odd_lo + 2 * uint128{i};
      if (!(n.fits_uint64() ? reference::is_prime(n.low()) : reference::is_prime(n))) clear(i);
    }
  }
  if (lo <= 2u && hi >= 2u) primes_.push_back(2u);
  for (std::uint64_t i = 0; i < odd_count; ++i)
    if ((bits_[i / 64] >> (i % 64)) & 1) primes_.push_back(static_cast<Number>(odd_lo + 2 * uint128{i}));
}

template <typename Number>
bool BasicPrimeWindow<Number>::is_prime(Number n) const {
  if (n < lo_ || n > hi_) throw std::out_of_range("number outside the window");
  if (n % 2u == 0u) return n == 2u;
  const auto i = static_cast<std::uint64_t>((n - odd_lo_) / 2u);
  return (bits_[i / 64] >> (i % 64)) & 1;
}

template class BasicPrimeWindow<std::uint64_t>;
template class BasicPrimeWindow<uint128>;

// kind indexes the table unchecked and must be 0 to 6. Offsets ascend from 0, so a tuplet is found
// from its smallest member.
const std::vector<std::vector<unsigned>>& patterns(int kind) {
  static const std::vector<std::vector<unsigned>> table[7] = {
      {{0}},
      {{0, 2}},
      {{0, 2, 6}, {0, 4, 6}},
      {{0, 2, 6, 8}},
      {{0, 2, 6, 8, 12}, {0, 4, 6, 10, 12}},
      {{0, 4, 6, 10, 12, 16}},
      // Of the two 7-member constellations only this one is counted.
      {{0, 2, 6, 8, 12, 18, 20}},
  };
  return table[kind];
}

const std::array<const char*, 8> file_names = {"primes.txt",    "2-tuplets.txt", "3-tuplets.txt", "4-tuplets.txt",
                                               "5-tuplets.txt", "6-tuplets.txt", "7-tuplets.txt", "gaps.txt"};

Expected::Expected(uint128 start, uint128 stop) : start_(start), stop_(stop) {
  if (start < 1u) throw std::invalid_argument("start must be at least 1");
  if (start > stop) return;
  const WidePrimeWindow window(start, stop + 20u);
  for (const uint128& p : window.primes()) {
    if (p > stop) break;
    primes_.push_back(p);
    for (int kind = 0; kind < 7; ++kind) {
      // A 6- or 7-tuplet counts only when it begins below stop, the shorter
      // ones when they begin at or below it.
      if (kind >= 5 && p == stop) continue;
      for (const std::vector<unsigned>& offsets : patterns(kind)) {
        bool all_prime = true;
        for (unsigned o : offsets) all_prime = all_prime && window.is_prime(p + o);
        if (!all_prime) continue;
        std::vector<uint128> members;
        for (unsigned o : offsets) members.push_back(p + o);
        ++counts_[static_cast<std::size_t>(kind)];
        files_[static_cast<std::size_t>(kind)] += join(members);
      }
    }
  }
}

std::string Expected::gaps(std::uint32_t gap_min, bool fixed) const {
  std::string text;
  if (start_ > stop_) return text;
  auto report = [&](const uint128& p, const uint128& q) {
    text += sivotka::to_string(p) + ", " + sivotka::to_string(q - p) + "\n";
    if (!fixed) gap_min = static_cast<std::uint32_t>(static_cast<std::uint64_t>(q - p));
  };
  // 2, 3 and 5 first, each gap only when both its primes lie in the range.
  if (start_ <= 2u && stop_ >= 3u && gap_min == 0) report(2u, 3u);
  if (start_ <= 3u && stop_ >= 5u && gap_min < 2) report(3u, 5u);
  // From 7 on the distances run from the last prime passed; before the first
  // one that is 5, or start itself (prime or not) when the range begins above 5.
  uint128 last = start_ > 5u ? start_ : 5u;
  for (const uint128& q : primes_) {
    if (q < 7u) continue;
    if (q - last > gap_min) report(last, q);
    last = q;
  }
  return text;
}

std::string first_difference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return "";
  const std::vector<std::string> a = split_lines(actual);
  const std::vector<std::string> e = split_lines(expected);
  // When one text is the start of the other, i stops at the shorter one's end and that side is
  // shown as <end>.
  std::size_t i = 0;
  while (i < a.size() && i < e.size() && a[i] == e[i]) ++i;
  std::string message = "first difference at line " + std::to_string(i + 1) + ": got ";
  message += i < a.size() ? "\"" + a[i] + "\"" : "<end>";
  message += ", expected ";
  message += i < e.size() ? "\"" + e[i] + "\"" : "<end>";
  message += " (" + std::to_string(a.size()) + " lines, expected " + std::to_string(e.size()) + ")";
  return message;
}

}  // namespace reference
