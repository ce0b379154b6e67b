#include "results/prime_list.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "engine/compiler.hpp"
#include "engine/cpu_features.hpp"
#include "engine/wheel_bytes.hpp"
#include "engine/wheel_tables.hpp"
#include "results/tuplet_tables.hpp"

namespace sivotka {

template <typename Number>
void reserve_list(std::vector<Number>& numbers, std::size_t n) {
  numbers.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // A long list is written once, front to back, into memory that the system
  // pages in as it is touched: in pages of 2 MiB instead of 4 KiB it faults
  // 512 times less often, which is most of the time of a list low down.
  // Where the system gives huge pages on request (transparent huge pages in
  // "madvise" mode, or "always"); elsewhere the advice changes nothing.
  constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;
  const std::size_t bytes = numbers.capacity() * sizeof(Number);
  if (bytes < 4 * huge_page) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(numbers.data());
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (begin + bytes) & ~(huge_page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

template void reserve_list(std::vector<std::uint64_t>&, std::size_t);
template void reserve_list(std::vector<uint128>&, std::size_t);

template <typename Number>
void list_small(BasicPrimeList<Number>& list) {
  // The small tuplets by first member: 2, 3, 5 are the primes; 3 and 5 open
  // the twins 3, 5 and 5, 7; 5 opens the 3- to 5-tuplets.
  static constexpr std::uint64_t members[] = {5, 7, 11, 13, 17};
  for (const SmallTuplet& row : small_tuplets) {
    if (row.kind != list.kind || row.value < list.start || row.value > list.stop) continue;
    if (row.kind == 0) {
      list.numbers->push_back(row.value);
    } else if (row.value == 3) {
      list.numbers->insert(list.numbers->end(), {3, 5});
    } else {
      list.numbers->insert(list.numbers->end(), members, members + row.kind + 1);
    }
  }
}

template void list_small(PrimeList&);
template void list_small(WidePrimeList&);

// A word's primes by their bits, in rounds of four: the rounds write past
// the word's last prime (up to three places), which the next word or the
// slack takes. The round's exit is taken once per four primes instead of
// once per prime, and a word's lowest set bit is found with the top bit
// set, so that an emptied word gives a valid (unused) place. whole makes a
// list's number of a prime's low word.
template <typename Number, typename Whole>
static Number* decode_rounds(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base, Number* out,
                             const Whole& whole) {
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  for (std::uint32_t i = 0; i < len; i += 8, base += 240) {
    std::uint64_t w = load_word(bytes + i, len - i);
    Number* p = out;
    out += std::popcount(w);
    while (p < out) {
      p[0] = whole(base + word_offset[lowest_set_bit(w | top)]);
      w &= w - 1;
      p[1] = whole(base + word_offset[lowest_set_bit(w | top)]);
      w &= w - 1;
      p[2] = whole(base + word_offset[lowest_set_bit(w | top)]);
      w &= w - 1;
      p[3] = whole(base + word_offset[lowest_set_bit(w | top)]);
      w &= w - 1;
      p += 4;
    }
  }
  return out;
}

std::uint64_t* decode_primes_portable(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base,
                                      std::uint64_t* out) {
  return decode_rounds(bytes, len, base, out, [](std::uint64_t n) { return n; });
}

uint128* decode_primes(const std::uint8_t* bytes, std::uint32_t len, const uint128& base, uint128* out) {
  // Every number lies less than 2^63 above the base: its low word is below
  // the base's exactly where the low word wrapped.
  const std::uint64_t low = base.low(), high = base.high();
  return decode_rounds(bytes, len, low, out,
                       [=](std::uint64_t n) { return uint128::from_parts(high + (n < low ? 1 : 0), n); });
}

std::uint64_t* decode_primes(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base, std::uint64_t* out) {
#if SIVOTKA_AVX2_FILES
  if (use_avx2()) return decode_primes_avx2(bytes, len, base, out);
#endif
  return decode_primes_portable(bytes, len, base, out);
}

std::uint8_t final_byte(const SievedBlock& block, const uint128& stop) {
  // The byte stands for last_base + 7 .. last_base + 31: keep those up to
  // stop. The difference is small, so the low words give it exactly.
  const std::uint64_t last_base = block.base.low() + 30ull * (block.length - 1);
  return static_cast<std::uint8_t>(block.bytes[block.length - 1] &
                                   keep_below(static_cast<std::uint32_t>(stop.low() + 1 - last_base)));
}

template <typename Number>
static void list_tuplets(BasicPrimeList<Number>& list, const std::uint8_t* bytes, std::uint32_t len,
                         const uint128& block_base) {
  std::vector<Number>& out = *list.numbers;
  // A list of std::uint64_t takes the low word: its blocks lie below 2^64.
  auto base = static_cast<Number>(block_base);
  if (list.kind == 0) {
    // Counted first, so that the vector grows by what the block holds.
    const auto n = static_cast<std::size_t>(count_set_bits(bytes, len));
    const std::size_t size = out.size();
    out.resize(size + n + decode_slack);
    decode_primes(bytes, len, base, out.data() + size);
    out.resize(size + n);
    return;
  }
  const auto k = static_cast<std::size_t>(list.kind);
  for (std::uint32_t i = 0; i < len; ++i, base += 30u) {
    const std::uint8_t v = bytes[i];
    for (std::uint32_t o = 0; o < tuplet_count[k][v]; ++o) {
      const std::uint32_t f = tuplet_first[k][v][o];
      for (std::size_t j = 0; j <= k; ++j) out.push_back(base + residue[f + j]);
    }
  }
}

template <typename Number>
bool list_numbers(void* state, const SievedBlock& block) {
  auto& list = *static_cast<BasicPrimeList<Number>*>(state);
  SIVOTKA_ASSERT(sizeof(Number) > 8 || block.base.fits_uint64());
  if (!block.last) {
    list_tuplets(list, block.bytes, block.length, block.base);
    return true;
  }
  // The last byte trimmed to the counting rules, as the counts have it.
  const std::uint32_t head = block.length - 1;
  list_tuplets(list, block.bytes, head, block.base);
  const uint128 last_base = block.base + 30ull * head;
  const std::uint8_t trimmed = trim_final_byte(block.bytes[head], last_base, list.stop, list.kind);
  list_tuplets(list, &trimmed, 1, last_base);
  return true;
}

template bool list_numbers<std::uint64_t>(void*, const SievedBlock&);
template bool list_numbers<uint128>(void*, const SievedBlock&);

}  // namespace sivotka
