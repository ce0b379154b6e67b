#include "app/report.hpp"

#include <cinttypes>

namespace sivotka {

void print_report(std::FILE* console, const ProgramOptions& program, const result& r) {
  for (int kind = 0; kind < 7; ++kind)
    if (program.run.count & (1u << kind)) std::fprintf(console, "\n%s: %" PRIu64, kind_labels[kind], r.counts[kind]);
  for (int i = program.detail ? 0 : 2; i <= 2; ++i)
    std::fprintf(console, "\n%s: %.3f sec", "time", r.milliseconds[i] / 1000.0);
}

}  // namespace sivotka
