// The running percentage on the console.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sivotka/sivotka.hpp"

namespace sivotka {

struct ConsoleProgress {
  uint128 start = 1;
  uint128 stop = 1;
  std::uint32_t shown_percent = 1;  // nothing is shown for 1 %, as for the start
  std::FILE* console = stdout;
};

// The percentage of [start, stop] below position: integer, 100 once position
// would pass 101 %.
std::uint32_t progress_percent(const uint128& start, const uint128& stop, const uint128& position);

// position: every number below it is done. Prints "\r%u%%" when the integer
// percentage changes.
void show_progress(void* progress, uint128 position);

// Points the run's progress callback at progress, measured over the run's range.
void attach_progress(options& o, ConsoleProgress& progress);

}  // namespace sivotka
