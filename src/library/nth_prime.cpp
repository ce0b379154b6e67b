// The n-th prime from a start, and the first n primes from a start.
//
// Far away, the n-th prime is first placed by an estimate: the inverse of
// li(x) − li(√x)/2, which tracks π(x) within a few parts in 10^5 of the
// distance even near 10^20 (double precision holds the logarithms, and
// the estimate's error there is far above the 2^14 by which a double
// rounds 10^20). The primes between the start and that estimate
// are counted exactly, on every thread, and only what is left, a stretch of
// about the estimate's error, is sieved by one engine that counts whole
// blocks by population count and looks into the last one alone. Near the
// start (or on one thread) that engine does it all.
#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/compiler.hpp"
#include "engine/engine.hpp"
#include "engine/presieve.hpp"
#include "engine/wheel_bytes.hpp"
#include "engine/wheel_tables.hpp"
#include "library/machine.hpp"
#include "library/run_job.hpp"
#include "library/stoppable.hpp"
#include "results/prime_list.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka {

namespace {

// π(2^64) and π(10^20): no more primes than these lie up to the calls'
// limits (max_stop is one of them).
constexpr std::uint64_t primes_to_2_64 = 425656284035217743ull;
constexpr std::uint64_t primes_to_10_20 = 2220819602560918840ull;
constexpr std::uint64_t primes_to_max_stop = max_stop == max_stop_64 ? primes_to_2_64 : primes_to_10_20;
static_assert(max_stop == max_stop_64 || max_stop == uint128::from_parts(5, 7766279631452241920ull));

// Below this many numbers from the start to the estimate, one engine sieves
// them all: counting on threads would save less than it costs to start them.
constexpr double spread_min = 1u << 26;

// li(x) for x >= 2, by Ramanujan's series, whose terms alternate and shrink
// fast enough that double precision keeps about 15 digits up to 10^20.
double li(double x) {
  constexpr double euler_gamma = 0.57721566490153286061;
  const double l = std::log(x);
  double term = 1;   // (−1)^(n−1) l^n / (n! 2^(n−1)), built up term by term
  double inner = 0;  // the sum of 1 / (2k + 1) for k <= (n − 1) / 2
  double sum = 0;
  for (int n = 1; n < 400; ++n) {
    term *= (n == 1 ? l : -l / (2.0 * n));
    if (n % 2 == 1) inner += 1.0 / n;
    const double add = term * inner;
    sum += add;
    if (std::fabs(add) < 1e-17 * std::fabs(sum)) break;
  }
  return euler_gamma + std::log(l) + std::sqrt(x) * sum;
}

// About π(x), rising with x.
double pi_estimate(double x) {
  if (x < 2) return 0;
  if (x < 4) return li(x) - li(2);
  return li(x) - li(std::sqrt(x)) / 2 - li(2);
}

// The x whose estimate is y (y >= 0), by Newton's steps on a curve whose
// slope is about 1 / ln x.
double inverse_estimate(double y) {
  if (y <= 0) return 2;
  double x = std::max(2.0, y * std::log(y + 2));
  for (int i = 0; i < 100; ++i) {
    const double step = (pi_estimate(x) - y) * std::log(std::max(x, 3.0));
    x = std::max(2.0, x - step);
    if (std::fabs(step) < 1) break;
  }
  return x;
}

[[noreturn]] void beyond(const uint128& limit) {
  throw std::out_of_range("sivotka: the prime asked for lies above " + to_string(limit));
}
[[noreturn]] void beyond_max_stop() { beyond(max_stop); }

[[noreturn]] void below_two() { throw std::out_of_range("sivotka: the prime asked for lies below 2"); }

// The k-th set bit (k >= 1) of len bytes, which hold that many: its number
// less the base of byte 0.
std::uint64_t select_prime(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t k) {
  for (std::uint32_t i = 0;; i += 8) {
    const std::uint64_t base = 30ull * i;
    std::uint64_t w = load_word(bytes + i, len - i);
    const auto c = static_cast<std::uint64_t>(std::popcount(w));
    if (k > c) {
      k -= c;
      continue;
    }
    while (--k != 0) w &= w - 1;
    return base + word_offset[lowest_set_bit(w)];
  }
}

// What a call's steps share: the pre-sieve of its single engines, built for
// the first of them, and the flag that stops the call.
class Search {
 public:
  explicit Search(const std::atomic<bool>* flag) : flag_(flag) {}
  const std::atomic<bool>* flag() const { return flag_; }
  // An engine over [from, stop], set up (Stopped when the flag is set first).
  std::unique_ptr<Engine> engine(const uint128& from, const uint128& stop) {
    if (!presieve_) presieve_.emplace();
    auto e = std::make_unique<Engine>(from, stop, EngineSizes{}, *presieve_);
    if (!e->prepare(flag_)) throw Stopped();
    return e;
  }
  bool stopped() const { return flag_ != nullptr && flag_->load(std::memory_order_relaxed); }

 private:
  const std::atomic<bool>* flag_;
  std::optional<Presieve> presieve_;
};

// Counts the blocks until the one that holds the k-th prime, and finds it there.
struct Selection {
  std::uint64_t left;  // primes still to pass, the sought one among them
  uint128 stop;
  const Search* search;
  uint128 found = 0;
};

bool select_block(void* state, const SievedBlock& block) {
  auto& s = *static_cast<Selection*>(state);
  const std::uint32_t head = block.last ? block.length - 1 : block.length;
  const std::uint64_t n = count_set_bits(block.bytes, head);
  if (n >= s.left) {
    s.found = block.base + select_prime(block.bytes, head, s.left);
    return false;
  }
  s.left -= n;
  if (block.last) {
    const std::uint8_t last = final_byte(block, s.stop);
    const auto m = static_cast<std::uint64_t>(std::popcount(last));
    if (m >= s.left) {
      std::uint32_t v = last;
      for (std::uint64_t i = 1; i < s.left; ++i) v &= v - 1;
      s.found = block.base + (30ull * head + residue[lowest_set_bit(v)]);
      return false;
    }
    s.left -= m;
  }
  return !s.search->stopped();
}

// Numbers from `from` on that should hold k primes, with a margin.
std::uint64_t numbers_for(const uint128& from, std::uint64_t k) {
  const double f = to_double(from);
  const double reach = inverse_estimate(pi_estimate(f) + static_cast<double>(k)) - f;
  return static_cast<std::uint64_t>(std::min(0x1p62, 1.1 * std::max(reach, 0.0) + 64 * std::log(f + 2) + 1024));
}

// The k-th prime >= from (k >= 1), by one engine after another until found.
uint128 select_forward(uint128 from, std::uint64_t k, Search& search) {
  for (const std::uint64_t p : {2ull, 3ull, 5ull})
    if (p >= from && --k == 0) return p;
  for (;;) {
    const std::uint64_t reach = numbers_for(from, k);
    const uint128 stop = max_stop - from < reach ? max_stop : from + reach;
    Selection s{k, stop, &search};
    search.engine(from, stop)->sieve(BlockSink{&s, select_block});
    if (s.found != 0) return s.found;
    throw_if_stopped(search.flag());
    if (stop == max_stop) beyond_max_stop();
    k = s.left;
    from = stop + 1;
  }
}

// The k-th prime <= last (k >= 1) counting down, a window at a time: each
// window is counted, and the one that holds the prime is searched from its
// low end, which the window's estimate puts just below the prime. (The
// window's top is its last number, not the one above: at max_stop there is
// none.)
uint128 select_backward(uint128 last, std::uint64_t k, Search& search) {
  for (;;) {
    if (last < 2) below_two();
    const double b = to_double(last) + 1;
    const double low_estimate = inverse_estimate(pi_estimate(b) - static_cast<double>(k));
    const double width = 1.1 * std::max(b - low_estimate, 0.0) + 64 * std::log(b) + 1024;
    // width >= 1024, and below b = last + 1 its whole part is at most last.
    const uint128 low = width >= b ? uint128{0} : last - (static_cast<std::uint64_t>(width) - 1);
    const std::uint64_t c = stoppable::count_primes(low, last, 1, search.flag());
    if (c >= k) return select_forward(low, c - k + 1, search);
    if (low == 0) below_two();
    k -= c;
    last = low - 1;
  }
}

// The k-th prime above start.
uint128 kth_above(const uint128& start, std::uint64_t k, int threads, Search& search) {
  if (start >= max_stop || k > primes_to_max_stop) beyond_max_stop();
  const uint128 from = start + 1;
  const double f = to_double(from);
  const double estimate = inverse_estimate(pi_estimate(f) + static_cast<double>(k));
  if (threads > 1 && estimate - f > spread_min) {
    const uint128 x = estimate >= to_double(max_stop) ? max_stop : std::max(from, from_double(estimate));
    const std::uint64_t c = stoppable::count_primes(from, x, threads, search.flag());
    if (c >= k) return select_backward(x, c - k + 1, search);
    if (x == max_stop) beyond_max_stop();
    return select_forward(x + 1, k - c, search);
  }
  return select_forward(from, k, search);
}

// The k-th prime below start.
uint128 kth_below(const uint128& start, std::uint64_t k, int threads, Search& search) {
  const double b = to_double(start);
  const double estimate = inverse_estimate(pi_estimate(b) - static_cast<double>(k));
  if (threads > 1 && b - estimate > spread_min) {
    const uint128 x = estimate <= 2 ? uint128{0} : std::min(start - 1, from_double(estimate));
    const std::uint64_t c = stoppable::count_primes(x, start - 1, threads, search.flag());
    if (c >= k) return select_forward(x, c - k + 1, search);
    if (x == 0) below_two();
    return select_backward(x - 1, k - c, search);
  }
  return select_backward(start - 1, k, search);
}

// The first n primes of a single engine's blocks, the last block's in part.
struct FirstPrimes {
  std::vector<std::uint64_t>* out;
  std::uint64_t n;
  std::uint64_t stop;
  const Search* search;
};

bool first_primes_block(void* state, const SievedBlock& block) {
  auto& f = *static_cast<FirstPrimes*>(state);
  std::vector<std::uint64_t>& out = *f.out;
  const std::uint32_t head = block.last ? block.length - 1 : block.length;
  const std::uint8_t last = block.last ? final_byte(block, f.stop) : 0;
  const std::size_t size = out.size();
  const auto c =
      static_cast<std::size_t>(count_set_bits(block.bytes, head) + static_cast<unsigned>(std::popcount(last)));
  if (size + c <= f.n) {
    // The vector has room for n primes and the decoder's slack.
    out.resize(size + c + decode_slack);
    std::uint64_t* end = decode_primes(block.bytes, head, base_64(block), out.data() + size);
    decode_primes(&last, 1, base_64(block) + 30ull * head, end);
    out.resize(size + c);
    return out.size() < f.n && !f.search->stopped();
  }
  // The block holds the last of them: word by word up to the n-th.
  std::uint64_t base = base_64(block);
  for (std::uint32_t i = 0; i < head; i += 8, base += 240)
    for (std::uint64_t w = load_word(block.bytes + i, head - i); w != 0 && out.size() < f.n; w &= w - 1)
      out.push_back(base + word_offset[lowest_set_bit(w)]);
  for (std::uint32_t w = last; w != 0 && out.size() < f.n; w &= w - 1)
    out.push_back(base_64(block) + 30ull * head + residue[lowest_set_bit(w)]);
  return false;
}

// The first n primes >= start on one engine after another (from the
// calls on std::uint64_t: every one of them below 2^64).
std::vector<std::uint64_t> first_primes(std::uint64_t n, std::uint64_t start, Search& search) {
  std::vector<std::uint64_t> found;
  if (n >= found.max_size() - decode_slack) throw std::length_error("sivotka: more primes than a list can hold");
  reserve_list(found, static_cast<std::size_t>(n) + decode_slack);
  for (const std::uint64_t p : {2ull, 3ull, 5ull})
    if (p >= start && found.size() < n) found.push_back(p);
  for (std::uint64_t from = start; found.size() < n;) {
    const std::uint64_t reach = numbers_for(from, n - found.size());
    const std::uint64_t stop = largest_64 - from < reach ? largest_64 : from + reach;
    FirstPrimes first{&found, n, stop, &search};
    search.engine(from, stop)->sieve(BlockSink{&first, first_primes_block});
    throw_if_stopped(search.flag());
    if (found.size() < n && stop == largest_64) beyond(max_stop_64);
    from = stop + 1;
  }
  return found;
}

uint128 nth(std::int64_t n, const uint128& start, int threads, const std::atomic<bool>* flag) {
  check_threads(threads);
  if (n == 0) throw std::invalid_argument("sivotka: nth_prime counts from 1 above start and from -1 below it, not 0");
  if (start > max_stop) throw std::out_of_range("sivotka: bound above " + to_string(max_stop));
  const int t = thread_count(threads);
  Search search(flag);
  if (n > 0) return kth_above(start, static_cast<std::uint64_t>(n), t, search);
  // −n without overflow for INT64_MIN.
  const std::uint64_t k = std::uint64_t{0} - static_cast<std::uint64_t>(n);
  if (start <= 2 || k > primes_to_max_stop) below_two();
  return kth_below(start, k, t, search);
}

}  // namespace

namespace stoppable {

std::uint64_t nth_prime(std::int64_t n, std::uint64_t start, int threads, Flag flag) {
  // No more than π(2^64) primes lie above any start below 2^64.
  if (n > 0 && static_cast<std::uint64_t>(n) > primes_to_2_64) beyond(max_stop_64);
  const uint128 p = nth(n, start, threads, flag);
  if (!p.fits_uint64()) beyond(max_stop_64);
  return p.low();
}

uint128 nth_prime(std::int64_t n, const uint128& start, int threads, Flag flag) { return nth(n, start, threads, flag); }

std::vector<std::uint64_t> primes_n(std::uint64_t n, std::uint64_t start, int threads, Flag flag) {
  check_threads(threads);
  std::vector<std::uint64_t> found;
  if (n == 0) return found;
  if (n > primes_to_2_64) beyond(max_stop_64);
  const int t = thread_count(threads);
  const double f = static_cast<double>(start);
  const double estimate = inverse_estimate(pi_estimate(f) + static_cast<double>(n));
  Search search(flag);
  if (t > 1 && estimate - f > spread_min) {
    // Where the n-th prime lies, on every thread; then the list up to it.
    // The list's memory is asked for first: when it cannot be had, the call
    // fails now, not after the count. (reserve_list hands the memory to the
    // system's advice: a reserve whose memory is given back unused, as here,
    // a compiler may leave out, and Clang does.)
    if (n >= found.max_size()) throw std::length_error("sivotka: more primes than a list can hold");
    reserve_list(found, static_cast<std::size_t>(n));
    std::vector<std::uint64_t>().swap(found);
    const uint128 last = kth_above(start == 0 ? 0 : start - 1, n, t, search);
    if (!last.fits_uint64()) beyond(max_stop_64);
    return stoppable::primes(start, last.low(), t, flag);
  }
  return first_primes(n, start, search);
}

std::vector<uint128> primes_n(std::uint64_t n, const uint128& start, int threads, Flag flag) {
  check_threads(threads);
  std::vector<uint128> found;
  if (n == 0) return found;
  if (start > max_stop) throw std::out_of_range("sivotka: bound above " + to_string(max_stop));
  if (n > primes_to_max_stop) beyond_max_stop();
  const double f = to_double(start);
  const double estimate = inverse_estimate(pi_estimate(f) + static_cast<double>(n));
  // Where every one of them lies below 2^64 (by a margin far above the
  // estimate's error), the call on std::uint64_t makes them.
  if (estimate < 0x1p63) {
    const std::vector<std::uint64_t> low = stoppable::primes_n(n, start.low(), threads, flag);
    found.assign(low.begin(), low.end());
    return found;
  }
  // Higher up: where the n-th lies, then the list up to it, its memory
  // asked for first (as above).
  if (n >= found.max_size()) throw std::length_error("sivotka: more primes than a list can hold");
  reserve_list(found, static_cast<std::size_t>(n));
  std::vector<uint128>().swap(found);
  Search search(flag);
  const uint128 last = kth_above(start == 0 ? 0 : start - 1, n, thread_count(threads), search);
  return stoppable::primes(start, last, threads, flag);
}

}  // namespace stoppable

std::uint64_t nth_prime(std::int64_t n, std::uint64_t start, int threads) {
  return stoppable::nth_prime(n, start, threads, nullptr);
}

std::vector<std::uint64_t> primes_n(std::uint64_t n, std::uint64_t start, int threads) {
  return stoppable::primes_n(n, start, threads, nullptr);
}

uint128 nth_prime(std::int64_t n, const uint128& start, int threads) {
  return stoppable::nth_prime(n, start, threads, nullptr);
}

std::vector<uint128> primes_n(std::uint64_t n, const uint128& start, int threads) {
  return stoppable::primes_n(n, start, threads, nullptr);
}

}  // namespace sivotka
