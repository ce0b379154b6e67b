#include "units/unit_split.hpp"

#include <algorithm>
#include <cmath>

#include "sivotka/sivotka.hpp"

namespace sivotka {

double cost_per_number(double x) { return std::pow(std::max(x, 1e9) / 1e9, 0.12); }

namespace {

// The border nearest to x, among those in [lowest, highest].
uint128 nearest_border(const uint128& x, const uint128& lowest, const uint128& highest) {
  if (x <= lowest) return lowest;
  if (x >= highest) return highest;
  const uint128 below = part_border_at_or_below(x);  // x > lowest >= 10
  return x - below < 15u ? below : below + 30u;
}

}  // namespace

std::vector<UnitRange> split_range(const uint128& start, const uint128& stop, std::uint64_t units) {
  if (units == 0) return {};
  std::vector<UnitRange> out(units);
  if (start > stop) {
    out[0] = UnitRange{start, stop};
    for (std::uint64_t i = 1; i < units; ++i) out[i] = UnitRange{stop + 1u, stop};
    return out;
  }
  // Borders b with start < b <= stop; b − 1 ends the unit before.
  const bool any_border = stop >= 10u && part_border_at_or_above(start + 1u) <= stop;
  if (!any_border) {
    // One unit holds the range, the others are empty behind it.
    out[0] = UnitRange{start, stop};
    const uint128 after = start_after(stop);
    for (std::uint64_t i = 1; i < units; ++i) out[i] = UnitRange{after, after - 1u};
    return out;
  }
  const uint128 lowest = part_border_at_or_above(start + 1u), highest = part_border_at_or_below(stop);

  // The cost is summed over pieces of equal length, each at the cost of its
  // middle; each cut goes where the running sum reaches its share, inside
  // the piece by interpolation. Doubles carry the cost only, the positions
  // stay integers, so the top of the range keeps its exactness. A range
  // longer than 30 · 2^16 has 2^16 pieces of at most 10^20 / 2^16 numbers
  // each, a shorter one pieces of 30 or so: a piece's length fits 64 bits.
  const uint128 length = stop - start + 1u;
  const std::uint64_t pieces =
      length >= uint128{30u} << 16 ? std::uint64_t{1} << 16 : std::max<std::uint64_t>(1, (length / 30u).low());
  const std::uint64_t piece = (length / pieces).low();  // the last piece takes the remainder
  auto piece_length = [&](std::uint64_t j) {
    return j + 1 < pieces ? piece : (length - uint128::multiply(j, piece)).low();
  };
  std::vector<double> cumulative(pieces + 1, 0.0);
  for (std::uint64_t j = 0; j < pieces; ++j) {
    const uint128 a = start + uint128::multiply(j, piece);
    const std::uint64_t n = piece_length(j);
    const double middle = approximately(a) + static_cast<double>(n) / 2;
    cumulative[j + 1] = cumulative[j] + static_cast<double>(n) * cost_per_number(middle);
  }
  const double total = cumulative[pieces];

  uint128 previous = start;  // the start of the unit being cut
  std::uint64_t j = 0;
  for (std::uint64_t i = 1; i < units; ++i) {
    const double target = total * static_cast<double>(i) / static_cast<double>(units);
    while (j + 1 < pieces && cumulative[j + 1] < target) ++j;
    const uint128 a = start + uint128::multiply(j, piece);
    const std::uint64_t n = piece_length(j);
    const double share = std::clamp((target - cumulative[j]) / (cumulative[j + 1] - cumulative[j]), 0.0, 1.0);
    // a + n − 1 <= stop; stop + 1, which a share of 1 may give, is as far
    // above the highest border as stop is.
    const std::uint64_t step = std::min(n, static_cast<std::uint64_t>(share * static_cast<double>(n)));
    const uint128 x = step > stop - a ? stop : a + step;
    const uint128 border = std::max(nearest_border(x, lowest, highest), previous);
    out[i - 1] = UnitRange{previous, border - 1u};
    previous = border;
  }
  out[units - 1] = UnitRange{previous, stop};
  return out;
}

}  // namespace sivotka
