#include "results/prime_list.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "engine/cpu_features.hpp"
#include "engine/wheel_bytes.hpp"
#include "engine/wheel_tables.hpp"
#include "results/tuplet_tables.hpp"

namespace sivotka {

void reserve_list(std::vector<std::uint64_t>& numbers, std::size_t n) {
  numbers.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // A long list is written once, front to back, into memory that the system
  // pages in as it is touched: in pages of 2 MiB instead of 4 KiB it faults
  // 512 times less often, which is most of the time of a list low down.
  // Where the system gives huge pages on request (transparent huge pages in
  // "madvise" mode, or "always"); elsewhere the advice changes nothing.
  constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;
  const std::size_t bytes = numbers.capacity() * sizeof(std::uint64_t);
  if (bytes < 4 * huge_page) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(numbers.data());
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t end = (begin + bytes) & ~(huge_page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

void list_small(PrimeList& list) {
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

std::uint64_t* decode_primes_portable(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base,
                                      std::uint64_t* out) {
  // A word's primes by their bits, in rounds of four: the rounds write past
  // the word's last prime (up to three places), which the next word or the
  // slack takes. The round's exit is taken once per four primes instead of
  // once per prime, and a word's lowest set bit is found with the top bit
  // set, so that an emptied word gives a valid (unused) place.
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  for (std::uint32_t i = 0; i < len; i += 8, base += 240) {
    std::uint64_t w = load_word(bytes + i, len - i);
    std::uint64_t* p = out;
    out += std::popcount(w);
    while (p < out) {
      p[0] = base + word_offset[static_cast<std::uint32_t>(std::countr_zero(w | top))];
      w &= w - 1;
      p[1] = base + word_offset[static_cast<std::uint32_t>(std::countr_zero(w | top))];
      w &= w - 1;
      p[2] = base + word_offset[static_cast<std::uint32_t>(std::countr_zero(w | top))];
      w &= w - 1;
      p[3] = base + word_offset[static_cast<std::uint32_t>(std::countr_zero(w | top))];
      w &= w - 1;
      p += 4;
    }
  }
  return out;
}

std::uint64_t* decode_primes(const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base, std::uint64_t* out) {
#if SIVOTKA_AVX2_FILES
  if (use_avx2()) return decode_primes_avx2(bytes, len, base, out);
#endif
  return decode_primes_portable(bytes, len, base, out);
}

std::uint8_t final_byte(const SievedBlock& block, std::uint64_t stop) {
  // The byte stands for last_base + 7 .. last_base + 31: keep those up to stop.
  const std::uint64_t last_base = base_64(block) + 30ull * (block.length - 1);
  return static_cast<std::uint8_t>(block.bytes[block.length - 1] &
                                   keep_below(static_cast<std::uint32_t>(stop + 1 - last_base)));
}

static void list_tuplets(PrimeList& list, const std::uint8_t* bytes, std::uint32_t len, std::uint64_t base) {
  std::vector<std::uint64_t>& out = *list.numbers;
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
  for (std::uint32_t i = 0; i < len; ++i, base += 30) {
    const std::uint8_t v = bytes[i];
    for (std::uint32_t o = 0; o < tuplet_count[k][v]; ++o) {
      const std::uint32_t f = tuplet_first[k][v][o];
      for (std::size_t j = 0; j <= k; ++j) out.push_back(base + residue[f + j]);
    }
  }
}

bool list_block(void* state, const SievedBlock& block) {
  auto& list = *static_cast<PrimeList*>(state);
  if (!block.last) {
    list_tuplets(list, block.bytes, block.length, base_64(block));
    return true;
  }
  // The last byte trimmed to the counting rules, as the counts have it.
  const std::uint32_t head = block.length - 1;
  list_tuplets(list, block.bytes, head, base_64(block));
  const std::uint64_t last_base = base_64(block) + 30ull * head;
  const std::uint8_t trimmed = trim_final_byte(block.bytes[head], last_base, list.stop, list.kind);
  list_tuplets(list, &trimmed, 1, last_base);
  return true;
}

}  // namespace sivotka
