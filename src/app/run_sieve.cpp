/*
 * Takes one sieve run from opening the outputs to printing counts and times, with the steps
 * sharing their state through the context. The range is widened to whole bytes of 30 numbers
 * before the ring is created. Four clock marks bound three phases, whose differences are printed.
 */
#include "app/run_sieve.hpp"

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "engine/sieve_context.hpp"
#include "results/output_files.hpp"
#include "engine/buckets.hpp"
#include "engine/presieve.hpp"
#include "engine/segment_loop.hpp"
#include "engine/sieving_primes.hpp"

namespace sivotka {

std::uint64_t range_low(std::int64_t start) {
  // The shift by 6 keeps b + 31 with its own byte: start 31 becomes 25, so low is 0, not 30.
  const auto s = static_cast<std::uint64_t>(start > 6 ? start - 6 : start);
  return s / 30 * 30;
}

std::uint64_t range_high(std::int64_t stop) {
  const auto t = static_cast<std::uint64_t>(stop > 6 ? stop - 6 : stop);
  // Rounding up makes the bound exclusive: stop 31 gives 30, stop 37 gives 60.
  return (t + 29) / 30 * 30;
}

std::int32_t clock_ms() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

static void print_report(const SieveContext& context) {
  for (int kind = 0; kind < kind_count; ++kind)
    if (context.flags & count_bit(kind)) std::fprintf(context.console, "\n%s: %" PRId64, kind_labels[kind], context.counts[kind]);
  for (int i = (context.flags & flag_detail) ? 0 : 2; i <= 2; ++i) {
    // Unsigned subtraction keeps the difference right when the 32-bit clock value wraps between
    // two marks.
    const auto elapsed = static_cast<std::int32_t>(static_cast<std::uint32_t>(context.clock_marks[i + 1]) -
                                                   static_cast<std::uint32_t>(context.clock_marks[i]));
    std::fprintf(context.console, "\n%s: %.3f sec", "time", elapsed / 1000.0);
  }
}

void run_sieve(SieveContext& context) {
  open_outputs(context);
  if (context.start > context.stop) {
    // An empty range: nothing to sieve, every count stays 0.
    for (std::int32_t& mark : context.clock_marks) mark = clock_ms();
    print_report(context);
    return;
  }
  allocate_buffers(context);
  context.low = range_low(context.start);
  context.high = range_high(context.stop);
  create_ring(context);
  // Taken after the buffers and ring are set up, so no printed time includes them.
  context.clock_marks[0] = clock_ms();
  build_pattern(context);
  build_presieve_tables(context);
  context.clock_marks[1] = clock_ms();
  prepare_sieve(context);
  context.clock_marks[2] = clock_ms();
  sieve_range(context);
  context.clock_marks[3] = clock_ms();
  print_report(context);
}

}  // namespace sivotka
