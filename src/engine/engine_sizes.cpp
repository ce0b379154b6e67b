#include "engine/engine_sizes.hpp"

#include <cmath>

#include "engine/prime_count_bounds.hpp"
#include "engine/range_bounds.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

std::uint32_t window_bytes(std::uint32_t segment_bytes, const uint128& stop, bool prime_group) {
  const std::uint32_t preferred = prime_group               ? group_window_size
                                  : stop < high_window_stop ? preferred_window_size
                                  : stop < wide_window_stop ? wide_window_size
                                                            : high_window_size;
  return segment_bytes > preferred ? segment_bytes : preferred;
}

// A medium prime carries the offset of its next multiple in the 24 bits of its
// position. The offset it takes out of a block is below its largest step,
// 3·(p div 15) + 3, so 3q + 2 <= 2^24 − 1 gives q <= 5592404, that is
// p <= 83886074. The first positions (below p/5 bytes, or within a window of
// at most 16 MiB) fit as well. Blocks of 1 MiB and more would ask for more;
// their threshold stops here.
inline constexpr std::uint32_t medium_prime_limit = 15u * 5592404u + 14u;

std::uint32_t large_prime_threshold(const uint128& stop, std::uint32_t block_span) {
  // The square of the threshold must reach past √stop + block_span, so that the
  // bucket ring starts above every large prime; and 8/3 of the block span
  // (1310720 with the default blocks, 1.25 times the bytes of a 1 MiB
  // window) keeps the primes with a turn or more per window in the window's
  // pass, which costs them less than the bucket entries would.
  const double b = block_span;
  const double c = std::sqrt(std::sqrt(as_double(stop)) + b);
  const double d = b / 3 * 8;
  const double t = c > d ? std::ceil(c) : d;
  auto threshold = static_cast<std::uint32_t>(t);
  // The square root in double precision may land a hair low.
  const std::uint64_t reach = isqrt(stop) + block_span + 1;
  while (std::uint64_t{threshold} * threshold < reach) ++threshold;
  return threshold < medium_prime_limit ? threshold : medium_prime_limit;
}

std::uint32_t prime_count_bound(std::uint32_t x) {
  return x < 10 ? 10 : static_cast<std::uint32_t>(prime_count_upper(static_cast<double>(x)));
}

}  // namespace sivotka
