#include "results/gaps.hpp"

#include "app/sieve_context.hpp"
#include "results/text_output.hpp"
#include "sieve/wheel_tables.hpp"

namespace sivotka {

void record_gap(SieveContext& context, std::int64_t p, std::int64_t q) {
  if (!(context.flags & flag_fixed_gap)) context.gap_min = static_cast<std::uint32_t>(q - p);
  TextOutput& out = context.out_files[gaps_file];
  if (!text_usable(out)) return;
  text_reserve(out);
  char* c = write_decimal_signed(out.cursor, p);
  c[0] = ',';
  c[1] = ' ';
  c = write_decimal_signed(c + 2, q - p);
  *c++ = '\n';
  out.cursor = c;
}

void record_small_gaps(SieveContext& context) {
  // A gap is reported when it exceeds the threshold and both its primes lie
  // in the range; the gap from 5 to 7 is left to the scan.
  if (context.start <= 2 && context.stop >= 3 && context.gap_min == 0) record_gap(context, 2, 3);
  if (context.start <= 3 && context.stop >= 5 && context.gap_min < 2) record_gap(context, 3, 5);
}

// Two primes of one byte are at most 24 apart, so above a threshold of 32 a
// reportable gap can only end at the lowest prime of a byte.
static constexpr std::uint32_t small_strategy_max = 32;

void scan_gaps(SieveContext& context, std::uint64_t base) {
  if (!(context.flags & flag_gaps)) return;
  const std::uint8_t* const block = context.segment + context.block_off;
  const std::uint32_t len = context.block_len;
  // last is the last prime passed; B − last + 31 >= 0 except in the range's
  // first byte, where the numbers below start = last are cleared.
  auto last = static_cast<std::uint64_t>(context.last_prime);
  std::uint32_t i = 0;

  // Small strategy: look at single bits only where a gap that ends in the
  // byte could exceed the threshold.
  for (; i < len && context.gap_min <= small_strategy_max; ++i) {
    const std::uint8_t v = block[i];
    if (v == 0) continue;
    const std::uint64_t b = base + 30ull * i;
    if (context.gap_min > static_cast<std::uint32_t>(b - last + 31)) {
      last = b + highest_residue[v];
      continue;
    }
    for (std::uint32_t n = 0; n < bit_count[v]; ++n) {
      const std::uint64_t q = b + residue[bit_index[v][n]];
      const std::uint64_t p = last;
      last = q;
      if (static_cast<std::uint32_t>(q - p) > context.gap_min)
        record_gap(context, static_cast<std::int64_t>(p), static_cast<std::int64_t>(q));
    }
  }

  // Large strategy: jump over the bytes in which no gap can exceed the
  // threshold and find the last prime among them from the far end.
  while (i < len) {
    const std::uint64_t b = base + 30ull * i;
    const auto d = static_cast<std::uint32_t>(b - last + 32);
    if (context.gap_min > d) {
      // A gap that ends in byte i + j is at most d + 30j − 1, below the
      // threshold for every j <= n.
      const std::uint32_t n = (context.gap_min - d) / 30;
      if (n < len - i) {
        std::uint32_t j = n;
        while (j > 0 && block[i + j] == 0) --j;
        if (j > 0) {
          last = b + 30ull * j + highest_residue[block[i + j]];
          i += j + 1;
          continue;
        }
      }
    }
    const std::uint8_t v = block[i];
    if (v != 0) {
      const std::uint64_t q = b + lowest_residue[v];
      if (static_cast<std::uint32_t>(q - last) > context.gap_min)
        record_gap(context, static_cast<std::int64_t>(last), static_cast<std::int64_t>(q));
      last = b + highest_residue[v];
    }
    ++i;
  }
  context.last_prime = static_cast<std::int64_t>(last);
}

}  // namespace sivotka
