// Every kind's count over a range, from one run.
#include <array>

#include "library/stoppable.hpp"
#include "sivotka/sivotka.hpp"

namespace sivotka {

std::array<std::uint64_t, kind_count> stoppable::count_all(const uint128& start, const uint128& stop, int threads,
                                                           Flag flag) {
  options o;
  o.start = start;
  o.stop = stop;
  o.count = (1u << kind_count) - 1;
  o.threads = threads;
  o.cancel = flag;
  const result r = run(o);
  if (!r.complete) throw Stopped();
  std::array<std::uint64_t, kind_count> counts{};
  for (int k = 0; k < kind_count; ++k) counts[static_cast<std::size_t>(k)] = r.counts[k];
  // The run sieves to an even stop's odd predecessor (odd_stop), which
  // leaves out the 6- and 7-tuplets that begin there; the calls on ranges
  // count them. A 6-tuplet begins at 30m + 7 only, a 7-tuplet at 30m + 11
  // (their other members are then prime to 30), so at most one of them can,
  // and only then is the one number looked at again.
  if (stop > 2 && (stop.low() & 1) == 0 && stop - 1 >= start) {
    const std::uint32_t r30 = residue_30(stop - 1);
    if (r30 == 7) counts[5] += stoppable::count_tuplets(6, stop - 1, stop, 1, flag);
    if (r30 == 11) counts[6] += stoppable::count_tuplets(7, stop - 1, stop, 1, flag);
  }
  return counts;
}

std::array<std::uint64_t, kind_count> count_all(std::uint64_t start, std::uint64_t stop, int threads) {
  return stoppable::count_all(start, stop, threads, nullptr);
}

std::array<std::uint64_t, kind_count> count_all(const uint128& start, const uint128& stop, int threads) {
  return stoppable::count_all(start, stop, threads, nullptr);
}

}  // namespace sivotka
