// Compiler-specific helpers, kept in one place.
#pragma once

#include <cassert>

#if defined(__GNUC__) || defined(__clang__)
#define SIVOTKA_LIKELY(x) __builtin_expect(!!(x), 1)
#define SIVOTKA_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define SIVOTKA_ALWAYS_INLINE inline __attribute__((always_inline))
#define SIVOTKA_NOINLINE __attribute__((noinline))
#else
#define SIVOTKA_LIKELY(x) (x)
#define SIVOTKA_UNLIKELY(x) (x)
#define SIVOTKA_ALWAYS_INLINE inline
#define SIVOTKA_NOINLINE
#endif

// Checked in Debug builds only; the hot loops rely on the invariants it states.
#ifndef NDEBUG
#define SIVOTKA_ASSERT(x) assert(x)
#else
#define SIVOTKA_ASSERT(x) ((void)0)
#endif
