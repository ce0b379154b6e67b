// The running percentage on the console.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sivotka/sivotka.hpp"

namespace sivotka {

struct ConsoleProgress {
  std::uint64_t start = 1;
  std::uint64_t stop = 1;
  std::uint32_t shown_percent = 1;  // nothing is shown for 1 %, as for the start
  std::FILE* console = stdout;
};

// The percentage of [start, stop] below position: integer, 100 once position
// would pass 101 %.
std::uint32_t progress_percent(std::uint64_t start, std::uint64_t stop, std::uint64_t position);

// position: every number below it is done. Prints "\r%u%%" when the integer
// percentage changes.
void show_progress(void* progress, std::uint64_t position);

// Points the run's progress callback at progress, measured over the run's range.
void attach_progress(options& o, ConsoleProgress& progress);

}  // namespace sivotka
