// Compiler-specific helpers, kept in one place.
#pragma once

#include <cassert>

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

// A routine compiled for several instruction sets and picked once, when the
// program is loaded, for the processor it runs on (x86 with GCC or Clang).
// Not under the sanitizers: the picking runs before their run-time is ready.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define SIVOTKA_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define SIVOTKA_TARGET_CLONES(...)
#endif

// A routine compiled for one more instruction set than the program's, for a
// caller that checks the processor first (x86 with GCC or Clang): the
// intrinsics header and the target attribute, or nothing elsewhere.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SIVOTKA_HAVE_AVX2_DISPATCH 1
#define SIVOTKA_TARGET(isa) __attribute__((target(isa)))
#else
#define SIVOTKA_HAVE_AVX2_DISPATCH 0
#define SIVOTKA_TARGET(isa)
#endif

// Checked in Debug builds only; the hot loops rely on the invariants it states.
#ifndef NDEBUG
#define SIVOTKA_ASSERT(x) assert(x)
#else
#define SIVOTKA_ASSERT(x) ((void)0)
#endif
