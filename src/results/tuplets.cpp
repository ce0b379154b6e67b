#include "results/tuplets.hpp"

#include <array>
#include <cstring>

#include "engine/compiler.hpp"
#include "engine/wheel_tables.hpp"
#include "results/range_results.hpp"
#include "results/text_output.hpp"
#include "results/tuplet_tables.hpp"

namespace sivotka {

// The primes are the set bits: population counts of eight bytes at a time.
SIVOTKA_TARGET_CLONES("popcnt", "default")
static std::uint64_t count_bits_by_words(const std::uint8_t* bytes, std::uint32_t len) {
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

#if SIVOTKA_HAVE_AVX2_DISPATCH
// 32 bytes at a time: each nibble's count from a 16-entry table (one byte
// shuffle per 32 nibbles), the byte counts summed into four 64-bit lanes by
// the sum of absolute differences against zero. A byte's count is at most 8,
// so the bytes of the shuffle's result never overflow before they are summed.
SIVOTKA_TARGET("avx2") static std::uint64_t count_bits_avx2(const std::uint8_t* bytes, std::uint32_t len) {
  const __m256i nibble_count = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                                0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low_nibbles = _mm256_set1_epi8(0x0F);
  __m256i sums = _mm256_setzero_si256();
  std::uint32_t i = 0;
  for (; i + 32 <= len; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i low = _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(v, low_nibbles));
    const __m256i high = _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibbles));
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_add_epi8(low, high), _mm256_setzero_si256()));
  }
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + count_bits_by_words(bytes + i, len - i);
}
#endif

static std::uint64_t count_bits(const std::uint8_t* bytes, std::uint32_t len) {
#if SIVOTKA_HAVE_AVX2_DISPATCH
  // The processor's features were read when the program was loaded.
  if (__builtin_cpu_supports("avx2")) return count_bits_avx2(bytes, len);
#endif
  return count_bits_by_words(bytes, len);
}

// Adds the occurrences of every kind in len bytes to sums[0..6]. The packed
// fields take 31 bytes (31·8 = 248) before they could overflow; they are then
// spread into 16-bit fields, which take 264 such runs before the totals are
// moved out.
static void count_all_kinds(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t sums[kind_count]) {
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

#if SIVOTKA_HAVE_AVX2_DISPATCH
// Every kind over 32 bytes at a time, from the byte's own bits: with
// t = b & (b >> 1) a bit i of t says that bits i and i + 1 of b are set,
// with u = t & (b >> 2) that bits i .. i + 2 are, and so on. The patterns
// are runs of consecutive bits (tuplet_tables.hpp): twins start at bits 1,
// 3 and 6, triplets at 0 .. 3, the quadruplet at 1, quintuplets at 0 and 1,
// the sextuplet at 0, and the septuplet is every bit but 0. The shifts are
// of 16-bit lanes, which carry the next byte's low bits into the top bits
// of each byte; a shift by k spoils bits 8 − k .. 7 only, and every mask
// below keeps bits under those. Each kind's counts add up in bytes (at most
// 8 per byte and step, the primes) for 31 steps, then into 64-bit lanes.
SIVOTKA_TARGET("avx2")
static std::uint32_t count_all_kinds_avx2(const std::uint8_t* bytes, std::uint32_t len,
                                          std::uint64_t sums[kind_count]) {
  static_assert(kind_count == 7);
  const __m256i nibble_count = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                                0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i twin_starts = _mm256_set1_epi8(0x4A);
  const __m256i low_two = _mm256_set1_epi8(0x03);
  const __m256i low_one = _mm256_set1_epi8(0x01);
  const __m256i all = _mm256_set1_epi8(-1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i wide[kind_count];
  for (__m256i& w : wide) w = zero;
  std::uint32_t i = 0;
  while (i + 32 <= len) {
    __m256i acc[kind_count];
    for (__m256i& a : acc) a = zero;
    for (std::uint32_t step = 0; step < 31 && i + 32 <= len; ++step, i += 32) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
      const __m256i t = _mm256_and_si256(b, _mm256_srli_epi16(b, 1));
      const __m256i u = _mm256_and_si256(t, _mm256_srli_epi16(b, 2));
      const __m256i v = _mm256_and_si256(u, _mm256_srli_epi16(b, 3));
      const __m256i x = _mm256_and_si256(v, _mm256_srli_epi16(b, 4));
      const __m256i y = _mm256_and_si256(x, _mm256_srli_epi16(b, 5));
      const __m256i twins = _mm256_and_si256(t, twin_starts);
      acc[0] = _mm256_add_epi8(acc[0], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(b, nibble)));
      acc[0] =
          _mm256_add_epi8(acc[0], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(_mm256_srli_epi16(b, 4), nibble)));
      acc[1] = _mm256_add_epi8(acc[1], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(twins, nibble)));
      acc[1] = _mm256_add_epi8(
          acc[1], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(_mm256_srli_epi16(twins, 4), nibble)));
      acc[2] = _mm256_add_epi8(acc[2], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(u, nibble)));
      acc[3] = _mm256_add_epi8(acc[3], _mm256_and_si256(_mm256_srli_epi16(v, 1), low_one));
      acc[4] = _mm256_add_epi8(acc[4], _mm256_shuffle_epi8(nibble_count, _mm256_and_si256(x, low_two)));
      acc[5] = _mm256_add_epi8(acc[5], _mm256_and_si256(y, low_one));
      acc[6] = _mm256_sub_epi8(acc[6], _mm256_cmpeq_epi8(_mm256_or_si256(b, low_one), all));
    }
    for (int k = 0; k < kind_count; ++k) wide[k] = _mm256_add_epi64(wide[k], _mm256_sad_epu8(acc[k], zero));
  }
  for (int k = 0; k < kind_count; ++k) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), wide[k]);
    sums[k] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  return i;
}
#endif

// Every kind's occurrences in len bytes, added to sums.
static void count_every_kind(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t sums[kind_count]) {
  std::uint32_t done = 0;
#if SIVOTKA_HAVE_AVX2_DISPATCH
  if (__builtin_cpu_supports("avx2")) done = count_all_kinds_avx2(bytes, len, sums);
#endif
  count_all_kinds(bytes + done, len - done, sums);
}

std::uint64_t count_kind(const std::uint8_t* bytes, std::uint32_t len, int kind) {
  if (kind == 0) return count_bits(bytes, len);
  std::uint64_t sums[kind_count] = {};
  count_every_kind(bytes, len, sums);
  return sums[kind];
}

void count_block(RangeResults& results, const std::uint8_t* bytes, std::uint32_t len) {
  const std::uint32_t kinds = results.count_kinds;
  if (kinds == 1) {
    results.counts[0] += count_bits(bytes, len);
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
  char text[24];  // h < 2^63 / 100 has at most 17 digits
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

static void write_primes(TextOutput& out, const std::uint8_t* block, std::uint32_t len, std::uint64_t base) {
  Prefix prefix[4];
  auto low = static_cast<std::uint32_t>(base % 100);
  prefix[0].length = static_cast<std::size_t>(write_decimal(prefix[0].text, base / 100) - prefix[0].text);
  for (std::uint32_t k = 1; k < 4; ++k) next_prefix(prefix[k], prefix[k - 1]);
  for (std::uint32_t i = 0; i < len; i += 8) {
    text_reserve(out);
    char* p = out.cursor;
    for (std::uint64_t w = load_word(block + i, len - i); w != 0; w &= w - 1) {
      const Suffix s = suffixes[low + word_offset[static_cast<std::uint32_t>(__builtin_ctzll(w))]];
      const Prefix& f = prefix[s.carry];
      // A fixed-size copy; the slack behind the cursor takes what lies past
      // the prefix, and the next text overwrites it.
      std::memcpy(p, f.text, sizeof f.text);
      p += f.length;
      p[0] = s.digits[0];
      p[1] = s.digits[1];
      p[2] = '\n';
      p += 3;
    }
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

void write_tuplets(RangeResults& results, const std::uint8_t* block, std::uint32_t len, std::uint64_t base, int kind) {
  TextOutput& out = results.outputs[kind];
  if (!text_usable(out)) return;
  if (kind == 0 && base >= 100) {
    write_primes(out, block, len, base);
    return;
  }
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
