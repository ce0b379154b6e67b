#include "units/unit_split.hpp"

#include <algorithm>
#include <cmath>

#include "sivotka/sivotka.hpp"

namespace sivotka {

double cost_per_number(double x) { return std::pow(std::max(x, 1e9) / 1e9, 0.12); }

namespace {

// The border nearest to x, among those in [lowest, highest].
std::uint64_t nearest_border(std::uint64_t x, std::uint64_t lowest, std::uint64_t highest) {
  if (x <= lowest) return lowest;
  if (x >= highest) return highest;
  const auto below = static_cast<std::uint64_t>(part_border_at_or_below(x));  // x > lowest >= 10
  return x - below < 15 ? below : below + 30;
}

}  // namespace

std::vector<UnitRange> split_range(std::uint64_t start, std::uint64_t stop, std::uint64_t units) {
  if (units == 0) return {};
  std::vector<UnitRange> out(units);
  if (start > stop) {
    out[0] = UnitRange{start, stop};
    for (std::uint64_t i = 1; i < units; ++i) out[i] = UnitRange{stop + 1, stop};
    return out;
  }
  // Borders b with start < b <= stop; b − 1 ends the unit before. None lies
  // above the last one below 2^64.
  const bool any_border = start < last_part_border && stop >= 10 && part_border_at_or_above(start + 1) <= stop;
  const std::uint64_t lowest = any_border ? static_cast<std::uint64_t>(part_border_at_or_above(start + 1)) : 0;
  const std::uint64_t highest = any_border ? static_cast<std::uint64_t>(part_border_at_or_below(stop)) : 0;
  if (!any_border) {
    // One unit holds the range, the others are empty behind it.
    out[0] = UnitRange{start, stop};
    const std::uint64_t after = start_after(stop);
    for (std::uint64_t i = 1; i < units; ++i) out[i] = UnitRange{after, after - 1};
    return out;
  }

  // The cost is summed over pieces of equal length, each at the cost of its
  // middle; each cut goes where the running sum reaches its share, inside
  // the piece by interpolation. Doubles carry the cost only, the positions
  // stay integers, so the top of the range keeps its exactness. All 2^64
  // numbers (0 .. max_stop) count as one fewer: the cost needs no more.
  const std::uint64_t length = stop - start == units_max_stop ? units_max_stop : stop - start + 1;
  const std::uint64_t pieces = std::clamp<std::uint64_t>(length / 30, 1, std::uint64_t{1} << 16);
  const std::uint64_t piece = length / pieces;  // the last piece takes the remainder
  std::vector<double> cumulative(pieces + 1, 0.0);
  for (std::uint64_t j = 0; j < pieces; ++j) {
    const std::uint64_t a = start + j * piece;
    const std::uint64_t n = j + 1 < pieces ? piece : length - j * piece;
    const double middle = static_cast<double>(a) + static_cast<double>(n) / 2;
    cumulative[j + 1] = cumulative[j] + static_cast<double>(n) * cost_per_number(middle);
  }
  const double total = cumulative[pieces];

  std::uint64_t previous = start;  // the start of the unit being cut
  std::uint64_t j = 0;
  for (std::uint64_t i = 1; i < units; ++i) {
    const double target = total * static_cast<double>(i) / static_cast<double>(units);
    while (j + 1 < pieces && cumulative[j + 1] < target) ++j;
    const std::uint64_t a = start + j * piece;
    const std::uint64_t n = j + 1 < pieces ? piece : length - j * piece;
    const double share = std::clamp((target - cumulative[j]) / (cumulative[j + 1] - cumulative[j]), 0.0, 1.0);
    // a + n − 1 <= stop; stop + 1, which a share of 1 may give, would not
    // exist at the top, and stop is as far above the highest border.
    const std::uint64_t step = std::min(n, static_cast<std::uint64_t>(share * static_cast<double>(n)));
    const std::uint64_t x = step > stop - a ? stop : a + step;
    const std::uint64_t border = std::max(nearest_border(x, lowest, highest), previous);
    out[i - 1] = UnitRange{previous, border - 1};
    previous = border;
  }
  out[units - 1] = UnitRange{previous, stop};
  return out;
}

}  // namespace sivotka
