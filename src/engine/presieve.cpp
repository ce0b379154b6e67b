#include "engine/presieve.hpp"

#include <cstring>

#include "engine/byte_and.hpp"
#include "engine/compiler.hpp"
#include "engine/range_bounds.hpp"
#include "engine/wheel_tables.hpp"

namespace sivotka {

// Clears the multiples of p in length bytes, which stand for 7 .. 30·length + 1
// from origin 0; p itself is cleared too.
static void cross_periodic(std::uint8_t* bytes, std::uint64_t length, std::uint32_t p) {
  const std::uint64_t last = 30 * length + 1;
  for (std::uint64_t d = p; d <= last; d += 2 * p) bytes[(d - 6) / 30] &= clear_mask[mod30(d - 6) + 6];
}

static bool is_small_prime(std::uint32_t n) {
  for (std::uint32_t d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return n >= 2;
}

Presieve::Presieve(std::uint32_t limit) : limit_(limit < 7 || limit > 23 ? default_presieve_limit : limit) {
  for (std::uint32_t p : wheel_primes)
    if (p <= limit_) pattern_bytes_ *= p;
  pattern_ = allocate_buffer<std::uint8_t>(pattern_bytes_);
  build_pattern();
  build_tables();
}

void Presieve::build_pattern() {
  std::uint8_t* const pattern = pattern_.get();
  std::memset(pattern, 0xFF, 7);
  std::uint32_t i = 0;
  std::uint32_t p = wheel_primes[0];
  std::uint32_t period = p;  // bytes of the pattern so far: the product of its primes
  for (;;) {
    // Cross p off over exactly one full period; its odd multiples up to
    // 30·period + 1 end in the last pattern byte.
    cross_periodic(pattern, period, p);
    ++i;
    const std::uint32_t next = wheel_primes[i];
    if (next > limit_) break;
    // Repeat the pattern of the smaller primes up to the new period.
    for (std::uint32_t k = 1; k < next; ++k) std::memcpy(pattern + k * period, pattern, period);
    period *= next;
    p = next;
  }
}

// Tables of at most this many bytes stay in the second-level cache together.
static constexpr std::uint32_t presieve_period_max = 1u << 17;

void Presieve::build_tables() {
  std::uint32_t group[8];
  std::uint32_t group_size = 0;
  std::uint32_t period = 1;
  // Consecutive primes share a table while the product of the group fits.
  auto close_group = [&] {
    if (group_size == 0) return;
    // At most 23 tables: from 11 on (pattern of 7 alone) to 251.
    SIVOTKA_ASSERT(table_count_ < presieve_table_max);
    Table& table = tables_[table_count_++];
    table.period = period;
    const std::size_t length = std::size_t{period} + presieve_overlap;
    table.bytes = allocate_buffer<std::uint8_t>(length);
    std::memset(table.bytes.get(), 0xFF, length);
    for (std::uint32_t i = 0; i < group_size; ++i) cross_periodic(table.bytes.get(), length, group[i]);
    group_size = 0;
    period = 1;
  };
  for (std::uint32_t p = limit_ + 1; p <= presieve_table_prime_max; ++p) {
    if (p < 7 || !is_small_prime(p)) continue;
    if (std::uint64_t{period} * p > presieve_period_max || group_size == 8) close_group();
    group[group_size++] = p;
    period *= p;
    table_primes_[table_prime_count_++] = p;
  }
  close_group();
}

std::uint32_t Presieve::largest_prime() const {
  return table_prime_count_ == 0 ? limit_ : table_primes_[table_prime_count_ - 1];
}

// Copies len pattern bytes from pos on to out, wrapping around; returns the
// position after them.
std::uint32_t Presieve::copy_pattern(std::uint32_t pos, std::uint8_t* out, std::uint32_t len) const {
  std::uint8_t* const end = out + len;
  const std::uint8_t* const pattern = pattern_.get();
  const std::uint32_t bytes = pattern_bytes_;
  const std::uint32_t rest = bytes - pos;
  if (rest > len) {
    std::memcpy(out, pattern + pos, len);
    return pos + len;
  }
  std::memcpy(out, pattern + pos, rest);
  out += rest;
  while (static_cast<std::uint32_t>(end - out) > bytes) {
    std::memcpy(out, pattern, bytes);
    out += bytes;
  }
  const auto tail = static_cast<std::uint32_t>(end - out);
  std::memcpy(out, pattern, tail);
  return tail;
}

// ANDs the tables into len bytes at out, table t from its byte pos[t] on,
// and moves the positions on by len. presieve_overlap bytes at a time, which
// stay in the first-level cache while up to eight tables at once go over
// them: each byte is loaded and stored once per eight tables.
void Presieve::and_tables(std::uint32_t* pos, std::uint8_t* out, std::uint32_t len) const {
  static_assert(presieve_overlap <= and_bytes_max);
  const std::uint32_t count = table_count_;
  for (std::uint32_t done = 0; done < len; done += presieve_overlap) {
    const std::uint32_t n = len - done < presieve_overlap ? len - done : presieve_overlap;
    const std::uint8_t* sources[presieve_table_max];
    for (std::uint32_t t = 0; t < count; ++t) sources[t] = tables_[t].bytes.get() + pos[t];
    and_bytes(out + done, sources, count, n, 8);
    for (std::uint32_t t = 0; t < count; ++t)
      pos[t] = static_cast<std::uint32_t>((std::uint64_t{pos[t]} + n) % tables_[t].period);
  }
}

PresievePosition Presieve::position_at(const uint128& base) const {
  PresievePosition at;
  // Every byte index of a range is below 2^62: its residues are 64-bit ones.
  const std::uint64_t byte = div30(base);
  at.pattern = static_cast<std::uint32_t>(byte % pattern_bytes_);
  for (std::uint32_t t = 0; t < table_count_; ++t) at.tables[t] = static_cast<std::uint32_t>(byte % tables_[t].period);
  return at;
}

void Presieve::fill(std::uint8_t* out, std::uint32_t len, PresievePosition& at) const {
  at.pattern = copy_pattern(at.pattern, out, len);
  and_tables(at.tables, out, len);
}

void Presieve::fill(std::uint8_t* out, std::uint32_t len, const uint128& base) const {
  PresievePosition at = position_at(base);
  fill(out, len, at);
}

void Presieve::restore_primes(std::uint8_t* bytes, std::uint32_t len, const uint128& base) const {
  if (len == 0) return;
  // The numbers 7 .. 31 of the first byte are all prime, the pattern's
  // primes among them.
  if (base == 0u) bytes[0] = 0xFF;
  if (base > presieve_table_prime_max) return;
  const std::uint64_t low = base.low();
  for (std::uint32_t i = 0; i < table_prime_count_; ++i) {
    const std::uint64_t p = table_primes_[i];
    if (p < low + 7) continue;
    const std::uint64_t byte = (p - low - 6) / 30;
    if (byte < len) bytes[byte] = static_cast<std::uint8_t>(bytes[byte] | ~clear_mask[mod30(p - 6) + 6]);
  }
}

}  // namespace sivotka
