// Compiler-specific helpers, kept in one place. (Code for an instruction set
// beyond the program's lives in files of its own, see cpu_features.hpp.)
#pragma once

#include <cassert>
#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
#define SIVOTKA_LIKELY(x) __builtin_expect(!!(x), 1)
#define SIVOTKA_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define SIVOTKA_ALWAYS_INLINE inline __attribute__((always_inline))
#define SIVOTKA_NOINLINE __attribute__((noinline))
#define SIVOTKA_PREFETCH_WRITE(address) __builtin_prefetch(address, 1)
// For data read once and then not again for a long time: brought close to the
// core without taking room in the outer caches from what stays in use.
#define SIVOTKA_PREFETCH_ONCE(address) __builtin_prefetch(address, 0, 0)
// The compiler forgets what it knows of a register's value: an unrolled loop
// that advances a pointer between groups of crossings then addresses each
// group from it, instead of keeping one loop-invariant sum per crossing,
// more than there are registers.
#define SIVOTKA_OPAQUE(x) __asm__("" : "+r"(x))
#else
#define SIVOTKA_LIKELY(x) (x)
#define SIVOTKA_UNLIKELY(x) (x)
#define SIVOTKA_ALWAYS_INLINE inline
#define SIVOTKA_NOINLINE
#define SIVOTKA_PREFETCH_WRITE(address) ((void)(address))
#define SIVOTKA_PREFETCH_ONCE(address) ((void)(address))
#define SIVOTKA_OPAQUE(x) ((void)(x))
#endif

// The index of the lowest set bit of a word that is not 0. For 32-bit x86,
// GCC makes __builtin_ctzll (and std::countr_zero) a call into its runtime
// library; a scan of the low half, or of the high one, is two instructions.
SIVOTKA_ALWAYS_INLINE std::uint32_t lowest_set_bit(std::uint64_t word) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return static_cast<std::uint32_t>(__builtin_ctzll(word));
#else
  const auto low = static_cast<std::uint32_t>(word);
  const auto high = static_cast<std::uint32_t>(word >> 32);
  return low != 0 ? static_cast<std::uint32_t>(__builtin_ctz(low))
                  : 32 + static_cast<std::uint32_t>(__builtin_ctz(high));
#endif
}

// Checked in Debug builds only; the hot loops rely on the invariants it states.
#ifndef NDEBUG
#define SIVOTKA_ASSERT(x) assert(x)
#else
#define SIVOTKA_ASSERT(x) ((void)0)
#endif
