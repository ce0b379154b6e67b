#include "engine/sieve_context.hpp"

#include <cmath>
#include <cstring>

#include "engine/buckets.hpp"
#include "engine/presieve.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

void adjust_stop(SieveContext& context, std::int64_t bound) {
  if (bound <= 0) return;
  // Above 2 the sieve knows odd numbers only; an even bound is never prime.
  context.stop = (bound <= 2 || bound % 2 != 0) ? bound : bound - 1;
}

void setup_presieve(SieveContext& context) {
  if (context.presieve_limit < 7 || context.presieve_limit > 23) context.presieve_limit = 13;
  std::uint32_t product = 1;
  for (std::uint32_t p : wheel_primes)
    if (p <= context.presieve_limit) product *= p;
  context.pattern_bytes = product;
}

// A medium prime carries the offset of its next multiple in the 24 bits of its
// position. The offset it takes out of a block is below its largest step,
// 3·(p div 15) + 3, so 3q + 2 <= 2^24 − 1 gives q <= 5592404, that is
// p <= 83886074. The first positions (below p/5 bytes, or within a window of
// at most 16 MiB) fit as well. Blocks of 1 MiB and more would ask for more;
// their threshold stops here.
inline constexpr std::uint32_t medium_prime_limit = 15u * 5592404u + 14u;

std::uint32_t large_prime_threshold(std::int64_t stop, std::uint32_t block_span) {
  // The square of the threshold must reach past √stop + block_span, so that the
  // bucket ring starts above every large prime; and 8/3 of the block span
  // (1310720 with the default blocks, 1.25 times the bytes of a 1 MiB
  // window) keeps the primes with a turn or more per window in the window's pass,
  // which costs them less than the bucket entries would (measured: 6 to 8 %
  // at [10^12, +10^9], 3 % at 10^11 and 10^15).
  const double b = block_span;
  const double c = std::sqrt(std::sqrt(static_cast<double>(stop)) + b);
  const double d = b / 3 * 8;
  const double t = c > d ? std::ceil(c) : d;
  auto threshold = static_cast<std::uint32_t>(t);
  // The square root in double precision may land a hair low.
  const std::uint64_t reach = isqrt(static_cast<std::uint64_t>(stop)) + block_span + 1;
  while (std::uint64_t{threshold} * threshold < reach) ++threshold;
  return threshold < medium_prime_limit ? threshold : medium_prime_limit;
}

std::uint32_t window_bytes(std::uint32_t segment_bytes, std::uint64_t stop) {
  const std::uint32_t preferred = stop < high_window_stop   ? preferred_window_size
                                  : stop < wide_window_stop ? wide_window_size
                                                            : high_window_size;
  return segment_bytes > preferred ? segment_bytes : preferred;
}

// ⌊x / (ln x − 1.1)⌋ + 10 bounds the number of primes up to x from above.
static std::uint32_t prime_count_bound(double x) {
  const double denominator = std::log(x) - 1.1;
  if (!(denominator > 0)) return 10;
  return static_cast<std::uint32_t>(x / denominator) + 10;
}

std::uint32_t sieving_prime_capacity(std::uint32_t large_prime_min) {
  return large_prime_min < 10 ? 10 : prime_count_bound(large_prime_min);
}

void allocate_buffers(SieveContext& context) {
  setup_presieve(context);
  const std::uint32_t group_window =
      context.segment_size > group_window_size ? context.segment_size : group_window_size;
  context.window_size = context.prime_groups > 1
                            ? group_window
                            : window_bytes(context.segment_size, static_cast<std::uint64_t>(context.stop));
  context.piece_size = context.block_size > preferred_piece_size ? context.block_size : preferred_piece_size;
  context.owns_buffers = true;
  context.segment = static_cast<std::uint8_t*>(allocate_bytes(std::size_t{context.window_size} + window_slack));
  std::memset(context.segment + context.window_size, 0xFF, window_slack);
  context.slack_size = window_slack;
  context.slack_fill = 0;
  if (!context.presieve_borrowed) context.pattern = static_cast<std::uint8_t*>(allocate_bytes(context.pattern_bytes));
  context.large_prime_min = large_prime_threshold(context.stop, context.block_span);
  context.sieving_capacity = sieving_prime_capacity(context.large_prime_min);
  context.sieving_primes =
      static_cast<SievePrimeEntry*>(allocate_bytes(std::size_t{context.sieving_capacity} * sizeof(SievePrimeEntry)));
  context.sieving_primes[0].prime = list_end;
  context.window_cursor = context.sieving_primes;
}

void release_context(SieveContext& context) {
  if (context.owns_buffers) {
    free_bytes(context.sieving_primes);
    if (!context.presieve_borrowed) free_bytes(context.pattern);
    free_bytes(context.segment);
    context.owns_buffers = false;
  }
  context.sieving_primes = context.window_cursor = nullptr;
  context.pattern = context.segment = nullptr;
  context.slack_size = context.slack_fill = 0;
  release_ring(context);
  if (!context.presieve_borrowed) release_presieve_tables(context);
  context.presieve_table_count = 0;
}

SieveContext::~SieveContext() { release_context(*this); }

}  // namespace sivotka
