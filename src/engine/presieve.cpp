#include "engine/presieve.hpp"

#include <cstring>

#include "engine/compiler.hpp"
#include "engine/sieve_context.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

std::uint32_t build_pattern(SieveContext& context) {
  std::uint8_t* const pattern = context.pattern;
  std::memset(pattern, 0xFF, 7);
  std::uint32_t i = 0;
  std::uint32_t p = wheel_primes[0];
  std::uint32_t period = p;  // bytes of the pattern so far: the product of its primes
  for (;;) {
    // Cross p off over exactly one full period; its odd multiples up to
    // 30·period + 1 end in the last pattern byte.
    const std::uint64_t last = 30ull * period + 1;
    for (std::uint64_t d = p; d <= last; d += 2 * p) pattern[(d - 6) / 30] &= clear_mask[mod30(d - 6) + 6];
    ++i;
    const std::uint32_t next = wheel_primes[i];
    if (next > context.presieve_limit) break;
    // Repeat the pattern of the smaller primes up to the new period.
    for (std::uint32_t k = 1; k < next; ++k) std::memcpy(pattern + k * period, pattern, period);
    period *= next;
    p = next;
  }
  return i;
}

void locate_pattern(SieveContext& context, std::uint64_t origin) {
  context.pattern_pos = static_cast<std::uint32_t>(origin % (30ull * context.pattern_bytes) / 30);
}

// Copies len pattern bytes from pos on to dst, wrapping around; returns the
// position after them.
static std::uint32_t pattern_into(const SieveContext& context, std::uint32_t pos, std::uint8_t* dst,
                                  std::uint32_t len) {
  std::uint8_t* const end = dst + len;
  const std::uint8_t* const pattern = context.pattern;
  const std::uint32_t bytes = context.pattern_bytes;
  const std::uint32_t rest = bytes - pos;
  if (rest > len) {
    std::memcpy(dst, pattern + pos, len);
    return pos + len;
  }
  std::memcpy(dst, pattern + pos, rest);
  dst += rest;
  while (static_cast<std::uint32_t>(end - dst) > bytes) {
    std::memcpy(dst, pattern, bytes);
    dst += bytes;
  }
  const auto tail = static_cast<std::uint32_t>(end - dst);
  std::memcpy(dst, pattern, tail);
  return tail;
}

void copy_pattern(SieveContext& context) {
  context.pattern_pos =
      pattern_into(context, context.pattern_pos, context.segment + context.block_off, context.block_len);
}

static bool is_small_prime(std::uint32_t n) {
  for (std::uint32_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return n >= 2;
}

// Clears the multiples of p in length bytes, which stand for 7 .. 30·length + 1
// from origin 0; p itself is cleared too.
static void cross_periodic(std::uint8_t* bytes, std::uint64_t length, std::uint32_t p) {
  const std::uint64_t last = 30 * length + 1;
  for (std::uint64_t d = p; d <= last; d += 2 * p) bytes[(d - 6) / 30] &= clear_mask[mod30(d - 6) + 6];
}

// Tables of at most this many bytes stay in the second-level cache together.
static constexpr std::uint32_t presieve_period_max = 1u << 17;

void build_presieve_tables(SieveContext& context) {
  context.presieve_table_count = 0;
  context.presieve_table_prime_count = 0;
  std::uint32_t group[8];
  std::uint32_t group_size = 0;
  std::uint32_t period = 1;
  // Consecutive primes share a table while the product of the group fits.
  auto close_group = [&] {
    if (group_size == 0) return;
    // At most 23 tables: from 11 on (pattern of 7 alone) to 251.
    SIVOTKA_ASSERT(context.presieve_table_count < presieve_table_max);
    PresieveTable& table = context.presieve_tables[context.presieve_table_count++];
    table.period = period;
    table.pos = 0;
    const std::size_t length = std::size_t{period} + presieve_run;
    table.bytes = static_cast<std::uint8_t*>(allocate_bytes(length));
    std::memset(table.bytes, 0xFF, length);
    for (std::uint32_t i = 0; i < group_size; ++i) cross_periodic(table.bytes, length, group[i]);
    group_size = 0;
    period = 1;
  };
  for (std::uint32_t p = context.presieve_limit + 1; p <= presieve_table_prime_max; ++p) {
    if (p < 7 || !is_small_prime(p)) continue;
    if (std::uint64_t{period} * p > presieve_period_max || group_size == 8) close_group();
    group[group_size++] = p;
    period *= p;
    context.presieve_table_primes[context.presieve_table_prime_count++] = p;
  }
  close_group();
}

void locate_presieve_tables(SieveContext& context, std::uint64_t origin) {
  for (std::uint32_t t = 0; t < context.presieve_table_count; ++t) {
    PresieveTable& table = context.presieve_tables[t];
    table.pos = static_cast<std::uint32_t>(origin % (30ull * table.period) / 30);
  }
}

// out[i] &= the K runs' byte i, for i < n. The count is a constant, so the
// loop over the tables unrolls and the loop over the bytes vectorizes; the
// runs are only read, so they cannot alias out.
template <unsigned K>
SIVOTKA_ALWAYS_INLINE static void and_runs(std::uint8_t* __restrict out, const std::uint8_t* const* runs,
                                           std::uint32_t n) {
  const std::uint8_t* __restrict r[K];
  for (unsigned k = 0; k < K; ++k) r[k] = runs[k];
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t v = out[i];
    for (unsigned k = 0; k < K; ++k) v = static_cast<std::uint8_t>(v & r[k][i]);
    out[i] = v;
  }
}

// ANDs the tables into len bytes at dst, table t from its byte pos[t] on,
// and moves the positions on by len.
SIVOTKA_TARGET_CLONES("avx2", "default")
static void tables_into(const SieveContext& context, std::uint32_t* pos, std::uint8_t* const block,
                        const std::uint32_t len) {
  const std::uint32_t count = context.presieve_table_count;
  const PresieveTable* const tables = context.presieve_tables;
  for (std::uint32_t done = 0; done < len; done += presieve_run) {
    const std::uint32_t n = len - done < presieve_run ? len - done : presieve_run;
    std::uint8_t* const dst = block + done;
    // Up to eight tables per pass over the run, which stays in the
    // first-level cache between passes: each byte of the run is loaded and
    // stored once per eight tables.
    const std::uint8_t* runs[presieve_table_max];
    for (std::uint32_t t = 0; t < count; ++t) runs[t] = tables[t].bytes + pos[t];
    for (std::uint32_t t = 0; t < count; t += 8) {
      switch (count - t < 8 ? count - t : 8) {
        case 1: and_runs<1>(dst, runs + t, n); break;
        case 2: and_runs<2>(dst, runs + t, n); break;
        case 3: and_runs<3>(dst, runs + t, n); break;
        case 4: and_runs<4>(dst, runs + t, n); break;
        case 5: and_runs<5>(dst, runs + t, n); break;
        case 6: and_runs<6>(dst, runs + t, n); break;
        case 7: and_runs<7>(dst, runs + t, n); break;
        default: and_runs<8>(dst, runs + t, n); break;
      }
    }
    for (std::uint32_t t = 0; t < count; ++t)
      pos[t] = static_cast<std::uint32_t>((std::uint64_t{pos[t]} + n) % tables[t].period);
  }
}

void apply_presieve_tables(SieveContext& context) {
  std::uint32_t pos[presieve_table_max];
  for (std::uint32_t t = 0; t < context.presieve_table_count; ++t) pos[t] = context.presieve_tables[t].pos;
  tables_into(context, pos, context.segment + context.block_off, context.block_len);
  for (std::uint32_t t = 0; t < context.presieve_table_count; ++t) context.presieve_tables[t].pos = pos[t];
}

void fill_block(SieveContext& context) {
  if (context.presieve_off) {
    std::memset(context.segment + context.block_off, 0xFF, context.block_len);
    return;
  }
  copy_pattern(context);
  apply_presieve_tables(context);
}

void presieve_into(const SieveContext& context, std::uint8_t* out, std::uint32_t len, std::uint64_t base) {
  const std::uint64_t byte = base / 30;
  pattern_into(context, static_cast<std::uint32_t>(byte % context.pattern_bytes), out, len);
  std::uint32_t pos[presieve_table_max];
  for (std::uint32_t t = 0; t < context.presieve_table_count; ++t)
    pos[t] = static_cast<std::uint32_t>(byte % context.presieve_tables[t].period);
  tables_into(context, pos, out, len);
}

void borrow_presieve(SieveContext& engine, const SieveContext& owner) {
  engine.presieve_limit = owner.presieve_limit;
  engine.presieve_borrowed = true;
  engine.pattern = owner.pattern;
  for (std::uint32_t t = 0; t < owner.presieve_table_count; ++t)
    engine.presieve_tables[t] = PresieveTable{owner.presieve_tables[t].bytes, owner.presieve_tables[t].period, 0};
  engine.presieve_table_count = owner.presieve_table_count;
  for (std::uint32_t t = 0; t < owner.presieve_table_prime_count; ++t)
    engine.presieve_table_primes[t] = owner.presieve_table_primes[t];
  engine.presieve_table_prime_count = owner.presieve_table_prime_count;
}

void restore_presieve_primes(SieveContext& context, std::uint32_t len) {
  for (std::uint32_t i = 0; i < context.presieve_table_prime_count; ++i) {
    const std::uint64_t p = context.presieve_table_primes[i];
    if (p < context.low + 7) continue;
    const std::uint64_t byte = (p - context.low - 6) / 30;
    if (byte < len)
      context.segment[byte] = static_cast<std::uint8_t>(context.segment[byte] | ~clear_mask[mod30(p - 6) + 6]);
  }
}

std::uint32_t presieve_table_top(const SieveContext& context) {
  const std::uint32_t n = context.presieve_table_prime_count;
  return n == 0 ? 0 : context.presieve_table_primes[n - 1];
}

void release_presieve_tables(SieveContext& context) {
  for (std::uint32_t t = 0; t < context.presieve_table_count; ++t) {
    free_bytes(context.presieve_tables[t].bytes);
    context.presieve_tables[t] = PresieveTable{};
  }
  context.presieve_table_count = 0;
}

}  // namespace sivotka
