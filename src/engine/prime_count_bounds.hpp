// Bounds on the number of primes, for sizing lists and estimating work:
// π(x) <= x / (ln x − 1.1) + 10 for every x >= 1 (where the denominator is
// positive), and π(x) >= x / ln x from 17 on.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sivotka {

inline double prime_count_upper(double x) {
  const double denominator = std::log(x) - 1.1;
  return denominator > 0 ? x / denominator + 10 : 10;
}

inline double prime_count_lower(double x) { return x < 17 ? 0 : x / std::log(x); }

// About as many primes as [start, stop] holds, a little more: what a list
// reserves. Two bounds from above, a few per cent over, the smaller taken:
// the difference of the bounds on π, close for ranges from low down; and
// the density at start (the largest in the range) times the width, close
// for short ranges high up.
inline std::uint64_t primes_between_upper(std::uint64_t start, std::uint64_t stop) {
  if (start > stop) return 0;
  const double width = static_cast<double>(stop - start) + 1;
  double n = prime_count_upper(static_cast<double>(stop)) - prime_count_lower(static_cast<double>(start));
  if (start >= 17) n = std::min(n, width / (std::log(static_cast<double>(start)) - 1.1) + 100);
  return static_cast<std::uint64_t>(std::min(n, width)) + 16;
}

}  // namespace sivotka
