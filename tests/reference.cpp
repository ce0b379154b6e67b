#include "reference.hpp"

#include <algorithm>
#include <stdexcept>

namespace reference {

namespace {

using u128 = unsigned __int128;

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
  std::uint64_t to_form(std::uint64_t a) const { return static_cast<std::uint64_t>((static_cast<u128>(a) << 64) % n_); }
  std::uint64_t one() const { return one_; }
  std::uint64_t minus_one() const { return n_ - one_; }
  std::uint64_t multiply(std::uint64_t a, std::uint64_t b) const { return reduce(static_cast<u128>(a) * b); }
  std::uint64_t power(std::uint64_t a, std::uint64_t e) const {
    std::uint64_t result = one_;
    for (; e != 0; e >>= 1) {
      if (e & 1) result = multiply(result, a);
      a = multiply(a, a);
    }
    return result;
  }

 private:
  std::uint64_t reduce(u128 t) const {
    const std::uint64_t m = static_cast<std::uint64_t>(t) * inverse_;
    const auto high = static_cast<std::uint64_t>(t >> 64);
    const auto mn_high = static_cast<std::uint64_t>((static_cast<u128>(m) * n_) >> 64);
    return high >= mn_high ? high - mn_high : high - mn_high + n_;
  }
  std::uint64_t n_;
  std::uint64_t inverse_;  // n⁻¹ mod R
  std::uint64_t one_;
};

// The odd primes up to the largest limit asked for so far, by a plain sieve
// of Eratosthenes over the odd numbers. Grows on demand and is kept.
const std::vector<std::uint64_t>& odd_primes_up_to(std::uint64_t limit) {
  static std::vector<std::uint64_t> primes;
  static std::uint64_t sieved_to = 0;
  if (limit <= sieved_to) return primes;
  limit = std::max<std::uint64_t>(limit, 2 * sieved_to);  // grow geometrically
  // composite[i] stands for 2i + 1.
  std::vector<char> composite(limit / 2 + 1, 0);
  for (std::uint64_t i = 1; (2 * i + 1) * (2 * i + 1) <= limit; ++i) {
    if (composite[i]) continue;
    const std::uint64_t p = 2 * i + 1;
    for (std::uint64_t m = p * p; m <= limit; m += 2 * p) composite[m / 2] = 1;
  }
  primes.clear();
  for (std::uint64_t i = 1; 2 * i + 1 <= limit; ++i)
    if (!composite[i]) primes.push_back(2 * i + 1);
  sieved_to = limit;
  return primes;
}

std::string join(const std::vector<std::uint64_t>& members) {
  std::string line;
  for (std::size_t j = 0; j < members.size(); ++j) {
    if (j != 0) line += ", ";
    line += std::to_string(members[j]);
  }
  line += '\n';
  return line;
}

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

std::uint64_t isqrt(std::uint64_t n) {
  std::uint64_t r = 0;
  // Bit by bit from the top: r is the largest value with r² <= n so far.
  for (int bit = 31; bit >= 0; --bit) {
    const std::uint64_t candidate = r | (std::uint64_t{1} << bit);
    if (static_cast<u128>(candidate) * candidate <= n) r = candidate;
  }
  return r;
}

bool is_prime(std::uint64_t n) {
  if (n < 2) return false;
  static constexpr std::uint64_t small[] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
                                            43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97};
  for (std::uint64_t p : small) {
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

PrimeWindow::PrimeWindow(std::uint64_t lo, std::uint64_t hi) : lo_(lo), hi_(hi), odd_lo_(lo | 1) {
  if (hi < lo) return;
  const std::uint64_t odd_count = hi >= odd_lo_ ? (hi - odd_lo_) / 2 + 1 : 0;
  bits_.assign((odd_count + 63) / 64, ~std::uint64_t{0});
  auto clear = [&](std::uint64_t n) {
    const std::uint64_t i = (n - odd_lo_) / 2;
    bits_[i / 64] &= ~(std::uint64_t{1} << (i % 64));
  };
  if (odd_count != 0 && odd_lo_ == 1) clear(1);
  if (hi <= sieve_limit) {
    // Every odd composite of the window has an odd prime factor up to √hi.
    for (std::uint64_t p : odd_primes_up_to(isqrt(hi))) {
      if (p * p > hi) break;
      std::uint64_t m = std::max(p * p, (odd_lo_ + p - 1) / p * p);
      if (m % 2 == 0) m += p;
      for (; m <= hi; m += 2 * p) clear(m);
    }
  } else {
    if (hi - lo > 50'000'000) throw std::invalid_argument("window too long to test number by number");
    for (std::uint64_t i = 0; i < odd_count; ++i)
      if (!reference::is_prime(odd_lo_ + 2 * i)) clear(odd_lo_ + 2 * i);
  }
  if (lo <= 2 && hi >= 2) primes_.push_back(2);
  for (std::uint64_t i = 0; i < odd_count; ++i)
    if ((bits_[i / 64] >> (i % 64)) & 1) primes_.push_back(odd_lo_ + 2 * i);
}

bool PrimeWindow::is_prime(std::uint64_t n) const {
  if (n < lo_ || n > hi_) throw std::out_of_range("number outside the window");
  if (n % 2 == 0) return n == 2;
  const std::uint64_t i = (n - odd_lo_) / 2;
  return (bits_[i / 64] >> (i % 64)) & 1;
}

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

Expected::Expected(std::uint64_t start, std::uint64_t stop) : start_(start), stop_(stop) {
  if (start < 1) throw std::invalid_argument("start must be at least 1");
  if (start > stop) return;
  const std::uint64_t lo = start;
  const std::uint64_t hi = stop;
  constexpr std::uint64_t top = ~std::uint64_t{0};
  const PrimeWindow window(lo, hi < top - 20 ? hi + 20 : top);
  for (std::uint64_t p : window.primes()) {
    if (p > hi) break;
    primes_.push_back(p);
    for (int kind = 0; kind < 7; ++kind) {
      // A 6- or 7-tuplet counts only when it begins below stop, the shorter
      // ones when they begin at or below it.
      if (kind >= 5 && p == hi) continue;
      for (const std::vector<unsigned>& offsets : patterns(kind)) {
        bool all_prime = true;
        for (unsigned o : offsets) all_prime = all_prime && p <= window.hi() - o && window.is_prime(p + o);
        if (!all_prime) continue;
        std::vector<std::uint64_t> members;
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
  auto report = [&](std::uint64_t p, std::uint64_t q) {
    text += std::to_string(p) + ", " + std::to_string(q - p) + "\n";
    if (!fixed) gap_min = static_cast<std::uint32_t>(q - p);
  };
  // 2, 3 and 5 first, each gap only when both its primes lie in the range.
  if (start_ <= 2 && stop_ >= 3 && gap_min == 0) report(2, 3);
  if (start_ <= 3 && stop_ >= 5 && gap_min < 2) report(3, 5);
  // From 7 on the distances run from the last prime passed; before the first
  // one that is 5, or start itself (prime or not) when the range begins above 5.
  std::uint64_t last = start_ > 5 ? start_ : 5;
  for (std::uint64_t q : primes_) {
    if (q < 7) continue;
    if (q - last > gap_min) report(last, q);
    last = q;
  }
  return text;
}

std::string first_difference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return "";
  const std::vector<std::string> a = split_lines(actual);
  const std::vector<std::string> e = split_lines(expected);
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
