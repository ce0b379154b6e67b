#include "engine/sieve_context.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/presieve.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

void* allocate_bytes(std::size_t bytes) {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) report_out_of_memory(bytes);
  return p;
}

void report_out_of_memory(std::size_t bytes) {
  // An exception would need memory of its own to be thrown; when that is
  // missing too the runtime aborts. So the run ends here: the console text so
  // far, one line on standard error, status 1.
  std::fflush(stdout);
  std::fprintf(stderr, "sivotka: not enough memory (%zu bytes asked for)\n", bytes);
  std::exit(1);
}

void free_bytes(void* p) { std::free(p); }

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
// p <= 83886074. The first positions (below p/5 bytes) fit as well. Only the
// 8 MB and 16 MB blocks would ask for more; their threshold stops here.
inline constexpr std::uint32_t medium_prime_limit = 15u * 5592404u + 14u;

std::uint32_t large_prime_threshold(std::int64_t stop, std::uint32_t block_span) {
  // The square of the threshold must reach past √stop + block_span, so that the
  // bucket ring starts above every large prime; and a third of the block span
  // keeps the primes with several multiples per block in the kernel.
  const double b = block_span;
  const double c = std::sqrt(std::sqrt(static_cast<double>(stop)) + b);
  const double d = b / 6 * 2;
  const double t = c > d ? std::ceil(c) : d;
  auto threshold = static_cast<std::uint32_t>(t);
  // The square root in double precision may land a hair low.
  const std::uint64_t reach = isqrt(static_cast<std::uint64_t>(stop)) + block_span + 1;
  while (std::uint64_t{threshold} * threshold < reach) ++threshold;
  return threshold < medium_prime_limit ? threshold : medium_prime_limit;
}

// ⌊x / (ln x − 1.1)⌋ + 10 bounds the number of primes up to x from above.
static std::uint32_t prime_count_bound(double x) {
  const double denominator = std::log(x) - 1.1;
  if (!(denominator > 0)) return 10;
  return static_cast<std::uint32_t>(x / denominator) + 10;
}

std::uint32_t small_prime_capacity(std::int64_t stop) {
  return prime_count_bound(std::pow(static_cast<double>(stop), 0.25));
}

std::uint32_t medium_prime_capacity(std::uint32_t large_prime_min) {
  return large_prime_min < 10 ? 10 : prime_count_bound(large_prime_min);
}

void allocate_buffers(SieveContext& context) {
  setup_presieve(context);
  context.window_size =
      context.segment_size > preferred_window_size ? context.segment_size : preferred_window_size;
  context.piece_size = context.block_size > preferred_piece_size ? context.block_size : preferred_piece_size;
  context.segment = static_cast<std::uint8_t*>(allocate_bytes(context.window_size));
  context.pattern = static_cast<std::uint8_t*>(allocate_bytes(context.pattern_bytes));
  context.large_prime_min = large_prime_threshold(context.stop, context.block_span);
  context.small_capacity = small_prime_capacity(context.stop);
  context.medium_capacity = medium_prime_capacity(context.large_prime_min);
  context.small_primes = static_cast<SievePrimeEntry*>(
      allocate_bytes(std::size_t{context.small_capacity} * sizeof(SievePrimeEntry)));
  context.sieving_primes = static_cast<SievePrimeEntry*>(
      allocate_bytes(std::size_t{context.medium_capacity} * sizeof(SievePrimeEntry)));
}

bool release_context(SieveContext& context) {
  free_bytes(context.small_primes);
  free_bytes(context.sieving_primes);
  free_bytes(context.pattern);
  free_bytes(context.segment);
  context.small_primes = context.sieving_primes = context.sieving_cursor = nullptr;
  context.pattern = context.segment = nullptr;
  release_ring(context);
  release_presieve_tables(context);
  bool all_written = true;
  for (int i = 7; i >= 0; --i)
    if (!text_close(context.out_files[i])) all_written = false;
  return all_written;
}

}  // namespace sivotka
