/*
 * Writes the selected counts, then the times, and leaves the last line without a line end.
 */
#include "app/report.hpp"

#include <cinttypes>

namespace sivotka {

void print_counts(std::FILE* console, unsigned count_kinds, const std::uint64_t counts[kind_count]) {
  // A mask of 5 (bits 0 and 2) prints primes and 3-tuplets.
  for (int kind = 0; kind < kind_count; ++kind)
    if (count_kinds & (1u << kind)) std::fprintf(console, "\n%s: %" PRIu64, kind_labels[kind], counts[kind]);
}

void print_report(std::FILE* console, const ProgramOptions& program, const result& r) {
  print_counts(console, program.run.count, r.counts);
  // Without detail, i starts at 2, so only milliseconds[2] is printed.
  for (int i = program.detail ? 0 : 2; i <= 2; ++i)
    std::fprintf(console, "\n%s: %.3f sec", "time", r.milliseconds[i] / 1000.0);
}

}  // namespace sivotka
