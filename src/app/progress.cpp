#include "app/progress.hpp"

#include <cstdio>

#include "engine/sieve_context.hpp"

namespace sivotka {

void show_progress(SieveContext& context, std::uint64_t position) {
  const auto start = static_cast<std::uint64_t>(context.start);
  const auto stop = static_cast<std::uint64_t>(context.stop);
  // A range of one number is done once its only block is.
  const double p = stop == start ? 100.0
                                 : static_cast<double>(position - start) / static_cast<double>(stop - start) * 100;
  if (p >= 101) {
    context.shown_percent = 100;
  } else {
    const auto percent = static_cast<std::uint32_t>(p);
    if (percent == context.shown_percent) return;
    context.shown_percent = percent;
  }
  std::fprintf(context.console, "\r%u%%", context.shown_percent);
  std::fflush(context.console);
}

}  // namespace sivotka
