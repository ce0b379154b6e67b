#include "results/tuplets.hpp"

#include <cstring>

#include "app/sieve_context.hpp"
#include "results/text_output.hpp"
#include "results/tuplet_tables.hpp"
#include "sieve/compiler.hpp"
#include "sieve/wheel_tables.hpp"

namespace sivotka {

// The primes are the set bits: population counts of eight bytes at a time.
SIVOTKA_TARGET_CLONES("popcnt", "default")
static std::uint64_t count_bits(const std::uint8_t* bytes, std::uint32_t len) {
  std::uint64_t sum = 0;
  std::uint32_t i = 0;
  for (; i + 8 <= len; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    sum += static_cast<std::uint64_t>(__builtin_popcountll(word));
  }
  for (; i < len; ++i) sum += bit_count[bytes[i]];
  return sum;
}

std::uint64_t count_kind(const std::uint8_t* bytes, std::uint32_t len, int kind) {
  if (kind == 0) return count_bits(bytes, len);
  std::uint64_t sum = 0;
  std::uint32_t i = 0;
  const std::array<std::uint8_t, 256>& table = tuplet_count[static_cast<std::size_t>(kind)];
  std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (; i + 4 <= len; i += 4) {
    s0 += table[bytes[i]];
    s1 += table[bytes[i + 1]];
    s2 += table[bytes[i + 2]];
    s3 += table[bytes[i + 3]];
  }
  for (; i < len; ++i) s0 += table[bytes[i]];
  return sum + s0 + s1 + s2 + s3;
}

void count_block(SieveContext& context) {
  const std::uint8_t* const block = context.segment + context.block_off;
  for (int kind = 0; kind < kind_count; ++kind)
    if (context.flags & count_bit(kind))
      context.counts[kind] += static_cast<std::int64_t>(count_kind(block, context.block_len, kind));
}

void mask_range_start(SieveContext& context) {
  std::uint8_t& first = context.segment[0];
  // The pattern clears the pre-sieve primes themselves; 7 .. 31 are all prime.
  if (context.low == 0) first = 0xFF;
  // start − low lies between 1 and 35.
  first &= static_cast<std::uint8_t>(~keep_below(static_cast<std::uint32_t>(static_cast<std::uint64_t>(context.start) - context.low)));
}

void finish_last_block(SieveContext& context) {
  const std::uint8_t* const block = context.segment + context.block_off;
  std::uint8_t& last = context.segment[context.block_off + context.block_len - 1];
  // The last byte stands for high − 23 .. high + 1, and stop >= high − 23 when
  // stop >= 7 (high is 30 below that), so the argument below is at least 2.
  const std::uint64_t stop = static_cast<std::uint64_t>(context.stop);
  for (int kind = 6; kind >= 0; --kind) {
    // Keep the numbers up to stop + 3k; each mask works on what the one before left.
    last &= keep_below(static_cast<std::uint32_t>(stop + 31 + 3 * static_cast<std::uint64_t>(kind) - context.high));
    if (context.flags & count_bit(kind))
      context.counts[kind] += static_cast<std::int64_t>(count_kind(block, context.block_len, kind));
    if (context.flags & write_bit(kind)) write_tuplets(context, context.low, kind);
  }
}

void write_tuplets(SieveContext& context, std::uint64_t base, int kind) {
  TextOutput& out = context.out_files[kind];
  if (!text_usable(out)) return;
  const std::uint8_t* const block = context.segment + context.block_off;
  const std::uint32_t len = context.block_len;
  const auto k = static_cast<std::size_t>(kind);
  for (std::uint32_t i = 0; i < len; ++i, base += 30) {
    const std::uint8_t v = block[i];
    const std::uint32_t n = tuplet_count[k][v];
    if (n == 0) continue;
    text_reserve(out);
    char* p = out.cursor;
    for (std::uint32_t o = 0; o < n; ++o) {
      const std::uint32_t f = tuplet_first[k][v][o];
      for (std::size_t j = 0; j < k; ++j) {
        p = write_decimal(p, base + residue[f + j]);
        p[0] = ',';
        p[1] = ' ';
        p += 2;
      }
      p = write_decimal(p, base + residue[f + k]);
      *p++ = '\n';
    }
    out.cursor = p;
  }
}

void add_small_tuplets(SieveContext& context) {
  for (const SmallTuplet& row : small_tuplets) {
    // An occurrence belongs to the range when its first member does; the
    // wheel applies the same rule above 7.
    if (row.value < context.start || row.value > context.stop) continue;
    if (context.flags & count_bit(row.kind)) context.counts[row.kind] += 1;
    TextOutput& out = context.out_files[row.kind];
    if ((context.flags & write_bit(row.kind)) && text_usable(out)) {
      text_reserve(out);
      text_put(out, row.text, std::strlen(row.text));
      text_put(out, "\n", 1);
    }
  }
}

}  // namespace sivotka
