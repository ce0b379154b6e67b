#include "results/tuplets.hpp"

#include <array>
#include <cstring>

#include "engine/cpu_features.hpp"
#include "engine/wheel_bytes.hpp"
#include "engine/wheel_tables.hpp"
#include "results/range_results.hpp"
#include "results/text_output.hpp"
#include "results/tuplet_tables.hpp"

namespace sivotka {

// Adds the occurrences of every kind in len bytes to sums[0..6]. The packed
// fields take 31 bytes (31·8 = 248) before they could overflow; they are then
// spread into 16-bit fields, which take 264 such runs before the totals are
// moved out.
void count_kinds_portable(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t* sums) {
  constexpr std::uint32_t run = 31;
  constexpr std::uint32_t runs_per_spread = 264;
  constexpr std::uint64_t even_fields = 0x00FF00FF00FF00FFull;
  std::uint32_t i = 0;
  while (i < len) {
    std::uint64_t wide_even = 0;  // kinds 0, 2, 4, 6 in 16-bit fields
    std::uint64_t wide_odd = 0;   // kinds 1, 3, 5
    for (std::uint32_t r = 0; r < runs_per_spread && i < len; ++r) {
      const std::uint32_t end = len - i < run ? len : i + run;
      std::uint64_t a = 0, b = 0;
      for (; i + 1 < end; i += 2) {
        a += packed_tuplet_count[bytes[i]];
        b += packed_tuplet_count[bytes[i + 1]];
      }
      if (i < end) a += packed_tuplet_count[bytes[i++]];
      // Two runs of at most 16 bytes each: the sum of both fits the fields.
      const std::uint64_t packed = a + b;
      wide_even += packed & even_fields;
      wide_odd += (packed >> 8) & even_fields;
    }
    for (int k = 0; k < kind_count; ++k) sums[k] += ((k % 2 == 0 ? wide_even : wide_odd) >> (16 * (k / 2))) & 0xFFFF;
  }
}

// Every kind's occurrences in len bytes, added to sums.
static void count_every_kind(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t* sums) {
  std::uint32_t done = 0;
#if SIVOTKA_AVX2_FILES
  if (use_avx2()) done = count_kinds_avx2(bytes, len, sums);
#endif
  count_kinds_portable(bytes + done, len - done, sums);
}

std::uint64_t count_kind(const std::uint8_t* bytes, std::uint32_t len, int kind) {
  if (kind == 0) return count_set_bits(bytes, len);
  std::uint64_t sums[kind_count] = {};
  count_every_kind(bytes, len, sums);
  return sums[kind];
}

void count_block(RangeResults& results, const std::uint8_t* bytes, std::uint32_t len) {
  const std::uint32_t kinds = results.count_kinds;
  if (kinds == 1) {
    results.counts[0] += count_set_bits(bytes, len);
    return;
  }
  // One pass over the block counts every kind.
  std::uint64_t sums[kind_count] = {};
  count_every_kind(bytes, len, sums);
  for (int kind = 0; kind < kind_count; ++kind)
    if (kinds & (1u << kind)) results.counts[kind] += sums[kind];
}

// The two digits of t mod 100 and the hundreds of t, for t below 332: the
// numbers of one word above the hundreds of the word's base.
struct Suffix {
  char digits[2];
  std::uint8_t carry;
};

constexpr std::array<Suffix, 332> make_suffixes() {
  std::array<Suffix, 332> t{};
  for (std::uint32_t v = 0; v < 332; ++v)
    t[v] = Suffix{{static_cast<char>('0' + v % 100 / 10), static_cast<char>('0' + v % 10)},
                  static_cast<std::uint8_t>(v / 100)};
  return t;
}
static constexpr std::array<Suffix, 332> suffixes = make_suffixes();

// The primes of a block, a word of eight bytes at a time. With the word's base
// b = 100h + l (l below 100), each of its primes is 100h + t, t = l + its
// offset in the word below 332; so its text is that of h + t div 100, kept
// ready for the four values that can occur, and the two digits of t mod 100.
// Only numbers of three digits or more are written this way.
struct Prefix {
  char text[24];  // h <= 10^18 has at most 19 digits, and the last carry adds one
  std::size_t length;
};

// The text of one more than from's number: its trailing nines become zeros
// and the digit before them goes up, or a 1 goes in front when all were
// nines. A word's two or three new prefixes are so made from the one before,
// instead of a division by 100 per pair of digits for each.
static void next_prefix(Prefix& to, const Prefix& from) {
  to = from;
  std::size_t i = to.length;
  while (i > 0 && to.text[i - 1] == '9') to.text[--i] = '0';
  if (i > 0) {
    ++to.text[i - 1];
    return;
  }
  std::memmove(to.text + 1, to.text, to.length);
  to.text[0] = '1';
  ++to.length;
}

// The block's base is 100·hundreds + low, low below 100: hundreds below 10^18
// for every base below 10^20, so that above 2^64 too the prefixes fit and
// the lines are made as below it.
static void write_primes(TextOutput& out, const std::uint8_t* block, std::uint32_t len, std::uint64_t hundreds,
                         std::uint32_t low) {
  Prefix prefix[4];
  prefix[0].length = static_cast<std::size_t>(write_decimal(prefix[0].text, hundreds) - prefix[0].text);
  for (std::uint32_t k = 1; k < 4; ++k) next_prefix(prefix[k], prefix[k - 1]);
  for (std::uint32_t i = 0; i < len; i += 8) {
    text_reserve(out);
    char* p = out.cursor;
    for_each_in_word(load_word(block + i, len - i), [&](std::uint32_t offset) {
      const Suffix s = suffixes[low + offset];
      const Prefix& f = prefix[s.carry];
      // A fixed-size copy; the slack behind the cursor takes what lies past
      // the prefix, and the next text overwrites it.
      std::memcpy(p, f.text, sizeof f.text);
      p += f.length;
      p[0] = s.digits[0];
      p[1] = s.digits[1];
      p[2] = '\n';
      p += 3;
    });
    out.cursor = p;
    // The next word's base is 240 further: move the hundreds on by the
    // carry, 2 or 3 (low + 240 lies in 240 .. 339). The prefixes that remain
    // move down, and each new one follows the one before it.
    low += 240;
    const std::uint32_t carry = low / 100;
    low -= 100 * carry;
    for (std::uint32_t k = 0; k + carry < 4; ++k) prefix[k] = prefix[k + carry];
    for (std::uint32_t k = 4 - carry; k < 4; ++k) next_prefix(prefix[k], prefix[k - 1]);
  }
}

// The occurrences of kinds 1 .. 6 (and the primes below 100), a byte at a
// time; Number is the base's type: std::uint64_t, or above 2^64 its decimal
// split, to which each member's offset is added.
// A byte's base is made only where the byte holds an occurrence.
template <typename Number>
static void write_occurrences(TextOutput& out, const std::uint8_t* block, std::uint32_t len, const Number& block_base,
                              int kind) {
  const auto k = static_cast<std::size_t>(kind);
  for (std::uint32_t i = 0; i < len; ++i) {
    const std::uint8_t v = block[i];
    const std::uint32_t n = tuplet_count[k][v];
    if (n == 0) continue;
    const Number base = block_base + 30ull * i;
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

void write_tuplets(RangeResults& results, const std::uint8_t* block, std::uint32_t len, std::uint64_t base, int kind) {
  TextOutput& out = results.outputs[kind];
  if (!text_usable(out)) return;
  if (kind == 0 && base >= 100)
    write_primes(out, block, len, base / 100, static_cast<std::uint32_t>(base % 100));
  else
    write_occurrences(out, block, len, base, kind);
}

void write_tuplets(RangeResults& results, const std::uint8_t* block, std::uint32_t len, const uint128& base, int kind) {
  TextOutput& out = results.outputs[kind];
  if (!text_usable(out)) return;
  // The one split of the block: 10^19 is a multiple of 100, so the split
  // gives the hundreds of the base without a division of 128 bits.
  const DecimalSplit split = split_decimal(base);
  if (kind == 0 && base >= 100)
    write_primes(out, block, len, split.high * (ten_to_19 / 100) + split.low / 100,
                 static_cast<std::uint32_t>(split.low % 100));
  else
    write_occurrences(out, block, len, split, kind);
}

void add_small_tuplets(RangeResults& results) {
  for (const SmallTuplet& row : small_tuplets) {
    // An occurrence belongs to the range when its first member does; the
    // wheel applies the same rule above 7.
    if (row.value < results.start || row.value > results.stop) continue;
    if (results.count_kinds & (1u << row.kind)) results.counts[row.kind] += 1;
    TextOutput& out = results.outputs[row.kind];
    if ((results.write_kinds & (1u << row.kind)) && text_usable(out)) {
      text_reserve(out);
      text_put(out, row.text, std::strlen(row.text));
      text_put(out, "\n", 1);
    }
  }
}

}  // namespace sivotka
