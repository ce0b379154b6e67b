#include "app/progress.hpp"

namespace sivotka {

static double as_double(const uint128& n) {
  return static_cast<double>(n.high()) * 18446744073709551616.0 + static_cast<double>(n.low());
}

std::uint32_t progress_percent(const uint128& start, const uint128& stop, const uint128& position) {
  // A range of one number is done once its only block is. In double
  // precision: the numbers of a long range pass every integer type's
  // product with 100.
  const double p = stop == start ? 100.0 : as_double(position - start) / as_double(stop - start) * 100;
  return p >= 101 ? 100 : static_cast<std::uint32_t>(p);
}

void show_progress(void* state, uint128 position) {
  auto& progress = *static_cast<ConsoleProgress*>(state);
  const std::uint32_t percent = progress_percent(progress.start, progress.stop, position);
  // Each percentage once, rising.
  if (percent <= progress.shown_percent) return;
  progress.shown_percent = percent;
  std::fprintf(progress.console, "\r%u%%", percent);
  std::fflush(progress.console);
}

void attach_progress(options& o, ConsoleProgress& progress) {
  progress.start = o.start;
  progress.stop = odd_stop(o.stop);
  o.progress = show_progress;
  o.progress_state = &progress;
}

}  // namespace sivotka
